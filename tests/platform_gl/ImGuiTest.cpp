// The interface binding in a real window: rendering, imgui.ini, clipboard, and real X input
// (mouse click and Escape key through xdotool). Runs alone: X input goes to whichever window
// has the pointer or the focus.
#include <gtest/gtest.h>
#include <imgui.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include "TestHelpers.h"
#include "ofMain.h"
#include "ofxImGui.h"
// After ofMain.h: GLEW must come before any other GL header.
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace {

namespace fs = std::filesystem;

// A window with one button; update runs the test's script once per frame.
class ButtonApp : public ofBaseApp {
public:
    void setup() override { gui.setup(); }
    void update() override {
        ++frame;
        if (frame > 3000) {
            ofExit(99);   // a generous bound so that lost input fails instead of hanging
        }
        if (script) script(*this);
    }
    void draw() override {
        ofBackground(0, 0, 0);
        gui.begin();
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        ImGui::SetNextWindowSize(ImVec2(200, 120));
        ImGui::Begin("Probe");
        ImGui::Text("Vexal");
        if (ImGui::Button("Press", ImVec2(120, 40))) ++presses;
        buttonCenter = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                              (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
        ImGui::End();
        gui.end();
        if (afterRender) afterRender(*this);
    }
    void exit() override {
        if (onExit) onExit();
    }

    ofxImGui::Gui gui;
    int frame = 0;
    int presses = 0;
    ImVec2 buttonCenter;
    std::function<void(ButtonApp&)> script;
    std::function<void()> onExit;
    std::function<void(ButtonApp&)> afterRender;
};

void xdotool(const std::string& args) {
    const std::string command = "xdotool " + args;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(ImGuiBinding, FrameRendersItsWindowAndSavesImguiIniInWorkingDirectory) {
    ofSetupOpenGL(320, 240, OF_WINDOW);
    const TemporaryFolder folder;
    fs::current_path(folder.path);

    int litPixels = -1;
    auto* app = new ButtonApp;
    app->afterRender = [&](ButtonApp& a) {
        if (a.frame < 3) return;   // the first frame lays windows out, later ones are stable
        std::vector<uint8_t> pixels(320 * 240 * 4);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, 320, 240, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        litPixels = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) {
            if (pixels[i] | pixels[i + 1] | pixels[i + 2]) ++litPixels;
        }
        ofExit();
    };
    ofRunApp(app);
    // The 200 x 120 window and its title bar are drawn over the black background.
    EXPECT_GT(litPixels, 200 * 100);
    EXPECT_TRUE(fs::exists(folder / "imgui.ini"));
}

TEST(ImGuiBinding, ClipboardGoesThroughTheWindow) {
    ofSetupOpenGL(64, 64, OF_WINDOW);
    std::string fromGui, fromWindow;
    auto* app = new ButtonApp;
    app->script = [&](ButtonApp&) {
        ImGui::SetClipboardText("copied & <kept>");
        fromGui = glfwGetClipboardString(ofGetGLFWWindow());
        glfwSetClipboardString(ofGetGLFWWindow(), "pasted");
        fromWindow = ImGui::GetClipboardText();
        ofExit();
    };
    ofRunApp(app);
    EXPECT_EQ(fromGui, "copied & <kept>");
    EXPECT_EQ(fromWindow, "pasted");
}

TEST(ImGuiBinding, RealMouseClickPressesButtonAndEscapeKeyEndsTheLoop) {
    ofSetupOpenGL(320, 240, OF_WINDOW);
    const std::string window = std::to_string(glfwGetX11Window(ofGetGLFWWindow()));
    bool exited = false;
    int presses = 0;
    int pressedAtFrame = 0;
    auto* app = new ButtonApp;
    app->script = [&](ButtonApp& a) {
        if (a.frame == 5) {
            xdotool("mousemove --window " + window + " " +
                    std::to_string(static_cast<int>(a.buttonCenter.x)) + " " +
                    std::to_string(static_cast<int>(a.buttonCenter.y)));
        } else if (a.frame == 10) {
            xdotool("click 1");
        } else if (a.presses > 0 && pressedAtFrame == 0) {
            pressedAtFrame = a.frame;
            xdotool("key Escape");
        }
        presses = a.presses;
    };
    app->onExit = [&] { exited = true; };
    EXPECT_EQ(ofRunApp(app), 0);
    EXPECT_EQ(presses, 1);
    EXPECT_GT(pressedAtFrame, 10);
    EXPECT_TRUE(exited);
}

}  // namespace
