// The program-wide compressor outlives the window: its GL objects go with the window's context
// at the end of the main loop, and a recording in a later window makes them again.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HapMovieRecorder.h"
#include "RecorderTestSupport.h"
#include "ofAppRunner.h"
#include "ofBaseApp.h"

namespace {

constexpr int width = 320, height = 240;

void expectImages(const std::string& path, int firstNumber, size_t count) {
    const auto frames = decodeMovie(path, width, height);
    ASSERT_EQ(frames.size(), count);
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(readImageNumber(frames[i].data(), width, height, width, height), firstNumber + int(i)) << path;
}

// Records six frames in its first frame, then ends the loop.
class RecordingApp : public ofBaseApp {
public:
    explicit RecordingApp(std::string path_) : path(std::move(path_)) {}
    void draw() override {
        if (ofGetFrameNum() == 0) {
            HapMovieRecorder recorder;
            recorder.setup(path, width, height, 30.0f, "Hap");
            feedFrames(recorder, numberedTextures(10, 6, width, height));
            recorder.close();
        }
        ofExit();
    }

private:
    std::string path;
};

TEST(ContextRelease, RecordingInALaterWindowMakesTheGlObjectsAgain) {
    TemporaryFolder folder;
    ofSetupOpenGL(256, 256, OF_WINDOW);
    ofRunApp(new RecordingApp(folder.path + "/first.mov"));
    expectImages(folder.path + "/first.mov", 10, 3);

    ofSetupOpenGL(256, 256, OF_WINDOW);
    HapMovieRecorder recorder;
    ASSERT_TRUE(recorder.setup(folder.path + "/second.mov", width, height, 30.0f, "Hap"));
    ASSERT_NO_FATAL_FAILURE(feedFrames(recorder, numberedTextures(20, 6, width, height)));
    recorder.close();
    expectImages(folder.path + "/second.mov", 20, 3);
}

}   // namespace
