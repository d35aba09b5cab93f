// Receive menu steps for the app_receive tests: where its list items, checkbox, grid sliders and
// layout combo are in the last frame, and clicks on them.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "DrivenPreview.h"
#include "imgui.h"
#include "imgui_internal.h"

// Window positions found from the last frame's interface.
using Where = std::function<ImVec2()>;

// The mouse moves there; the left button goes down, or up, where the mouse is. Each takes a
// frame.
Step moveTo(InterfaceDriver& driver, Where where);
Step press(InterfaceDriver& driver);
Step release(InterfaceDriver& driver);
// Mouse moves there, the left button goes down there (one frame), then up.
std::vector<Step> click(InterfaceDriver& driver, Where where);

// The Receive menu: opened by a click on the menu bar, ready once drawn and laid out.
std::vector<Step> openReceiveMenu(InterfaceDriver& driver);
ImGuiWindow* receiveMenu();           // null while closed
ImGuiWindow* familyListBox();         // the "##Channels" list
ImGuiWindow* propertiesRegion();      // the "##Receiver Properties" child
Where familyItem(int index);          // centre of the index-th item of the list
Where belowFamilyItems();             // an empty spot of the list, under its items
Where invertCheckbox();
Where gridSlider(int line, int value);   // line 0 "Row", 1 "Column"; the point that sets value
Where layoutCombo();
Where layoutEntry(int index);         // in the open combo popup
std::vector<Step> chooseLayout(InterfaceDriver& driver, int index);   // opens the combo and clicks the entry

// The item the mouse was over in the last frame.
ImGuiID hoveredItem();

// The active receivers' names, in array order.
std::vector<std::string> receiverNames(const VexalPreview& app);
