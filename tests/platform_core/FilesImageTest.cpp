// The data path, folders and path helpers; files replaced whole (ofFileReplacement); BMP and PNG
// saving read back by FFmpeg; ofPixels.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iterator>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestHelpers.h"
#include "ofFileUtils.h"
#include "ofImage.h"
#include "ofPixels.h"

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Runs a test body with the working directory in a fresh folder, so relative paths land there.
class InTempWorkingDirectory : public testing::Test {
protected:
    void SetUp() override {
        previous = fs::current_path();
        fs::current_path(folder.path);
    }
    void TearDown() override { fs::current_path(previous); }
    TemporaryFolder folder;
    fs::path previous;
};

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string probe(const std::string& path, const std::string& entries) {
    return probeStream(path, entries, FfmpegErrors::Dropped);
}

// Distinct values in every channel and row, so a flip, a channel swap or a lost row shows.
ofPixels pattern(int width, int height, int channels) {
    ofPixels pixels;
    pixels.allocate(width, height, channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                pixels.at(x, y)[c] = static_cast<uint8_t>(x * 37 + y * 101 + c * 53 + (c == 3 ? 7 : 0));
    return pixels;
}

// What an RGBA decoder gives back for the pixels as the format stores them.
std::vector<uint8_t> expectedRgba(const ofPixels& pixels, bool keepsAlpha) {
    std::vector<uint8_t> out;
    for (int y = 0; y < pixels.getHeight(); ++y)
        for (int x = 0; x < pixels.getWidth(); ++x) {
            const uint8_t* p = pixels.at(x, y);
            const bool gray = pixels.getNumChannels() == 1;
            out.push_back(p[0]);
            out.push_back(gray ? p[0] : p[1]);
            out.push_back(gray ? p[0] : p[2]);
            out.push_back(pixels.getNumChannels() == 4 && keepsAlpha ? p[3] : 255);
        }
    return out;
}

}  // namespace

TEST(DataPath, RelativePathsGoUnderTheDataFolder) {
    struct Case {
        std::string path, expected;
    };
    const Case cases[] = {
        {"", "data/"},
        {"settings.xml", "data/settings.xml"},
        {"shots//frame.png", "data/shots//frame.png"},
        {"data/settings.xml", "data/settings.xml"},   // already under it
        {"/tmp/x.png", "/tmp/x.png"},
        {"//frame.bmp", "//frame.bmp"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ofToDataPath(c.path), c.expected) << c.path;
    EXPECT_EQ(ofToDataPath("", true), fs::current_path().string() + "/data/");
    EXPECT_EQ(ofToDataPath("a/../b.png", true), fs::current_path().string() + "/data/b.png");
}

TEST(DataPath, FilePathHelpers) {
    EXPECT_EQ(ofFilePath::getFileExt("a/b.png"), "png");
    EXPECT_EQ(ofFilePath::getFileExt("C:\\shots//.bmp"), "bmp");
    EXPECT_EQ(ofFilePath::getFileExt("a.b/c"), "");
    EXPECT_EQ(ofFilePath::join("a", "b"), "a/b");
    EXPECT_EQ(ofFilePath::join("a/", "b"), "a/b");
    EXPECT_TRUE(ofFilePath::isAbsolute("/a"));
    EXPECT_FALSE(ofFilePath::isAbsolute("a"));
    EXPECT_EQ(ofFilePath::getEnclosingDirectory("shots/frame.png"), "data/shots/");
    EXPECT_EQ(ofFilePath::getEnclosingDirectory("/x/y.png", false), "/x/");
}

TEST(DataPath, WorkingDirectoryBecomesTheExecutablesFolder) {
    const fs::path previous = fs::current_path();
    fs::current_path("/");
    ofSetWorkingDirectoryToDefault();
    EXPECT_EQ(fs::current_path(), fs::read_symlink("/proc/self/exe").parent_path());
    fs::current_path(previous);
}

TEST_F(InTempWorkingDirectory, DirectoryCreatesTheDataFolderWithParents) {
    ofDirectory data(ofToDataPath(""));
    EXPECT_FALSE(data.exists());
    EXPECT_TRUE(data.create(true));
    EXPECT_TRUE(data.exists());
    EXPECT_TRUE(fs::is_directory(folder / "data"));
    EXPECT_EQ(data.getAbsolutePath(), fs::current_path().string() + "/data");

    ofDirectory nested(folder / "a/b/c");
    EXPECT_FALSE(nested.create(false));   // parents missing
    EXPECT_TRUE(nested.create(true));
    EXPECT_TRUE(fs::is_directory(folder / "a/b/c"));
    EXPECT_EQ(nested.getAbsolutePath(), folder / "a/b/c");
}

TEST_F(InTempWorkingDirectory, SavedImagesDecodeToTheSamePixels) {
    struct Case {
        std::string path;
        int channels;
        bool keepsAlpha;
        const char* ffprobeFormat;
    };
    const Case cases[] = {
        {"rgba.png", 4, true, "rgba"},
        {"rgb.png", 3, false, "rgb24"},
        {"gray.png", 1, false, "gray"},
        {"rgba.bmp", 4, true, "bgra"},
        {"rgb.BMP", 3, false, "bgr24"},
        {"gray.bmp", 1, false, "bgr24"},
    };
    for (const Case& c : cases) {
        const ofPixels pixels = pattern(13, 7, c.channels);   // odd width: BMP rows are padded
        ASSERT_TRUE(ofSaveImage(pixels, c.path)) << c.path;
        const std::string file = folder / ("data/" + c.path);
        EXPECT_EQ(probe(file, "width,height,pix_fmt"), "13,7," + std::string(c.ffprobeFormat) + "\n") << c.path;
        EXPECT_EQ(decodeRgba(file, 0, FfmpegErrors::Dropped), expectedRgba(pixels, c.keepsAlpha)) << c.path;
    }
    EXPECT_EQ(probe(folder / "data/rgba.png", "codec_name"), "png\n");
    EXPECT_EQ(probe(folder / "data/rgba.bmp", "codec_name"), "bmp\n");
    // Only the finished files remain: no temporary beside them.
    EXPECT_EQ(filesIn(folder / "data"),
              (std::vector<std::string>{"gray.bmp", "gray.png", "rgb.BMP", "rgb.png", "rgba.bmp", "rgba.png"}));
}

TEST_F(InTempWorkingDirectory, SaveCreatesMissingFoldersAndReplacesAnEarlierFile) {
    ASSERT_TRUE(ofSaveImage(pattern(4, 4, 4), "shots//frame.png"));
    ASSERT_TRUE(ofSaveImage(pattern(8, 2, 4), "shots//frame.png"));
    EXPECT_EQ(probe(folder / "data/shots/frame.png", "width,height"), "8,2\n");
    EXPECT_EQ(filesIn(folder / "data/shots"), std::vector<std::string>{"frame.png"});

    const std::string absolute = folder / "elsewhere/deep/.bmp";
    ASSERT_TRUE(ofSaveImage(pattern(3, 3, 3), absolute));
    EXPECT_EQ(probe(absolute, "codec_name"), "bmp\n");
}

TEST_F(InTempWorkingDirectory, FailuresLogAnErrorAndLeaveNoFile) {
    fs::create_directories(folder / "out/taken.png");   // a folder where the file should go
    std::ofstream(folder / "notafolder") << "x";
    struct Case {
        std::string name;
        ofPixels pixels;
        std::string path;
    };
    const Case cases[] = {
        {"empty pixels", ofPixels(), folder / "out/empty.png"},
        {"unknown extension", pattern(2, 2, 4), folder / "out/image.jpg"},
        {"target is a folder", pattern(2, 2, 4), folder / "out/taken.png"},
        {"parent is a file", pattern(2, 2, 4), folder / "notafolder/sub/x.bmp"},
    };
    for (const Case& c : cases) {
        CaptureStderr();
        EXPECT_FALSE(ofSaveImage(c.pixels, c.path)) << c.name;
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(err.rfind("[error] ", 0), 0u) << c.name << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
    }
    EXPECT_EQ(filesIn(folder / "out"), std::vector<std::string>{"taken.png"});
    EXPECT_TRUE(fs::is_directory(folder / "out/taken.png"));
    EXPECT_TRUE(fs::is_regular_file(folder / "notafolder"));
}

// A write past a file-size limit fails part-way, and the flush at the commit may then succeed:
// the reason given is the failed write's, the target is kept and nothing is left beside it.
TEST(FileReplacement, FailedWriteIsReportedWithItsOwnReason) {
    TemporaryFolder folder;
    const std::string target = folder / "kept.txt";
    writeWholeFile(target, "old");
    {
        FileSizeLimit limit(1000);
        ofFileReplacement replacement(target);
        ASSERT_NE(nullptr, replacement.file());
        const std::string block(3000, 'x');
        std::fwrite(block.data(), 1, block.size(), replacement.file());
        EXPECT_FALSE(replacement.commit(false));
        EXPECT_NE(std::string::npos, replacement.error().find(std::strerror(EFBIG))) << replacement.error();
    }
    EXPECT_EQ("old", readWholeFile(target));
    EXPECT_EQ(filesIn(folder.path), std::vector<std::string>{"kept.txt"});
}

// One write larger than the stream's buffer goes to the file at once; past a file-size limit it
// fails, and the stream must take that as a failure, not read on past the caller's data. The
// data ends where a page that may not be read begins, so reading past it crashes the child.
TEST(FileReplacement, WriteLargerThanTheBufferFailsWithinTheCallersData) {
    TemporaryFolder folder;
    const std::string target = folder / "kept.txt";
    writeWholeFile(target, "old");
    const std::string report = inChild([&] {
        FileSizeLimit limit(1000);
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t size = 64 * page;
        void* mapped = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED || mprotect(static_cast<char*>(mapped) + size, page, PROT_NONE) != 0)
            return std::string("no guarded buffer");
        char* data = static_cast<char*>(mapped);
        std::memset(data, 'x', size);
        ofFileReplacement replacement(target);
        if (!replacement.file())
            return "not created: " + replacement.error();
        const size_t written = std::fwrite(data, 1, size, replacement.file());
        std::string outcome = written < size ? "short" : "whole";
        outcome += std::ferror(replacement.file()) ? " error" : " no error";
        outcome += replacement.commit(false) ? " committed" : " refused";
        return outcome + "\n" + replacement.error();
    });
    EXPECT_EQ(0u, report.rfind("short error refused\ncannot write ", 0)) << report;
    EXPECT_NE(std::string::npos, report.find(std::strerror(EFBIG))) << report;
    EXPECT_EQ("old", readWholeFile(target));
    EXPECT_EQ(filesIn(folder.path), std::vector<std::string>{"kept.txt"});
}

// The new file has the old one's mode, but always read and write for its owner, so that the
// program can read back what it wrote; with no old file, the umask's mode gets the same.
TEST(FileReplacement, NewFileCanAlwaysBeReadAndWrittenByItsOwner) {
    struct Case {
        int oldMode;   // -1: no old file
        mode_t umask;
        mode_t expected;
    };
    const Case cases[] = {
        {0000, 022, 0600}, {0444, 022, 0644}, {0640, 022, 0640}, {0751, 077, 0751},
        {-1, 022, 0644},   {-1, 0777, 0600},  {-1, 0277, 0600},
    };
    const auto octal = [](int mode) {
        std::ostringstream text;
        text << std::oct << mode;
        return text.str();
    };
    TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE("old mode " + (c.oldMode < 0 ? "none" : octal(c.oldMode)) + ", umask " + octal(c.umask));
        const std::string target = folder / "file.txt";
        fs::remove(target);
        if (c.oldMode >= 0) {
            writeWholeFile(target, "old");
            ASSERT_EQ(0, ::chmod(target.c_str(), static_cast<mode_t>(c.oldMode)));
        }
        const mode_t previous = ::umask(c.umask);
        {
            ofFileReplacement replacement(target);
            ASSERT_NE(nullptr, replacement.file());
            std::fputs("new", replacement.file());
            EXPECT_TRUE(replacement.commit(false)) << replacement.error();
        }
        ::umask(previous);
        struct stat written {};
        ASSERT_EQ(0, ::stat(target.c_str(), &written));
        EXPECT_EQ(octal(c.expected), octal(written.st_mode & 07777));
    }
}

namespace {

// Makes this process's hard links fail as a filesystem without them (vfat) refuses them.
bool refuseHardLinks() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_link, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

// Where no hard link can be made, the replaced file is still kept, and an earlier kept one
// replaced, and the new file takes its place.
TEST(FileReplacement, ReplacedFileIsKeptWithoutHardLinks) {
    TemporaryFolder folder;
    const std::string target = folder / "settings.xml";
    writeWholeFile(target, "first");
    const std::string report = inChild([&] {
        if (!refuseHardLinks() || ::link(target.c_str(), (target + ".link").c_str()) == 0 || errno != EPERM)
            return std::string("hard links not refused");
        std::string outcome;
        for (const char* text : {"second", "third"}) {
            ofFileReplacement replacement(target);
            replacement.keepReplaced(".unreadable");
            if (!replacement.file())
                return "not created: " + replacement.error();
            std::fputs(text, replacement.file());
            outcome += (replacement.commit(true) ? "kept as " + replacement.kept() : replacement.error()) + "\n";
        }
        return outcome;
    });
    if (report == "hard links not refused")
        GTEST_SKIP() << "this process may not filter its system calls";
    const std::string keptLine = "kept as " + target + ".unreadable\n";
    EXPECT_EQ(keptLine + keptLine, report);
    EXPECT_EQ("third", readWholeFile(target));
    EXPECT_EQ("second", readWholeFile(target + ".unreadable"));
    EXPECT_EQ(filesIn(folder.path), (std::vector<std::string>{"settings.xml", "settings.xml.unreadable"}));
}

// A folder this user may write into but not read: the new file can be created and renamed in
// place, but the folder cannot be opened to sync it. A durable commit says it failed; one that
// is not durable needs no folder sync and succeeds. Run as another user when root, who may read
// any folder.
TEST(FileReplacement, DurableCommitFailsWhenTheFolderCannotBeSynced) {
    TemporaryFolder folder;
    const std::string dir = folder / "writeonly";
    fs::create_directory(dir);
    constexpr uid_t nobody = 65534;
    if (geteuid() == 0) {
        ASSERT_EQ(0, ::chown(dir.c_str(), nobody, nobody));
        ASSERT_EQ(0, ::chmod(folder.path.c_str(), 0711));
    }
    ASSERT_EQ(0, ::chmod(dir.c_str(), 0300));
    for (const bool durable : {true, false}) {
        SCOPED_TRACE(durable ? "durable" : "not durable");
        const std::string target = dir + (durable ? "/durable.txt" : "/plain.txt");
        const std::string report = inChild([&] {
            if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0))
                return std::string("cannot become nobody");
            ofFileReplacement replacement(target);
            if (!replacement.file())
                return "not created: " + replacement.error();
            std::fputs("new", replacement.file());
            return (replacement.commit(durable) ? "committed\n" : "failed\n") + replacement.error();
        });
        const std::string outcome = report.substr(0, report.find('\n'));
        const std::string error = report.substr(std::min(report.size(), outcome.size() + 1));
        EXPECT_EQ(durable ? "failed" : "committed", outcome) << report;
        EXPECT_EQ("new", readWholeFile(target));   // renamed in place all the same
        if (durable) {
            EXPECT_NE(std::string::npos, error.find("folder")) << error;
            EXPECT_NE(std::string::npos, error.find(std::strerror(EACCES))) << error;
        } else {
            EXPECT_EQ("", error);
        }
    }
    ::chmod(dir.c_str(), 0700);
}

TEST(Pixels, AllocateAndSetFromPixels) {
    const uint8_t source[] = {1, 2, 3, 4, 5, 6, 7, 8};
    ofPixels pixels;
    pixels.setFromPixels(source, 2, 1, 4);
    EXPECT_EQ(pixels.getWidth(), 2);
    EXPECT_EQ(pixels.getNumChannels(), 4);
    EXPECT_EQ(pixels.at(1, 0)[3], 8);
    pixels.allocate(3, 2, 3);
    EXPECT_EQ(pixels.size(), 18u);
    EXPECT_EQ(pixels.at(2, 1)[2], 0);
    pixels.allocate(0, 5, 4);   // nothing to hold
    EXPECT_FALSE(pixels.isAllocated());
    EXPECT_EQ(pixels.getWidth(), 0);
}
