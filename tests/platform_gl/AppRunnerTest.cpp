// The main loop against real GLFW windows: several windows, one after another, in one process;
// its endings (ofExit, close box, Escape, signals) and its pacing.
#include <gtest/gtest.h>
#include <signal.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include "ofMain.h"
// After ofMain.h: GLEW must come before any other GL header.
#include <GLFW/glfw3.h>
#include <memory>

namespace {

using Log = std::vector<std::string>;

// Every hook writes into a log that outlives the app; the test scripts what update does.
class ScriptedApp : public ofBaseApp {
public:
    explicit ScriptedApp(Log& log) : log(log) {}
    ~ScriptedApp() override { log.push_back("destroyed"); }

    void setup() override {
        log.push_back("setup " + std::to_string(ofGetWidth()) + "x" + std::to_string(ofGetHeight()));
        if (onSetup) onSetup();
    }
    void update() override {
        ++updates;
        // A generous bound so that a broken event path fails instead of hanging.
        if (updates > 5000) {
            log.push_back("gave up");
            ofExit(99);
        }
        if (onUpdate) onUpdate(updates);
    }
    void draw() override { ++draws; }
    void exit() override { log.push_back("exit after " + std::to_string(updates) + "/" + std::to_string(draws)); }
    void windowResized(int w, int h) override {
        log.push_back("resized " + std::to_string(w) + "x" + std::to_string(h));
        if (onResize) onResize(w, h);
    }
    void keyPressed(int key) override { log.push_back("key " + std::to_string(key)); }

    std::function<void()> onSetup;
    std::function<void(int)> onUpdate;
    std::function<void(int, int)> onResize;

private:
    Log& log;
    int updates = 0;
    int draws = 0;
};

TEST(AppRunner, OpensReportsResizeEndsOnExitThenReleasesContext) {
    Log log;
    ofSetupOpenGL(320, 240, OF_WINDOW);
    ASSERT_NE(ofGetGLFWWindow(), nullptr);
    ASSERT_NE(ofGetCurrentGLContextId(), 0u);
    // The context is current before the app exists, so its constructor may use GL.
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::read_symlink("/proc/self/exe").parent_path());

    ofAddContextReleaseCallback([&] {
        log.push_back(std::string("release, context ") + (ofGetCurrentGLContextId() != 0 ? "current" : "gone"));
    });
    auto* app = new ScriptedApp(log);
    app->onUpdate = [](int frame) {
        if (frame == 2) ofSetWindowShape(400, 300);
    };
    app->onResize = [](int w, int h) {
        if (w == 400 && h == 300) ofExit(3);
    };
    EXPECT_EQ(ofRunApp(app), 3);
    EXPECT_EQ(ofGetGLFWWindow(), nullptr);
    EXPECT_EQ(ofGetCurrentGLContextId(), 0u);

    ASSERT_EQ(log.size(), 5u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[0], "setup 320x240");
    EXPECT_EQ(log[1], "resized 400x300");
    EXPECT_EQ(log[2].rfind("exit after ", 0), 0u);
    EXPECT_EQ(log[3], "destroyed");
    EXPECT_EQ(log[4], "release, context current");

    // The callback ran once: a second window's end does not run it again.
    log.clear();
    ofSetupOpenGL(64, 64, OF_WINDOW);
    auto* second = new ScriptedApp(log);
    second->onSetup = [] { ofExit(0); };
    EXPECT_EQ(ofRunApp(second), 0);
    EXPECT_EQ(log, (Log{"setup 64x64", "exit after 0/0", "destroyed"}));
}

TEST(AppRunner, CloseBoxAndEscapeEndTheLoopTheSameWay) {
    struct Case {
        const char* name;
        std::function<void(GLFWwindow*)> close;
    };
    const Case cases[] = {
        {"close box", [](GLFWwindow* window) { glfwSetWindowShouldClose(window, GLFW_TRUE); }},
        {"escape key",
         [](GLFWwindow* window) {
             // The key path as GLFW delivers an X key event.
             GLFWkeyfun installed = glfwSetKeyCallback(window, nullptr);
             glfwSetKeyCallback(window, installed);
             installed(window, GLFW_KEY_ESCAPE, glfwGetKeyScancode(GLFW_KEY_ESCAPE), GLFW_PRESS, 0);
         }},
    };
    for (const Case& c : cases) {
        Log log;
        ofSetupOpenGL(128, 96, OF_WINDOW);
        auto* app = new ScriptedApp(log);
        app->onUpdate = [&](int frame) {
            if (frame == 3) c.close(ofGetGLFWWindow());
        };
        EXPECT_EQ(ofRunApp(app), 0) << c.name;
        ASSERT_GE(log.size(), 3u) << c.name;
        EXPECT_EQ(log[log.size() - 2], "exit after 3/3") << c.name << ::testing::PrintToString(log);
        EXPECT_EQ(log.back(), "destroyed") << c.name;
    }
}

TEST(AppRunner, SignalsEndTheLoopLikeTheCloseBoxUnlessIgnored) {
    // Repeats come back to back: a closing terminal sends SIGHUP, SIGCONT, SIGHUP; a signal
    // sent to the process and to its group arrives twice. None of them cuts the ending short.
    const std::vector<std::vector<int>> sequences = {
        {SIGINT}, {SIGTERM}, {SIGHUP}, {SIGHUP, SIGCONT, SIGHUP}, {SIGINT, SIGINT}, {SIGTERM, SIGINT, SIGHUP},
    };
    for (const std::vector<int>& signals : sequences) {
        SCOPED_TRACE(::testing::PrintToString(signals));
        Log log;
        ofSetupOpenGL(64, 64, OF_WINDOW);
        auto* app = new ScriptedApp(log);
        app->onUpdate = [&signals](int frame) {
            if (frame == 3)
                for (int signal : signals) raise(signal);
        };
        EXPECT_EQ(ofRunApp(app), 0);
        EXPECT_EQ(log, (Log{"setup 64x64", "exit after 3/3", "destroyed"}));
        // The handlers were only the loop's.
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction after {};
            sigaction(signal, nullptr, &after);
            EXPECT_EQ(after.sa_handler, SIG_DFL) << signal;
        }
    }

    // Ignored by whoever started the program (nohup): it stays ignored.
    signal(SIGHUP, SIG_IGN);
    Log log;
    ofSetupOpenGL(64, 64, OF_WINDOW);
    auto* app = new ScriptedApp(log);
    app->onUpdate = [](int frame) {
        if (frame == 3) raise(SIGHUP);
        if (frame == 6) ofExit(4);
    };
    EXPECT_EQ(ofRunApp(app), 4);
    EXPECT_EQ(log[1], "exit after 6/6");
    signal(SIGHUP, SIG_DFL);
}

TEST(AppRunnerDeathTest, SecondCtrlCAMomentLaterEndsTheProcessAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The later signals arrive while the exit hook runs, as during a long exit: a repeat at
    // once and a SIGHUP at any time are ignored, a Ctrl-C seconds after the first is not.
    EXPECT_EXIT(
        {
            Log log;
            ofSetupOpenGL(64, 64, OF_WINDOW);
            struct ExitStalls : ScriptedApp {
                using ScriptedApp::ScriptedApp;
                void exit() override {
                    raise(SIGINT);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
                    raise(SIGHUP);
                    std::fprintf(stderr, "repeats ignored\n");
                    raise(SIGINT);
                    std::_Exit(7);   // reached only if the signal did not end the process
                }
            };
            auto* app = new ExitStalls(log);
            app->onUpdate = [](int frame) {
                if (frame == 2) raise(SIGINT);
            };
            ofRunApp(app);
            std::_Exit(8);
        },
        ::testing::KilledBySignal(SIGINT), "repeats ignored");
}

// Vertical sync pacing where the swap does not wait (this virtual display): the loop holds the
// display's refresh rate. Under load a slow swap counts as one that waited, so only a quarter
// of a refresh period per frame is certain; an unpaced loop draws this window in well under it.
TEST(AppRunner, WithoutAFrameRateTheLoopIsPacedByTheDisplay) {
    Log log;
    ofSetupOpenGL(64, 64, OF_WINDOW);
    const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
    const int refresh = mode && mode->refreshRate > 0 ? mode->refreshRate : 60;
    auto* app = new ScriptedApp(log);
    constexpr int frames = 41;
    std::chrono::steady_clock::time_point first;
    std::chrono::steady_clock::duration elapsed{};
    app->onUpdate = [&](int frame) {
        if (frame == 1) first = std::chrono::steady_clock::now();
        if (frame == frames) {
            elapsed = std::chrono::steady_clock::now() - first;
            ofExit();
        }
    };
    ofRunApp(app);
    EXPECT_EQ(ofGetTargetFrameRate(), 0);
    EXPECT_GE(std::chrono::duration<double>(elapsed).count(), (frames - 1) * 0.25 / refresh);
}

TEST(AppRunner, FrameRateSleepsToHoldTheRate) {
    Log log;
    ofSetupOpenGL(64, 64, OF_WINDOW);
    auto* app = new ScriptedApp(log);
    constexpr int rate = 40, frames = 21;
    std::chrono::steady_clock::time_point first;
    std::chrono::steady_clock::duration elapsed{};
    app->onSetup = [&] {
        ofSetFrameRate(rate);
        first = std::chrono::steady_clock::now();
    };
    app->onUpdate = [&](int frame) {
        if (frame == frames) {
            elapsed = std::chrono::steady_clock::now() - first;
            ofExit();
        }
    };
    ofRunApp(app);
    EXPECT_EQ(ofGetTargetFrameRate(), rate);
    // The loop keeps a fixed schedule from its start (a late frame is caught up), so the
    // frames - 1 periods of 25 ms are counted from set-up, not from the first frame.
    EXPECT_GE(std::chrono::duration<double>(elapsed).count(), (frames - 1) / double(rate) - 0.002);
    ofSetFrameRate(0);
    EXPECT_EQ(ofGetTargetFrameRate(), 0);
}

TEST(AppRunner, TextureOutlivingItsWindowLeavesTheNextContextAlone) {
    ofSetupOpenGL(64, 64, OF_WINDOW);
    auto stale = std::make_unique<ofTexture>();
    stale->allocate(8, 8, GL_RGBA);
    const GLuint staleId = stale->getTextureData().textureID;
    Log log;
    auto* app = new ScriptedApp(log);
    app->onSetup = [] { ofExit(); };
    ofRunApp(app);

    ofSetupOpenGL(64, 64, OF_WINDOW);
    ofTexture fresh;
    fresh.allocate(8, 8, GL_RGBA);
    // A new context hands out the same names again.
    ASSERT_EQ(fresh.getTextureData().textureID, staleId);
    stale.reset();
    EXPECT_TRUE(glIsTexture(fresh.getTextureData().textureID));
    fresh.clear();
    auto* next = new ScriptedApp(log);
    next->onSetup = [] { ofExit(); };
    ofRunApp(next);
}

TEST(AppRunner, RunWithoutWindowDestroysAppAndFails) {
    Log log;
    EXPECT_EQ(ofRunApp(new ScriptedApp(log)), 1);
    EXPECT_EQ(log, (Log{"destroyed"}));
}

}  // namespace
