// The text field over a fixed edit buffer, and the folder field with its Copy/Paste menu and a
// Browse... button that opens the folder chooser (ofSystemUtils).
#include "TextFields.h"

#include <algorithm>

#include "imgui.h"
#include "ofSystemUtils.h"

namespace {

constexpr size_t editBufferSize = 8192;

// The longest start of the value that fits the edit buffer without splitting a UTF-8
// character.
size_t fittingLength(const std::string& value) {
    size_t length = std::min(value.size(), editBufferSize - 1);
    if (length < value.size()) {
        while (length > 0 && (static_cast<unsigned char>(value[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    return length;
}

}  // namespace

std::string textField(const std::string& label, const std::string& value) {
    char buffer[editBufferSize] = {};
    value.copy(buffer, fittingLength(value));
    ImGui::InputText(label.c_str(), buffer, sizeof buffer, ImGuiInputTextFlags_EnterReturnsTrue, nullptr, nullptr);
    // Unedited, the value comes back whole, also when the buffer could hold only part of it.
    if (!ImGui::IsItemEdited()) {
        return value;
    }
    return std::string(buffer);
}

std::string folderField(const std::string& label, const std::string& path) {
    std::string text = textField("##" + label, path);

    ImGui::PushID(folderFieldScope(label));
    if (ImGui::BeginPopupContextItem(text.c_str(), ImGuiPopupFlags_MouseButtonRight)) {
        if (ImGui::Selectable("Copy", false, 0, ImVec2(0, 0))) {
            ImGui::SetClipboardText(text.c_str());
        }
        if (ImGui::Selectable("Paste", false, 0, ImVec2(0, 0))) {
            // A clipboard that holds no text pastes nothing: the field keeps its text.
            if (const char* clipboard = ImGui::GetClipboardText()) {
                text = clipboard;
            }
        }
        ImGui::EndPopup();
    }
    ImGui::PopID();

    ImGui::SameLine();
    if (ImGui::Button(("Browse...##" + label).c_str())) {
        // Blocks this frame until the operator closes the chooser.
        const ofFileDialogResult chosen = ofSystemLoadDialog("", true, "");
        if (chosen.bSuccess) {
            return chosen.getPath();
        }
    }
    return text;
}

int32_t folderFieldScope(const std::string& label) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : label) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(hash));
}
