// The version table in a Windows version resource's layout: built and serialised by the generator,
// searched by the version calls (WinVersion.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The version table in the layout of a Windows version resource: each node is
//   u16 length (bytes, children included), u16 value length (characters for text, bytes
//   otherwise), u16 type (1 text, 0 binary), the key as NUL-terminated UTF-16,
//   padding to 4 bytes, the value, padding to 4 bytes, the child nodes.
// Offsets are counted from the start of the table, which is 4-byte aligned.
struct VersionNode {
    std::u16string key;
    std::u16string text;          // the value of a text node, without its terminating zero
    bool isText = true;
    std::vector<VersionNode> children;
};

// VS_VERSION_INFO > StringFileInfo > 080904b0 > ProductVersion, FileDescription, ProductName.
VersionNode makeVersionTable(const std::u16string& productVersion, const std::u16string& fileDescription,
                             const std::u16string& productName);
// Empty when the table would not fit the 16-bit lengths.
std::vector<uint8_t> serializeVersionTable(const VersionNode& root);

// The length the table gives itself; 0 when fewer than `available` bytes cannot hold it.
size_t versionTableLength(const uint8_t* table, size_t available);

// Finds the node at a path such as u"\\StringFileInfo\\080904b0\\ProductVersion" (keys compared
// without regard to ASCII case), staying inside the table's own length. On success `value`
// points at the node's value and `valueLength` is its value length field.
bool findVersionValue(const uint8_t* table, const std::u16string& path, const void*& value, unsigned& valueLength);
