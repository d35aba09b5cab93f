// Interface frames with injected mouse and keys, scripts of steps run a frame at a time, and
// finding and clicking items by label. Used by DrivenPreview and the text-field tests.
#pragma once
#include <cfloat>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"

// Mouse and keys for the next interface frame. They are applied after the GLFW backend has
// read the real (idle) window and before the frame starts, so the interface meets them as
// it meets the operator's; the other mouse buttons stay up.
struct InjectedInput {
    ImVec2 mouse{-FLT_MAX, -FLT_MAX};
    bool left = false;
    bool right = false;
    std::string characters;   // typed in the next frame only
    int heldKey = -1;         // a GLFW key held down, -1 for none
};

// Runs real interface frames (the binding's GLFW and OpenGL 2 backends) with injected input,
// and keeps the texts the last frame rendered up to the end of its innermost window (the
// innermost open popup, when there is one).
class InterfaceDriver {
public:
    // Call once after the binding's set-up; keeps imgui.ini out of the shared test folder.
    static void setUp();
    void beginFrame();
    // Keeps the frame's text, renders the frame and draws it.
    void endFrame();
    // Keeps the frame's text only; the frame is rendered and drawn by the caller.
    void keepFrameText();

    InjectedInput input;
    std::string frameText;

private:
    int keyDown = -1;
    char* logText = nullptr;
    size_t logSize = 0;
};

// A step runs after a frame is rendered, before the swap; it is repeated on later frames
// until it reports done. Input it sets applies from the next frame on.
using Step = std::function<bool()>;

// Steps run one after the other, one call of advance a frame; a step still not done after
// maxFramesPerStep frames fails the test.
class Script {
public:
    explicit Script(int maxFramesPerStep) : maxFramesPerStep(maxFramesPerStep) {}
    void add(std::vector<Step> more);
    // Runs the current step; true once every step is done or the test has failed.
    bool advance();

private:
    const int maxFramesPerStep;
    std::vector<Step> steps;
    size_t next = 0;
    int framesOnStep = 0;
};

// The steps of several parts, in order.
std::vector<Step> join(std::initializer_list<std::vector<Step>> parts);

// Finding items: a window active in the last frame, and the identifier of an item in it.
ImGuiWindow* activeWindow(const char* name);
ImGuiWindow* topPopup();   // the innermost open popup, menu or modal
ImGuiWindow* mainMenuBar();
ImGuiID itemId(const ImGuiWindow* window, const char* label);
ImGuiID menuBarItemId(const char* label);

using WindowFinder = std::function<ImGuiWindow*()>;
using ItemFinder = std::function<ImGuiID(ImGuiWindow*)>;
ItemFinder labelled(const char* label);

// How the pointer searches for an item, one point a frame.
enum class Sweep {
    Down,       // down the window near its left edge
    Right,      // rightwards from the pointer, at its height
    TitleBar,   // leftwards along the title bar from the right edge
    MenuBar,    // rightwards along the main menu bar
};
Step hover(InterfaceDriver& driver, WindowFinder window, ItemFinder item, Sweep sweep = Sweep::Down);

// Press, then release, a mouse button (one frame each) where the pointer is.
std::vector<Step> clickHere(InterfaceDriver& driver, bool right = false);
std::vector<Step> click(InterfaceDriver& driver, WindowFinder window, ItemFinder item, Sweep sweep = Sweep::Down);
// Finds the item of the main menu bar by a sweep along the bar, and clicks it.
std::vector<Step> clickMenuBarItem(InterfaceDriver& driver, const char* label);
Step type(InterfaceDriver& driver, const std::string& characters);
// Holds a GLFW key for one frame.
std::vector<Step> pressKey(InterfaceDriver& driver, int key);
Step waitFrames(int frames);
Step act(std::function<void()> action);
