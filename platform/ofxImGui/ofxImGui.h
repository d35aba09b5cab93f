// The interface binding ofxImGui::Gui: Dear ImGui on the toolkit's window. The application object
// owns one and wraps each frame's menus in its begin and end.
#pragma once
#include <cstdint>
#include <vector>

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
    // end in two parts, for a window that keeps its image when nothing changed. render ends
    // the interface frame (begun here or by the caller) and tells whether its drawing differs
    // from the one draw last drew; draw then draws it over what was drawn.
    bool render();
    void draw();

private:
    ImGuiContext* context = nullptr;
    uint64_t contextId = 0;   // the GL context the backends were set up in
    bool inFrame = false;
    bool rendered = false;             // render has made draw data that draw has not drawn
    std::vector<unsigned char> frame;  // the rendered frame's drawing, flattened
    std::vector<unsigned char> drawn;  // the same of the frame draw drew last
};

}  // namespace ofxImGui
