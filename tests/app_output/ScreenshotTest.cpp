// Screenshots of the real application's composition buffer, read back by FFmpeg.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DrivenPreview.h"
#include "TestHelpers.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own fixture object, so every test has a new TemporaryFolder; run starts the
// application with its data folder inside it, and filesWritten lists what the application left
// there.
class ScreenshotTest : public ::testing::Test {
protected:
    // The application with its data folder in the test's folder; up to 900 frames a step.
    void run(const MakeSteps& makeSteps) { runPreview(makeSteps, folder / "data/", 900); }

    // Every file under the temporary folder but the settings the exit hook writes.
    std::vector<std::string> filesWritten() const {
        std::vector<std::string> files;
        // The walk also enters any folders the application created, but only regular files are
        // kept, so a folder that was created and left empty does not appear.
        for (const auto& entry : fs::recursive_directory_iterator(folder.path)) {
            const std::string relative = fs::relative(entry.path(), folder.path).string();
            // The relative path is compared as a string, so the settings file is only skipped at
            // exactly "data/settings.xml".
            if (entry.is_regular_file() && relative != "data/settings.xml") files.push_back(relative);
        }
        // Directory iteration order is unspecified, so the list is sorted before tests compare it
        // with a sorted expectation.
        std::sort(files.begin(), files.end());
        return files;
    }

    TemporaryFolder folder;
};

TEST_F(ScreenshotTest, BmpAndPngHoldTheCompositionStretchedUprightToTheScreenshotSize) {
    const std::string shots = folder / "shots";
    run([&](DrivenPreview& app) {
        return std::vector<Step>{act([&] {
            // The buffer is 1024 by 768, so saving at 1920 by 1080 must stretch it unevenly (1.875
            // across, about 1.41 down).
            EXPECT_EQ(1024.0f, app.compositionBuffer.getWidth());
            EXPECT_EQ(768.0f, app.compositionBuffer.getHeight());
            paintQuadrants(app);
            // Format 0 gives BMP and 1 gives PNG, so the same name "frame" yields two files that
            // differ only by extension.
            app.ScreenshotFormat = 0;
            app.saveScreenshot(shots, "frame", 1920, 1080);
            app.ScreenshotFormat = 1;
            app.saveScreenshot(shots, "frame", 1920, 1080);
        })};
    });

    for (const char* file : {"frame.bmp", "frame.png"}) {
        SCOPED_TRACE(file);
        const std::string path = shots + "/" + file;
        const ProbedFile probed = probeFile(path);
        // substr(6) drops "frame.", leaving "bmp" or "png", which must match the codec name the
        // probe reports.
        EXPECT_EQ(std::string(file).substr(6), probed.codec);
        EXPECT_EQ(1920, probed.width);
        EXPECT_EQ(1080, probed.height);
        const std::vector<uint8_t> rgba = decodeRgba(path, 1);
        // 1920 × 1080 × 4 bytes of RGBA is 8,294,400; asserting it first keeps the indexing below
        // inside the buffer.
        ASSERT_EQ(1920u * 1080u * 4u, rgba.size());
        // Quadrant centres, and points a few pixels either side of the stretched edges: a
        // picture at the window's size, or flipped, would fail them.
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{
                 {480, 270}, {1440, 270}, {480, 810}, {1440, 810}, {954, 534}, {966, 534}, {954, 546},
                 {966, 546}, {4, 4}, {1915, 1075}}) {
            // Row-major RGBA offset, cast to size_t before multiplying; for (954, 534) it is (534
            // × 1920 + 954) × 4 = 4,104,936.
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * 1920 + x) * 4];
            EXPECT_EQ(quadrantAt(x, y, 1920, 1080), (Rgba{p[0], p[1], p[2], p[3]})) << x << ", " << y;
        }
    }
}

struct PathCase {
    const char* folder;   // under the temporary folder unless relative is set
    bool relative;
    const char* name;
    // Assigned to ScreenshotFormat: 0 is BMP, 1 is PNG, and the cases show any other value gives
    // BMP.
    int format;
    const char* file;     // where the file lands, under the temporary folder
    // The codec name the probe must report for the written file.
    const char* codec;
};

TEST_F(ScreenshotTest, PathIsFolderTwoSlashesNameDotAndTheFormatsExtension) {
    const std::vector<PathCase> cases = {
        {"png", false, "frame", 1, "png/frame.png", "png"},
        {"bmp", false, "frame", 0, "bmp/frame.bmp", "bmp"},
        {"other", false, "frame", 2, "other/frame.bmp", "bmp"},     // any other value is BMP
        {"unnamed", false, "", 0, "unnamed/.bmp", "bmp"},
        {"ends/", false, "frame", 1, "ends/frame.png", "png"},      // "ends///frame.png"
        {"relative", true, "frame", 1, "data/relative/frame.png", "png"},
        {"", true, "alone", 1, "data/alone.png", "png"},            // no folder: the data folder
    };
    // All saves run in one act step, one after another in the table's order.
    run([&](DrivenPreview& app) {
        return std::vector<Step>{act([&] {
            for (const PathCase& c : cases) {
                app.ScreenshotFormat = c.format;
                // Relative folders are passed as given and the cases expect them under data/; the
                // others become absolute paths in the temporary folder. The local name hides the
                // member, hence this->folder.
                const std::string folder = c.relative ? c.folder : this->folder / c.folder;
                app.saveScreenshot(folder, c.name, 64, 48);
            }
        })};
    });

    std::vector<std::string> expected;
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.file);
        expected.push_back(c.file);
        const ProbedFile probed = probeFile(folder / c.file);
        EXPECT_EQ(c.codec, probed.codec);
        EXPECT_EQ(64, probed.width);
        EXPECT_EQ(48, probed.height);
    }
    std::sort(expected.begin(), expected.end());
    // Comparing with every file on disk also proves no save wrote a second file, for example for
    // "ends/" with its extra slashes.
    EXPECT_EQ(expected, filesWritten());
}

TEST_F(ScreenshotTest, RefusedSizeOrUnwritableFolderLeavesNoFileAndLogsWhy) {
    // A regular file named "blocker" makes "blocker/shots" impossible to create as a folder.
    writeWholeFile(folder / "blocker", "a file where a folder should be");
    const std::string shots = folder / "shots";
    const std::string blocked = folder / "blocker/shots";
    ::testing::internal::CaptureStderr();
    run([&](DrivenPreview& app) {
        return std::vector<Step>{act([&] {
            app.ScreenshotFormat = 1;
            // Zero width, negative height and an oversized buffer are each refused by the frame
            // buffer, so the following save has only an empty image.
            app.saveScreenshot(shots, "zero", 0, 1080);
            app.saveScreenshot(shots, "negative", 1920, -4);
            app.saveScreenshot(shots, "huge", 40000, 40000);
            app.saveScreenshot(blocked, "frame", 64, 48);
        })};
    });
    const std::string log = ::testing::internal::GetCapturedStderr();

    // Only regular files are listed, so this shows that no image was written anywhere, not that no
    // folder was created.
    EXPECT_EQ((std::vector<std::string>{"blocker"}), filesWritten());
    // Each refused size logs two lines, the frame buffer's and then the image's, and the saved
    // path keeps the double slash.
    for (const std::string& line : std::vector<std::string>{
             "[error] ofFbo: cannot allocate a frame buffer of 0 x 1080",
             "[error] ofImage: cannot save an empty image to " + shots + "//zero.png",
             "[error] ofFbo: cannot allocate a frame buffer of 1920 x -4",
             "[error] ofImage: cannot save an empty image to " + shots + "//negative.png",
             // Beyond what the GL can hold.
             "[error] ofFbo: frame buffer of 40000 x 40000 is incomplete",
             "[error] ofImage: cannot save an empty image to " + shots + "//huge.png",
             "[error] ofImage: cannot create the folder " + blocked,
         }) {
        // Each line is searched for anywhere in the log, so the order of the lines is not checked.
        EXPECT_NE(std::string::npos, log.find(line)) << line << "\nin:\n" << log;
    }
}

}  // namespace
