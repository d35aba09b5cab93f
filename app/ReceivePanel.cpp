// The Receive menu's contents: family list, Invert Y Axis, grid sliders and layout combo. Drawn by
// the main menu bar (MainWindow.cpp).
#include "VexalPreview.h"

#include "imgui.h"

namespace {

// Background of the current family's item: (171, 48, 72) on the 0 to 255 scale.
const ImVec4 currentFamilyColour(171 / 255.0f, 48 / 255.0f, 72 / 255.0f, 1.0f);

// The combo's entries, indices 0 to 3 of ReceiverLayout.
const char* const layoutNames = "None\0Horizontally Equally Spaced\0Vertically Equally Spaced\0Grid\0";

// A grid needs at least one row and one column, so the sliders start at 1.
constexpr int gridSliderMin = 1;
constexpr int gridSliderMax = 10;

}  // namespace

// The Receive menu's contents: family list, receiver properties and layout choice.
void VexalPreview::drawReceivePanel() {
    const std::map<std::string, std::string> firstSenders = firstSenderByFamily();
    const std::vector<std::pair<std::string, int32_t>> families = senderFamilies();

    if (ImGui::BeginListBox("##Channels", ImVec2(160, 240))) {
        for (const auto& [family, count] : families) {
            const auto first = firstSenders.find(family);
            if (first == firstSenders.end() || first->second.empty()) {
                continue;
            }
            const std::string label = family + ": " + std::to_string(count);
            if (family == SelectedReceiverFamily) {
                ImGui::PushStyleColor(ImGuiCol_Header, currentFamilyColour);
                ImGui::PushStyleColor(ImGuiCol_HeaderActive, currentFamilyColour);
                ImGui::PushStyleColor(ImGuiCol_HeaderHovered, currentFamilyColour);
                const bool selected =
                    receiverSet.hasReceiver(count == 1 ? SelectedReceiverFamily : SelectedReceiverFamily + "1");
                ImGui::Selectable(label.c_str(), selected, 0, ImVec2(0, 0));
                ImGui::PopStyleColor(1);
                ImGui::PopStyleColor(1);
                ImGui::PopStyleColor(1);
            } else {
                ImGui::Selectable(label.c_str(), receiverSet.hasReceiver(family), 0, ImVec2(0, 0));
            }

            // Picked when the button goes down over the item, wherever it is released.
            if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(0, false)) {
                // A family of one sender is received under that sender's exact name.
                const std::string target = count == 1 ? first->second : family;
                if (!receiverSet.hasReceiver(target)) {
                    receiverSet.clear();
                    selectReceiverFamily(target, count == 1 ? 0 : count);
                }
                SelectedReceiverFamily = target;
            }
        }
        ImGui::EndListBox();
    }

    ImGui::SameLine();
    ImGui::BeginChild("##Receiver Properties", ImVec2(240, 240), false, 0);
    if (!SelectedReceiverFamily.empty()) {
        if (ImGui::Checkbox("Invert Y Axis", &YAxisInverted)) {
            for (auto& receiver : receiverSet.getReceivers()) {
                receiver.setInvert(YAxisInverted);
            }
        }
        if (ReceiverLayout == 3) {
            // The sliders always show the installed grid.
            if (const auto* grid = dynamic_cast<const ofxTextureShare::GridLayout<>*>(receiverSet.getLayout())) {
                GridRow = grid->getRows();
                GridColumn = grid->getColumns();
            }
            ImGui::Text("Grid");
            if (ImGui::SliderInt("Row", &GridRow, gridSliderMin, gridSliderMax, "%.0f")) {
                installGridFromSettings();
            }
            if (ImGui::SliderInt("Column", &GridColumn, gridSliderMin, gridSliderMax, "%.0f")) {
                installGridFromSettings();
            }
        }
    }
    ImGui::EndChild();

    ImGui::Separator();
    ImGui::Spacing();

    ImGui::PushItemWidth(360);
    // Reports every click of an entry, the current one included, so "Grid" again installs a new 2 x 5 grid.
    if (ImGui::Combo("Layout", &ReceiverLayout, layoutNames)) {
        receiverSet.setLayout(makeLayout(ReceiverLayout));
    }
    ImGui::PopItemWidth();
}
