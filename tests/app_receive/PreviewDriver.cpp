// Positions of the Receive menu's items, worked out from the last frame's Dear ImGui windows and
// style.
#include "PreviewDriver.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <memory>

// The target point is computed when the step runs, not when it is built, so it follows the current
// frame's layout. The step returns true to finish at once, and the driver is captured by
// reference, so it must outlive the step.
Step moveTo(InterfaceDriver& driver, Where where) {
    return [&driver, where] {
        driver.input.mouse = where();
        return true;
    };
}

Step press(InterfaceDriver& driver) {
    // The assignment yields true, so the step finishes.
    return [&driver] { return driver.input.left = true; };
}

Step release(InterfaceDriver& driver) {
    // The assignment yields false, negated to true, so the step finishes.
    return [&driver] { return !(driver.input.left = false); };
}

// Move, press and release are three separate steps in that order.
std::vector<Step> click(InterfaceDriver& driver, Where where) {
    return {moveTo(driver, std::move(where)), press(driver), release(driver)};
}

namespace {

const ImGuiStyle& style() { return ImGui::GetStyle(); }
float fontSize() { return GImGui->FontSize; }
// Height of a framed widget: the font plus its top and bottom padding, for example 13 + 2 × 3 =
// 19.
float frameHeight() { return fontSize() + 2 * style().FramePadding.y; }

// Popup windows are excluded, so a popup opened from the menu, such as the layout combo's list, is
// never taken for one of the menu's regions.
bool drawnChild(const ImGuiWindow* window, const ImGuiWindow* parent) {
    return window->ParentWindow == parent && window->Active && (window->Flags & ImGuiWindowFlags_ChildWindow) &&
           !(window->Flags & ImGuiWindowFlags_Popup);
}

bool isPropertiesRegion(const ImGuiWindow* window) {
    // Dear ImGui names a child window "parent/child_id", so this matches the properties child of
    // any parent.
    return std::strstr(window->Name, "/##Receiver Properties_") != nullptr;
}

// Returns the first matching child in GImGui->Windows order, or null while the menu is closed;
// with false it returns the first drawn child that is not the properties region.
ImGuiWindow* childOfReceiveMenu(bool properties) {
    ImGuiWindow* menu = receiveMenu();
    if (menu == nullptr) return nullptr;
    for (ImGuiWindow* window : GImGui->Windows)
        if (drawnChild(window, menu) && isPropertiesRegion(window) == properties) return window;
    return nullptr;
}

// Selectables stand one font height apart plus the item spacing.
ImVec2 listEntry(const ImGuiWindow* window, int index) {
    // A point far outside every window when the window is not there, so a click there hits
    // nothing.
    if (window == nullptr) return ImVec2(-FLT_MAX, -FLT_MAX);
    const ImVec2 start = window->DC.CursorStartPos;
    // With a 13-pixel font and a spacing of 4, entry 2 sits 2 × 17 + 6.5 = 40.5 pixels below the
    // content start and 20 pixels in.
    return ImVec2(start.x + 20, start.y + index * (fontSize() + style().ItemSpacing.y) + fontSize() / 2);
}

}  // namespace

// The menu is identified by its content rather than its name: it is the active popup that has the
// properties region as a drawn child.
ImGuiWindow* receiveMenu() {
    for (ImGuiWindow* window : GImGui->Windows) {
        if (!window->Active || !(window->Flags & ImGuiWindowFlags_Popup)) continue;
        for (ImGuiWindow* child : GImGui->Windows)
            if (drawnChild(child, window) && isPropertiesRegion(child)) return window;
    }
    return nullptr;
}

ImGuiWindow* familyListBox() { return childOfReceiveMenu(false); }

ImGuiWindow* propertiesRegion() { return childOfReceiveMenu(true); }

std::vector<Step> openReceiveMenu(InterfaceDriver& driver) {
    auto shownFrames = std::make_shared<int>(0);
    // The counter sits in a shared_ptr so that copies of the step share one count across frames;
    // it resets to 0 whenever the menu is missing or hidden, so two visible frames in a row are
    // needed.
    return join({clickMenuBarItem(driver, "Receive"),
                 {[shownFrames] {
                     // Popups are hidden for their first frames while their size is measured.
                     const ImGuiWindow* menu = receiveMenu();
                     *shownFrames = menu != nullptr && menu->HiddenFramesCannotSkipItems == 0 && !menu->Hidden
                                        ? *shownFrames + 1
                                        : 0;
                     return *shownFrames >= 2;
                 }}});
}

Where familyItem(int index) {
    return [index] { return listEntry(familyListBox(), index); };
}

// The point where entry 12 would be, computed the same way as the listed entries.
Where belowFamilyItems() { return familyItem(12); }

Where invertCheckbox() {
    return [] {
        const ImGuiWindow* region = propertiesRegion();
        if (region == nullptr) return ImVec2(-FLT_MAX, -FLT_MAX);
        const ImVec2 start = region->DC.CursorStartPos;
        // The checkbox is a square one frame height wide, so its centre is half a frame height in
        // from the region's start on both axes.
        return ImVec2(start.x + frameHeight() / 2, start.y + frameHeight() / 2);
    };
}

// Below the checkbox come the text "Grid" and the two sliders, one item spacing apart. A slider
// keeps 2 pixels of padding at each end, and its whole numbers sit one grab width apart.
Where gridSlider(int line, int value) {
    return [line, value] {
        const ImGuiWindow* region = propertiesRegion();
        if (region == nullptr) return ImVec2(-FLT_MAX, -FLT_MAX);
        const float spacing = style().ItemSpacing.y;
        const ImVec2 start = region->DC.CursorStartPos;
        // The first slider starts below the checkbox line and the "Grid" text, each followed by a
        // spacing; each further slider is one frame height plus a spacing lower.
        const float top = start.y + frameHeight() + spacing + fontSize() + spacing + line * (frameHeight() + spacing);
        const float sliderWidth = region->ItemWidthDefault - 4;
        const float grab = std::max(sliderWidth / 10, style().GrabMinSize);
        // Value 1 lands at the left end and 10 at the right; for example, with a default item
        // width of 204, the slider is 200 wide and the grab is 20 if GrabMinSize is no larger, so
        // value 5 is at start.x + 2 + 10 + 180 × 4 / 9 = start.x + 92.
        const float x = start.x + 2 + grab / 2 + (sliderWidth - grab) * static_cast<float>(value - 1) / 9;
        return ImVec2(x, top + frameHeight() / 2);
    };
}

// The combo follows the properties region's line after a separator and a spacing.
Where layoutCombo() {
    return [] {
        const ImGuiWindow* region = propertiesRegion();
        const ImGuiWindow* menu = receiveMenu();
        if (region == nullptr || menu == nullptr) return ImVec2(-FLT_MAX, -FLT_MAX);
        // Three item spacings below the properties region's bottom edge.
        const float top = region->Pos.y + region->Size.y + 3 * style().ItemSpacing.y;
        return ImVec2(menu->DC.CursorStartPos.x + 20, top + frameHeight() / 2);
    };
}

// The combo's popup is named by its depth in the popup stack, under the menu's.
static ImGuiWindow* layoutPopup() {
    // Returns the first active window whose name begins with the 8 characters "##Combo_", or null.
    for (ImGuiWindow* window : GImGui->Windows)
        if (window->Active && std::strncmp(window->Name, "##Combo_", 8) == 0) return window;
    return nullptr;
}

Where layoutEntry(int index) {
    return [index] { return listEntry(layoutPopup(), index); };
}

std::vector<Step> chooseLayout(InterfaceDriver& driver, int index) {
    // Clicks the combo, waits until its popup is shown and measured plus one frame more, clicks
    // the entry, then waits two frames for the choice to take effect.
    return join({click(driver, layoutCombo()),
                 {[] {
                      const ImGuiWindow* popup = layoutPopup();
                      return popup != nullptr && !popup->Hidden && popup->HiddenFramesCannotSkipItems == 0;
                  },
                  waitFrames(1)},
                 click(driver, layoutEntry(index)),
                 {waitFrames(2)}});
}

ImGuiID hoveredItem() { return GImGui->HoveredId; }

std::vector<std::string> receiverNames(const VexalPreview& app) {
    std::vector<std::string> names;
    // Names are listed in the receiver set's own order.
    for (const auto& receiver : app.receiverSet.getReceivers()) names.push_back(receiver.getName());
    return names;
}
