// The injected frames over the binding's backends, the frame's captured text, the script, and the
// pointer sweeps that find items.
#include "InterfaceDriver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>

// With no settings file, ImGui neither loads nor saves window positions, so each run starts from
// the library's defaults.
void InterfaceDriver::setUp() {
    ImGui::GetIO().IniFilename = nullptr;
}

// The backends fill io first; the injected input then overwrites what GLFW reported, and must be
// in place before ImGui::NewFrame takes it.
void InterfaceDriver::beginFrame() {
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = input.mouse;
    // Every button is cleared, and only left and right come from the injected input, so no other
    // button stays down.
    for (bool& down : io.MouseDown) down = false;
    io.MouseDown[0] = input.left;
    io.MouseDown[1] = input.right;
    io.AddInputCharactersUTF8(input.characters.c_str());
    // Cleared after it is passed, so typed text goes into one frame only.
    input.characters.clear();
    // The key held last frame is released before the new one is pressed; -1 means no key is held.
    if (keyDown >= 0) io.KeysDown[keyDown] = false;
    keyDown = input.heldKey;
    if (keyDown >= 0) io.KeysDown[keyDown] = true;
    ImGui::NewFrame();
    // The library ends its log with the first window that ends, and empties a log buffer
    // then; a log file of our own in memory keeps what was written.
    logText = nullptr;
    logSize = 0;
    ImGui::LogBegin(ImGuiLogType_File, -1);
    // The memory stream sets logText and logSize when it is flushed or closed.
    GImGui->LogFile = open_memstream(&logText, &logSize);
}

void InterfaceDriver::keepFrameText() {
    ImGui::LogFinish();   // closes the memory file, unless a window did so already
    // Text is empty when the stream left no buffer.
    frameText.assign(logText ? logText : "", logSize);
    std::free(logText);
    logText = nullptr;
}

void InterfaceDriver::endFrame() {
    // The frame's text is taken before Render, which ends the frame.
    keepFrameText();
    ImGui::Render();
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
}

void Script::add(std::vector<Step> more) {
    steps.insert(steps.end(), more.begin(), more.end());
}

// True ends the main loop: on any failure so far in the test, when one step runs out of frames, or
// when every step is done. Frames are counted before the step runs, so with 600 a step that has
// not finished fails on its 601st frame.
bool Script::advance() {
    if (::testing::Test::HasFailure()) return true;
    if (next < steps.size() && ++framesOnStep > maxFramesPerStep) {
        ADD_FAILURE() << "step " << next << " never finished";
        return true;
    }
    // A step that returns false is run again on the next frame.
    if (next < steps.size() && steps[next]()) {
        ++next;
        framesOnStep = 0;
    }
    return next == steps.size();
}

std::vector<Step> join(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> steps;
    for (const auto& part : parts) steps.insert(steps.end(), part.begin(), part.end());
    return steps;
}

ImGuiWindow* activeWindow(const char* name) {
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    return window != nullptr && window->Active ? window : nullptr;
}

ImGuiWindow* topPopup() {
    const ImGuiContext& g = *GImGui;
    if (g.OpenPopupStack.empty()) return nullptr;
    ImGuiWindow* window = g.OpenPopupStack.back().Window;
    return window != nullptr && window->Active ? window : nullptr;
}

ImGuiWindow* mainMenuBar() {
    return activeWindow("##MainMenuBar");
}

ImGuiID itemId(const ImGuiWindow* window, const char* label) {
    // Hashing the label with the window's ID as seed matches the ID ImGui gives an item in the
    // window's top ID scope.
    return ImHashStr(label, 0, window->ID);
}

// Items of a menu bar live in its "##menubar" scope.
ImGuiID menuBarItemId(const char* label) {
    ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
    return bar == nullptr ? 0 : ImHashStr(label, 0, ImHashStr("##menubar", 0, bar->ID));
}

ItemFinder labelled(const char* label) {
    return [label](ImGuiWindow* window) { return itemId(window, label); };
}

namespace {

// The k-th point of a sweep through the window, false past its end.
bool sweepPoint(Sweep sweep, const ImGuiWindow& window, ImVec2 start, int k, ImVec2& point) {
    // Down moves 4 px a step from 24 px inside the left edge; Right moves 6 px from where the
    // pointer began; TitleBar moves 2 px leftward from the right edge along the title bar's
    // centre; MenuBar moves 6 px rightward along the window's centre. The sweep ends when a point
    // leaves the window's rectangle.
    const ImRect rect = window.Rect();
    switch (sweep) {
    case Sweep::Down:
        point = ImVec2(rect.Min.x + 24, rect.Min.y + 2 + 4.0f * k);
        break;
    case Sweep::Right:
        point = ImVec2(start.x + 6.0f * k, start.y);
        break;
    case Sweep::TitleBar:
        point = ImVec2(rect.Max.x - 2 - 2.0f * k, window.TitleBarRect().GetCenter().y);
        break;
    case Sweep::MenuBar:
        point = ImVec2(rect.Min.x + 4 + 6.0f * k, rect.GetCenter().y);
        break;
    }
    return rect.Contains(point);
}

}  // namespace

Step hover(InterfaceDriver& driver, WindowFinder findWindow, ItemFinder findItem, Sweep sweep) {
    // Shared state lets every copy of the step keep its place across frames; -1 means the sweep
    // has not started.
    auto k = std::make_shared<int>(-1);
    auto start = std::make_shared<ImVec2>();
    return [&driver, findWindow, findItem, sweep, k, start] {
        ImGuiWindow* window = findWindow();
        // Not shown yet, or still taking its size.
        if (window == nullptr || window->Hidden || window->Appearing) return false;
        // The hovered ID is checked only after the pointer has been moved, since it answers for
        // the point set on an earlier frame.
        if (*k >= 0 && GImGui->HoveredId == findItem(window)) return true;
        // Right sweeps start from wherever the pointer is on the sweep's first frame.
        if (*k < 0) *start = driver.input.mouse;
        ImVec2 point;
        if (!sweepPoint(sweep, *window, *start, ++*k, point)) {
            ADD_FAILURE() << "no such item in window " << window->Name;
            return true;
        }
        driver.input.mouse = point;
        return false;
    };
}

std::vector<Step> clickHere(InterfaceDriver& driver, bool right) {
    bool& button = right ? driver.input.right : driver.input.left;
    // The button is down for one frame and up on the next; the second step returns true because it
    // negates the false it assigns. Both steps hold a reference into the driver, which must
    // outlive them.
    return {[&button] { return button = true; }, [&button] { return !(button = false); }};
}

std::vector<Step> click(InterfaceDriver& driver, WindowFinder window, ItemFinder item, Sweep sweep) {
    std::vector<Step> steps{hover(driver, std::move(window), std::move(item), sweep)};
    for (Step& step : clickHere(driver)) steps.push_back(std::move(step));
    return steps;
}

std::vector<Step> clickMenuBarItem(InterfaceDriver& driver, const char* label) {
    return join({{hover(driver, mainMenuBar, [label](ImGuiWindow*) { return menuBarItemId(label); }, Sweep::MenuBar)},
                 clickHere(driver)});
}

Step type(InterfaceDriver& driver, const std::string& characters) {
    return [&driver, characters] {
        driver.input.characters = characters;
        return true;
    };
}

// The key is held for exactly one frame, then released.
std::vector<Step> pressKey(InterfaceDriver& driver, int key) {
    return {[&driver, key] { return (driver.input.heldKey = key), true; },
            [&driver] { return (driver.input.heldKey = -1), true; }};
}

// The count is shared by copies; a count of 1, 0 or less finishes on the step's first frame.
Step waitFrames(int frames) {
    auto left = std::make_shared<int>(frames);
    return [left] { return --*left <= 0; };
}

Step act(std::function<void()> action) {
    return [action] {
        action();
        return true;
    };
}
