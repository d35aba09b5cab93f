// Text and folder fields of the menu interface, on Dear ImGui. Used by the Output menu
// (OutputControls.cpp).
#pragma once
#include <cstdint>
#include <string>

// Immediate-mode fields of the menu interface: called every frame while visible, they take
// the current value and return the value to store, so edits reach the caller as typed.

// A single-line text field. A label starting with "##" shows no caption. A value too long for
// the 8192-byte edit buffer is shown cut, and comes back whole unless the operator edits it.
std::string textField(const std::string& label, const std::string& value);

// A caption-less text field for a folder, with a right-click Copy/Paste menu and a
// "Browse..." button that opens the folder chooser. Returns the chosen folder when the
// chooser succeeded in this frame, else the field's text.
std::string folderField(const std::string& label, const std::string& path);

// The identifier scope of a folder field's right-click menu: the low 32 bits of the label's
// 64-bit FNV-1a hash.
int32_t folderFieldScope(const std::string& label);
