// The Output menu of the real application, driven through real interface frames: the
// Screenshot submenu, and the Recording popup in both its states, down to the movie FFmpeg
// reads back.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "DrivenPreview.h"
#include "DxtFrameCompressor.h"
#include "OutputControls.h"
#include "TestHelpers.h"
// After ofMain.h (through DrivenPreview.h): GLEW comes before any other GL header.
#include <GLFW/glfw3.h>

namespace {

namespace fs = std::filesystem;

WindowFinder outputMenu() {
    return [] { return activeWindow("##Menu_00"); };
}
WindowFinder screenshotMenu() {
    return [] { return activeWindow("##Menu_01"); };
}
WindowFinder recordingPopup() {
    return [] { return activeWindow("Recording"); };
}

// Whether everything the popup laid out in its last frame ends inside what it shows: a text
// wider than the popup would be cut at its right edge.
bool laidOutInside(const ImGuiWindow* popup) {
    return popup != nullptr && popup->DC.CursorMaxPos.x <= popup->InnerClipRect.Max.x;
}

// Combo entries each live in a scope of their index.
ItemFinder comboEntry(int index, const char* label) {
    return [index, label](ImGuiWindow* window) {
        return ImHashStr(label, 0, ImHashData(&index, sizeof index, window->ID));
    };
}

std::vector<Step> openOutputMenu(InterfaceDriver& driver) { return clickMenuBarItem(driver, "Output"); }

std::vector<Step> chooseFromCombo(InterfaceDriver& driver, WindowFinder window, const char* combo, int index,
                                  const char* entry) {
    return join({click(driver, window, labelled(combo)), click(driver, topPopup, comboEntry(index, entry))});
}

// The counters as the status text shows them, when it does.
struct Counters {
    bool shown = false;
    unsigned frames = 0;
    std::string fps;
    int dropped = -1;
    int missing = -1;
};
Counters countersIn(const std::string& text) {
    static const std::regex format(
        "(\\d+) video frames recorded\n Rec FPS: (\\d+\\.\\d\\d) Dropped frames: (-?\\d+) \\(missing in all: (-?\\d+)\\)");
    std::smatch match;
    Counters counters;
    if (std::regex_search(text, match, format)) {
        counters = {true, static_cast<unsigned>(std::stoul(match[1])), match[2], std::stoi(match[3]),
                    std::stoi(match[4])};
    }
    return counters;
}

// Sets the recording settings, then Output, Record..., Start; the steps while it records; Stop.
std::vector<Step> recordWith(InterfaceDriver& driver, std::function<void()> setSettings,
                             std::vector<Step> whileRecording) {
    return join({{act(std::move(setSettings))},
                 openOutputMenu(driver),
                 click(driver, outputMenu(), labelled("Record...")),
                 click(driver, recordingPopup(), labelled("Start##Video")),
                 whileRecording,
                 click(driver, recordingPopup(), labelled("Stop##Video"))});
}

class OutputControlsTest : public ::testing::Test {
protected:
    // The application with its data folder in the test's folder; up to 900 frames a step.
    void run(const MakeSteps& makeSteps) { runPreview(makeSteps, folder / "data/", 900); }
    TemporaryFolder folder;
};

// recordWith for the movie "take.mov" at 320 x 240 in the folder, at the rate.
std::vector<Step> recordTake(DrivenPreview& app, const fs::path& where, float framesPerSecond,
                             std::vector<Step> whileRecording) {
    return recordWith(
        app.driver,
        [&app, where, framesPerSecond] {
            app.RecordingPath = where;
            app.videoFileName = "take";
            app.VideoRecordingWidth = 320;
            app.VideoRecordingHeight = 240;
            app.VideoRecordingFPS = framesPerSecond;
        },
        std::move(whileRecording));
}

TEST_F(OutputControlsTest, CodecIndexIsTheFirstExactDisplayNameOrTheEnd) {
    struct Case {
        const char* codec;
        int index;   // -1: the end of the range
    };
    const std::vector<Case> cases = {{"Hap", 0}, {"Hap - Snappy", 1}, {"hap", -1}, {"Hap ", -1}, {"Snappy", -1},
                                     {"", -1}};
    run([&](DrivenPreview& app) {
        return std::vector<Step>{act([&] {
            for (const Case& c : cases) {
                app.VideoRecordingCodec = c.codec;
                const CodecIterator found = findCodecIndex(hapCodecs.begin(), hapCodecs.end(), app);
                EXPECT_EQ(c.index < 0 ? hapCodecs.end() : hapCodecs.begin() + c.index, found) << c.codec;
            }
            // Only the given range is searched.
            app.VideoRecordingCodec = "Hap";
            EXPECT_EQ(hapCodecs.end(), findCodecIndex(hapCodecs.begin() + 1, hapCodecs.end(), app));
        })};
    });
}

TEST_F(OutputControlsTest, ScreenshotSubmenuEditsItsSettingsAndTakesTheScreenshot) {
    const std::string shots = folder / "shots";
    std::string nameBeforeEnter;
    run([&](DrivenPreview& app) {
        InterfaceDriver& driver = app.driver;
        return join({
            {act([&] {
                paintQuadrants(app);
                app.RecordingPath = shots;
            })},
            openOutputMenu(driver),
            {hover(driver, outputMenu(), labelled("Screenshot"))},
            click(driver, screenshotMenu(), labelled("##FileName")),
            {type(driver, "shot"), act([&] { nameBeforeEnter = app.screenshotFileName; })},
            pressKey(driver, GLFW_KEY_ENTER),
            chooseFromCombo(driver, screenshotMenu(), "Format", 1, "PNG"),
            {act([&] { EXPECT_EQ(1, app.ScreenshotFormat); })},
            click(driver, screenshotMenu(), labelled("Take Screenshot")),
            {waitFrames(1)},   // the button acts in the frame after the release
        });
    });
    EXPECT_EQ("shot", nameBeforeEnter);
    const std::string path = shots + "/shot.png";
    const ProbedFile probed = probeFile(path);
    EXPECT_EQ("png", probed.codec);
    EXPECT_EQ(1920, probed.width);
    EXPECT_EQ(1080, probed.height);
    const std::vector<uint8_t> rgba = decodeRgba(path, 1);
    ASSERT_EQ(1920u * 1080u * 4u, rgba.size());
    // Upright: red near the top left (the very edge blends with the far side, as the
    // composition buffer repeats).
    const uint8_t* topLeft = &rgba[(4 * 1920 + 4) * 4];
    EXPECT_EQ((Rgba{255, 0, 0, 255}), (Rgba{topLeft[0], topLeft[1], topLeft[2], topLeft[3]}));
}

TEST_F(OutputControlsTest, StartRecordsAtTheChosenRateWithCountersAndStopWritesAPlayableMovie) {
    const std::string movie = folder / "take.mov";
    std::vector<std::string> texts;   // the popup's texts at the moments of interest
    int rateAfterStart = 0, rateAfterStop = 0;
    unsigned framesSeen = 0;
    run([&](DrivenPreview& app) {
        InterfaceDriver& driver = app.driver;
        const auto note = [&] { return act([&] { texts.push_back(driver.frameText); }); };
        // The frame rate, with the owner and the override flag that go with it.
        const auto recordingState = [&](int& rate, bool recording) {
            return act([&app, &rate, recording] {
                rate = ofGetTargetFrameRate();
                EXPECT_EQ(recording, app.frameRateOverridden);
                EXPECT_EQ(recording, app.recorder != nullptr);
            });
        };
        return join({
            {act([&] {
                paintQuadrants(app);
                app.RecordingPath = folder.path;
                app.videoFileName = "take";
                app.VideoRecordingWidth = 320;
                app.VideoRecordingHeight = 240;
                app.VideoRecordingFPS = 29.97f;
            })},
            openOutputMenu(driver),
            click(driver, outputMenu(), labelled("Record...")),
            {[&] {
                ImGuiWindow* popup = recordingPopup()();
                if (popup == nullptr || popup->Appearing) return false;
                EXPECT_TRUE(app.recordingPopupOpen);
                EXPECT_EQ(490.0f, popup->Size.x);
                EXPECT_EQ(285.0f, popup->Size.y);
                EXPECT_TRUE(popup->Flags & ImGuiWindowFlags_NoResize);
                EXPECT_TRUE(popup->Flags & ImGuiWindowFlags_Modal);
                return true;
            }},
            {note()},
            chooseFromCombo(driver, recordingPopup(), "Codec", 1, "Hap - Snappy"),
            {act([&] { EXPECT_EQ("Hap - Snappy", app.VideoRecordingCodec); })},
            click(driver, recordingPopup(), labelled("Start##Video")),
            {recordingState(rateAfterStart, true)},
            {note()},
            {[&] {
                const Counters counters = countersIn(driver.frameText);
                EXPECT_TRUE(counters.shown) << driver.frameText;
                framesSeen = counters.frames;
                return framesSeen >= 5;
            }},
            // Closed by its title bar, the popup leaves the recording running; Record...
            // shows it again.
            click(driver, recordingPopup(), labelled("#CLOSE"), Sweep::TitleBar),
            {act([&] {
                EXPECT_FALSE(app.recordingPopupOpen);
                EXPECT_NE(nullptr, app.recorder);
            })},
            {waitFrames(3), act([&] { EXPECT_EQ(nullptr, recordingPopup()()); })},
            click(driver, outputMenu(), labelled("Record...")),
            {[&] { return countersIn(driver.frameText).frames > framesSeen; }},
            click(driver, recordingPopup(), labelled("Stop##Video")),
            {recordingState(rateAfterStop, false)},
            {note()},
        });
    });

    EXPECT_EQ(29, rateAfterStart);
    EXPECT_EQ(30, rateAfterStop);
    ASSERT_EQ(3u, texts.size());
    // Set-up state, with the Close button; right after Start, no frame is written yet.
    EXPECT_FALSE(countersIn(texts[0]).shown);
    EXPECT_NE(std::string::npos, texts[0].find("Start"));
    EXPECT_NE(std::string::npos, texts[0].find("Close"));
    EXPECT_NE(std::string::npos,
              texts[1].find("0 video frames recorded\n Rec FPS: 0.00 Dropped frames: 0 (missing in all: 0)"))
        << texts[1];
    EXPECT_EQ(std::string::npos, texts[1].find("Close"));
    EXPECT_NE(std::string::npos, texts[1].find("Stop"));
    // Stop shows the set-up state again from the next frame.
    EXPECT_FALSE(countersIn(texts[2]).shown);
    EXPECT_NE(std::string::npos, texts[2].find("Start"));

    // RecordingPath + "/" + file name + ".mov", a movie FFmpeg decodes.
    const ProbedFile probed = probeFile(movie);
    EXPECT_EQ("hap", probed.codec);
    EXPECT_EQ(320, probed.width);
    EXPECT_EQ(240, probed.height);
    int status = -1;
    runCommand("ffmpeg -v error -i '" + movie + "' -f null - 2>/dev/null", &status);
    EXPECT_EQ(0, status);
    const std::vector<uint8_t> rgba = decodeRgba(movie, 1);
    ASSERT_EQ(320u * 240u * 4u, rgba.size());
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{80, 60}, {240, 60}, {80, 180}, {240, 180}}) {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * 320 + x) * 4];
        const Rgba expected = quadrantAt(x, y, 320, 240);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(expected[c], p[c], 8) << x << ", " << y << " channel " << c;
    }
}

// A Start the writer refuses: its text takes the place of the counters while the recording
// exists, and nothing more is done for it: no frame is read back, and the main loop is back at
// the rate Stop sets (at 100000 a second it would otherwise spin).
TEST_F(OutputControlsTest, RefusedStartShowsItsErrorAndDoesNoMoreWork) {
    writeWholeFile(folder / "blocker", "a file where a folder should be");
    // A movie another recording holds.
    writeWholeFile(folder / "held/take.mov", "");
    const int held = ::open((folder / "held/take.mov").c_str(), O_RDONLY);
    ASSERT_EQ(0, ::flock(held, LOCK_EX | LOCK_NB));
    struct Case {
        const char* folder;
        float framesPerSecond;
        const char* text;   // its first line
    };
    // Rates below one a second would leave the main loop unpaced, each frame lasting far longer
    // than the time between frames.
    for (const Case& c : {Case{"blocker", 12.5f, "Error opening the output file"},
                          Case{"held", 30.0f, "Another recording is writing this movie file"},
                          Case{"", 100000.0f, "Invalid frame rate"}, Case{"", 0.001f, "Invalid frame rate"}}) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.framesPerSecond));
        std::string whileRecording, afterStop;
        bool insideWhileRecording = false;
        int rateAfterFailure = 0;
        bool overriddenAfterFailure = true;
        uint64_t submittedAtFailure = 0, submittedLater = 0;
        run([&](DrivenPreview& app) {
            InterfaceDriver& driver = app.driver;
            return join({
                recordTake(app, folder / c.folder, c.framesPerSecond,
                           {[&] { return app.recorder->hasFailed(); },
                            act([&] { submittedAtFailure = dxtFrameCompressor.framesSubmitted; }), waitFrames(3),
                            act([&] {
                                whileRecording = driver.frameText;
                                insideWhileRecording = laidOutInside(recordingPopup()());
                                rateAfterFailure = ofGetTargetFrameRate();
                                overriddenAfterFailure = app.frameRateOverridden;
                                submittedLater = dxtFrameCompressor.framesSubmitted;
                            })}),
                {waitFrames(1), act([&] { afterStop = driver.frameText; })},
            });
        });

        EXPECT_FALSE(countersIn(whileRecording).shown) << whileRecording;
        EXPECT_NE(std::string::npos, whileRecording.find(c.text)) << whileRecording;
        EXPECT_TRUE(insideWhileRecording);
        EXPECT_EQ(30, rateAfterFailure);
        EXPECT_FALSE(overriddenAfterFailure);
        EXPECT_EQ(submittedAtFailure, submittedLater);
        // No movie was begun: without a recording the popup shows the set-up form alone.
        EXPECT_EQ(std::string::npos, afterStop.find(c.text)) << afterStop;
        EXPECT_NE(std::string::npos, afterStop.find("Start"));
    }
    ::close(held);
}

// One frame a second, the lowest rate a movie takes, is recorded as chosen: the main loop runs
// at it and the movie's last frame lasts a second (earlier ones last until the next).
TEST_F(OutputControlsTest, OneFrameASecondIsRecorded) {
    const std::string movie = folder / "take.mov";
    int rate = 0;
    Counters counters;
    run([&](DrivenPreview& app) {
        InterfaceDriver& driver = app.driver;
        return recordTake(app, folder.path, 1.0f,
                          {act([&] { rate = ofGetTargetFrameRate(); }),
                           [&] { return (counters = countersIn(driver.frameText)).frames >= 2; },
                           // The movie is ended here, so that reaching Stop at this pace (a
                           // point a frame) takes no minutes; Stop then finds the writer ended.
                           act([&] {
                               app.recorder->close();
                               ofSetFrameRate(30);
                           })});
    });
    EXPECT_EQ(1, rate);
    EXPECT_TRUE(counters.shown);
    EXPECT_EQ("hap", probeFile(movie).codec);
    const std::string durations = runCommand("ffprobe -v error -select_streams v:0 -show_entries packet=duration_time"
                                             " -of csv=p=0 " + shellQuoted(movie));
    std::istringstream lines(durations);
    std::vector<std::string> packets;
    for (std::string line; std::getline(lines, line);) packets.push_back(line);
    ASSERT_GE(packets.size(), 2u) << durations;
    EXPECT_EQ("1.000000", packets.back()) << durations;
}

// A movie that cannot be completed (the file reaches its size limit, or is removed, while
// recording): the popup says so at once and after Stop, until the next Start, each time
// wrapped inside the popup.
TEST_F(OutputControlsTest, MovieLeftIncompleteIsSaidInsideThePopupUntilTheNextStart) {
    struct Case {
        const char* name;
        bool removeFolder;   // otherwise a file-size limit at the movie's size
        const char* text;
    };
    for (const Case& c :
         {Case{"SizeLimit", false, "The movie file has reached the largest size allowed: the movie could not be completed"},
          Case{"Removed", true, "The movie file is gone: it was removed while recording"}}) {
        SCOPED_TRACE(c.name);
        const fs::path takes = folder / c.name;
        fs::create_directories(takes);
        std::unique_ptr<FileSizeLimit> limit;
        std::string whileRecording, afterStop, framesLater, afterNextStart;
        bool insideWhileRecording = false, insideAfterStop = false;
        run([&](DrivenPreview& app) {
            InterfaceDriver& driver = app.driver;
            return join({
                recordTake(app, takes, 30.0f,
                           {[&] { return countersIn(driver.frameText).frames >= 3; }, act([&] {
                                if (c.removeFolder)
                                    fs::remove_all(takes);
                                else
                                    limit = std::make_unique<FileSizeLimit>(fs::file_size(takes / "take.mov"));
                            }),
                            [&] { return app.recorder->movieIncomplete(); }, waitFrames(2), act([&] {
                                whileRecording = driver.frameText;
                                insideWhileRecording = laidOutInside(recordingPopup()());
                            })}),
                {waitFrames(1), act([&] {
                     afterStop = driver.frameText;
                     insideAfterStop = laidOutInside(recordingPopup()());
                 }),
                 waitFrames(5),
                 act([&] {
                     framesLater = driver.frameText;
                     limit.reset();
                     app.RecordingPath = folder.path;
                     app.videoFileName = std::string("next-") + c.name;
                 })},
                click(driver, recordingPopup(), labelled("Start##Video")),
                // Until its writer starts, the new recording shows the report the last one left.
                {[&] { return countersIn(driver.frameText).shown; }, act([&] { afterNextStart = driver.frameText; })},
                click(driver, recordingPopup(), labelled("Stop##Video")),
            });
        });
        limit.reset();

        EXPECT_NE(std::string::npos, whileRecording.find(c.text)) << whileRecording;
        EXPECT_TRUE(insideWhileRecording);
        EXPECT_NE(std::string::npos, afterStop.find(c.text)) << afterStop;
        EXPECT_NE(std::string::npos, afterStop.find("Start")) << afterStop;
        EXPECT_TRUE(insideAfterStop);
        EXPECT_NE(std::string::npos, framesLater.find(c.text)) << framesLater;
        EXPECT_EQ(std::string::npos, afterNextStart.find(c.text)) << afterNextStart;
    }
}

// With no folder, the movie lands in the working directory (the program's folder), not at the
// root of the file system.
TEST_F(OutputControlsTest, EmptyFolderPutsTheMovieInTheWorkingDirectory) {
    const std::string name = "empty-folder-" + std::to_string(::getpid());
    run([&](DrivenPreview& app) {
        InterfaceDriver& driver = app.driver;
        return recordWith(
            driver,
            [&] {
                app.RecordingPath = "";
                app.videoFileName = name;
                app.VideoRecordingWidth = 64;
                app.VideoRecordingHeight = 48;
            },
            {waitFrames(3)});
    });

    const std::filesystem::path movie = std::filesystem::current_path() / (name + ".mov");
    const bool written = std::filesystem::exists(movie);
    std::filesystem::remove(movie);
    EXPECT_TRUE(written) << movie;
    EXPECT_FALSE(std::filesystem::exists("/" + name + ".mov"));
}

// Values from a hand-edited settings file: a rate beyond int's range is bounded, not converted
// blindly; a codec name that no entry has is said in place of the counters, and no movie is begun.
TEST_F(OutputControlsTest, StartBoundsTheRateAndReportsAnUnknownCodec) {
    int rate = 0;
    std::string whileRecording;
    run([&](DrivenPreview& app) {
        InterfaceDriver& driver = app.driver;
        return recordWith(
            driver,
            [&] {
                app.RecordingPath = folder.path;
                app.videoFileName = "never";
                app.VideoRecordingWidth = 64;
                app.VideoRecordingHeight = 48;
                app.VideoRecordingFPS = 1e20f;
                app.VideoRecordingCodec = "Hap Q";
            },
            {act([&] { rate = ofGetTargetFrameRate(); }), waitFrames(2),
             act([&] { whileRecording = driver.frameText; })});
    });
    EXPECT_EQ(INT_MAX, rate);
    EXPECT_NE(std::string::npos, whileRecording.find("no codec is named \"Hap Q\"")) << whileRecording;
    EXPECT_FALSE(countersIn(whileRecording).shown) << whileRecording;
    EXPECT_FALSE(fs::exists(folder / "never.mov"));
}

}  // namespace
