// The main loop's frames that keep the window's image: no swap, so the window goes on showing
// the last frame swapped, until it is exposed or resized.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "ofMain.h"
#include "ShownWindow.h"

namespace {

using Rgb = std::array<uint8_t, 3>;
const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};

// Runs one step a frame, in the draw hook, until each reports done; a bound of frames ends a
// loop that waits in vain.
class StepsApp : public ofBaseApp {
public:
    explicit StepsApp(std::vector<std::function<bool()>> steps) : steps(std::move(steps)) {}
    void draw() override {
        if (++frames > 1200) {
            ADD_FAILURE() << "step " << next << " never finished";
            ofExit(1);
        } else if (next < steps.size() && steps[next]() && ++next == steps.size()) {
            ofExit();
        }
    }

private:
    std::vector<std::function<bool()>> steps;
    size_t next = 0;
    int frames = 0;
};

void clearTo(const Rgb& colour) {
    glClearColor(colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

Rgb shownPixel() { return shownWindowPixel(20, 20); }

// Keeps the image until the window has lost it, then draws a frame.
std::function<bool()> keepUntilLost(const std::function<void()>& then) {
    return [then] {
        if (ofWindowShowsLastFrame()) {
            ofKeepWindowImage();
            return false;
        }
        clearTo(red);
        then();
        return true;
    };
}

TEST(WindowImage, KeptFramesShowTheLastSwappedOneUntilTheWindowIsExposedOrResized) {
    ofSetupOpenGL(320, 240, OF_WINDOW);
    auto* app = new StepsApp({
        [] {
            // Nothing swapped yet: the request is refused, and the frame is swapped.
            EXPECT_FALSE(ofWindowShowsLastFrame());
            ofKeepWindowImage();
            EXPECT_FALSE(ofIsWindowImageKept());
            clearTo(red);
            return true;
        },
        [] {
            // Past the exposure of the new window, this frame's green is never swapped in.
            if (!ofWindowShowsLastFrame()) {
                clearTo(red);
                return false;
            }
            clearTo(green);
            ofKeepWindowImage();
            EXPECT_TRUE(ofIsWindowImageKept());
            return true;
        },
        [] {
            EXPECT_FALSE(ofIsWindowImageKept());
            EXPECT_EQ(red, shownPixel());
            clearTo(blue);
            return true;
        },
        [] {
            EXPECT_EQ(blue, shownPixel());
            ofKeepWindowImage();
            glfwHideWindow(ofGetGLFWWindow());
            glfwShowWindow(ofGetGLFWWindow());
            return true;
        },
        keepUntilLost([] { ofSetWindowShape(300, 200); }),
        keepUntilLost([] {}),
    });
    EXPECT_EQ(ofRunApp(app), 0);
}

}  // namespace
