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
#include <backends/imgui_impl_opengl2.h>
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

// Four coloured quarters, for the interface to be drawn over.
void paintQuarters(int width, int height) {
    const float colours[4][3] = {{0.9f, 0.1f, 0.1f}, {0.1f, 0.8f, 0.2f}, {0.2f, 0.3f, 0.9f}, {0.7f, 0.7f, 0.1f}};
    glEnable(GL_SCISSOR_TEST);
    for (int i = 0; i < 4; ++i) {
        glScissor((i % 2) * width / 2, (i / 2) * height / 2, width / 2, height / 2);
        glClearColor(colours[i][0], colours[i][1], colours[i][2], 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
}

std::vector<uint8_t> backBuffer(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// A modal popup with a few items over the quarters. Each frame its interface is drawn twice
// into the back buffer, as the library's own renderer draws it and as the binding does, and
// the two images are compared.
struct ModalResult {
    int frames = 0;
    int differing = 0;       // frames whose two images differ
    bool dimmed = false;     // the last frame showed the red quarter dimmed
    int drawnPlain = 0;      // commands the binding drew untextured
    std::vector<bool> changed;   // what render told, frame by frame
};

class ModalApp : public ofBaseApp {
public:
    explicit ModalApp(ModalResult& result) : result(result) {}
    void setup() override { gui.setup(); }
    void draw() override {
        gui.begin();
        if (result.frames++ == 0) ImGui::OpenPopup("Dimming");
        if (ImGui::BeginPopupModal("Dimming", nullptr, ImGuiWindowFlags_NoResize)) {
            ImGui::Text(result.frames <= 30 ? "Over a dimmed window" : "Over a dimmed window, changed");
            ImGui::Button("Button");
            ImGui::EndPopup();
        }
        result.changed.push_back(gui.render());
        paintQuarters(320, 240);
        ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
        const std::vector<uint8_t> library = backBuffer(320, 240);
        paintQuarters(320, 240);
        gui.draw();
        result.differing += backBuffer(320, 240) != library;
        result.dimmed = library[0] != 230;
        const ImDrawData& data = *ImGui::GetDrawData();
        for (int l = 0; l < data.CmdListsCount; ++l)
            for (const ImDrawCmd& command : data.CmdLists[l]->CmdBuffer)
                result.drawnPlain += command.UserCallback != nullptr;
        if (result.frames == 40) ofExit();
    }

private:
    ofxImGui::Gui gui;
    ModalResult& result;
};

// The modal's dimming of the whole window, drawn untextured by the binding, and the rest; and
// render telling a frame that draws what the last one drew from one that does not.
TEST(ImGuiBinding, ModalPopupOverAPictureComesOutAsTheLibraryDrawsIt) {
    ofSetupOpenGL(320, 240, OF_WINDOW);
    ModalResult result;
    ofRunApp(new ModalApp(result));
    EXPECT_EQ(result.frames, 40);
    EXPECT_EQ(result.differing, 0);
    EXPECT_TRUE(result.dimmed);
    EXPECT_GT(result.drawnPlain, 0);
    ASSERT_EQ(result.changed.size(), 40u);
    EXPECT_TRUE(result.changed[0]);
    // Laid out and faded in by the 30th frame; the 31st changes the text, and it stays so.
    EXPECT_EQ((std::vector<bool>{false, true, false}), std::vector<bool>(result.changed.begin() + 29, result.changed.begin() + 32));
}

}  // namespace
