// The interface binding ofxImGui::Gui: Dear ImGui on the toolkit's window. The application object
// owns one and wraps each frame's menus in its begin and end.
#pragma once
#include <cstdint>

struct ImGuiContext;

namespace ofxImGui {

// The Dear ImGui binding for the toolkit's window: GLFW input (mouse, keys, clipboard) and
// OpenGL 2 rendering. Window positions are kept in "imgui.ini" in the working directory.
class Gui {
public:
    Gui() = default;
    ~Gui();
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;

    // Binds to the current window (after ofSetupOpenGL) with the library's default theme.
    void setup();
    // begin: starts an interface frame; end: renders it over what was drawn.
    void begin();
    void end();

private:
    ImGuiContext* context = nullptr;
    uint64_t contextId = 0;   // the GL context the backends were set up in
    bool inFrame = false;
};

}  // namespace ofxImGui
