#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VexalPreview.h"
#include "imgui.h"
#include "imgui_internal.h"

class DrivenPreview;

// A step runs after a frame is rendered, before the swap; it is repeated on the next frames
// until it reports done. Whatever it sets as mouse input applies from the next frame on.
using Step = std::function<bool(DrivenPreview&)>;
using Script = std::vector<Step>;
Script join(std::initializer_list<Script> parts);

// The real application object driven by the platform's main loop. Its draw hook is the
// application's own, except that the mouse state the test sets is handed to Dear ImGui after
// the backends' new frame, in place of the X pointer's.
class DrivenPreview : public VexalPreview {
public:
    explicit DrivenPreview(Script script) : script(std::move(script)) {}

    void setup() override;
    void draw() override;

    ImVec2 mouse{-FLT_MAX, -FLT_MAX};
    bool mouseDown = false;
    int frame = 0;

private:
    static constexpr int maxFramesPerStep = 600;
    Script script;
    size_t next = 0;
    int framesOnStep = 0;
};

// Opens a 1024 x 768 window and runs the application through the script, then quits. The data
// folder is a new temporary one unless given (it must end with '/').
void runPreview(Script script, const std::string& dataFolder = "");

// Gives the test program a sender registry of its own.
class SenderScopeEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    struct Holder;
    Holder* holder = nullptr;
};

// Window positions found from the last frame's interface.
using Where = std::function<ImVec2()>;

// Mouse moves there, the left button goes down there (one frame), then up.
Script click(Where where);
Script moveTo(Where where);
Script press();
Script release();
Script waitFrames(int frames);

// The Receive menu: opened by a click on the menu bar, ready once drawn and laid out.
Script openReceiveMenu();
ImGuiWindow* receiveMenu();           // null while closed
ImGuiWindow* familyListBox();         // the "##Channels" list
ImGuiWindow* propertiesRegion();      // the "##Receiver Properties" child
Where familyItem(int index);          // centre of the index-th item of the list
Where belowFamilyItems();             // an empty spot of the list, under its items
Where invertCheckbox();
Where gridSlider(int line, int value);   // line 0 "Row", 1 "Column"; the point that sets value
Where layoutCombo();
Where layoutEntry(int index);         // in the open combo popup
Script chooseLayout(int index);       // opens the combo and clicks the entry

// The item the mouse was over in the last frame, and the id an item label gets in a window.
ImGuiID hoveredItem();
ImGuiID itemId(const ImGuiWindow* window, const std::string& label);

// The active receivers' names, in array order.
std::vector<std::string> receiverNames(const VexalPreview& app);

using Rgb = std::array<uint8_t, 3>;
// A pixel of the frame just rendered; (x, y) from the window's top left.
Rgb windowPixel(int x, int y);
