// Serialising version table nodes, and finding a value by walking them within each node's and the
// table's length.
#include "VersionTable.h"

#include <cstring>

namespace {

// The three u16 fields that open every node: length, value length and type.
constexpr size_t headerSize = 6;

// Rounds up to a multiple of 4: 6 gives 8, and 8 stays 8.
size_t align4(size_t offset) { return (offset + 3) & ~size_t(3); }

// memcpy allows `at` to have any alignment.
uint16_t readU16(const uint8_t* at) {
    uint16_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

// Writes the low byte first.
void appendU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Appends the UTF-16 units and then a terminating zero unit.
void appendText(std::vector<uint8_t>& out, const std::u16string& text) {
    for (char16_t c : text)
        appendU16(out, c);
    appendU16(out, 0);
}

void pad4(std::vector<uint8_t>& out) {
    out.resize(align4(out.size()), 0);
}

void serializeNode(const VersionNode& node, std::vector<uint8_t>& out) {
    // Each node starts 4-byte aligned. This padding follows the previous sibling and lies outside
    // that sibling's length.
    pad4(out);
    const size_t start = out.size();
    // Counts characters including the terminating zero, so u"1.0" gives 4. A binary node or an
    // empty text writes no value.
    const uint16_t valueLength = node.isText && !node.text.empty() ? static_cast<uint16_t>(node.text.size() + 1) : 0;
    appendU16(out, 0);   // length, patched below
    appendU16(out, valueLength);
    appendU16(out, node.isText ? 1 : 0);
    appendText(out, node.key);
    pad4(out);
    if (valueLength)
        appendText(out, node.text);
    for (const VersionNode& child : node.children)
        serializeNode(child, out);
    const size_t length = out.size() - start;   // too long for 16 bits: refused by the caller
    out[start] = static_cast<uint8_t>(length & 0xFF);
    out[start + 1] = static_cast<uint8_t>(length >> 8);
}

// One node of the table, checked to lie inside [offset, end).
struct Node {
    // One past the node's last byte: offset plus its length field.
    size_t end = 0;
    size_t keyOffset = 0, keyLength = 0;   // characters, without the terminating zero
    size_t valueOffset = 0;
    // The raw value length field: characters for text, bytes otherwise.
    unsigned valueLength = 0;
    size_t childrenOffset = 0;
};

bool parseNode(const uint8_t* table, size_t offset, size_t limit, Node& node) {
    // Every check compares against limit, the parent's end or the table's length, so a node cannot
    // reach past its container.
    if (offset + headerSize > limit)
        return false;
    const size_t length = readU16(table + offset);
    const unsigned valueLength = readU16(table + offset + 2);
    const bool isText = readU16(table + offset + 4) == 1;
    // A length below 6 cannot hold the node's own header.
    if (length < headerSize || offset + length > limit)
        return false;
    node.end = offset + length;
    node.keyOffset = offset + headerSize;
    size_t at = node.keyOffset;
    // Scans in 2-byte steps for the key's zero terminator without leaving the node.
    while (at + 2 <= node.end && readU16(table + at) != 0)
        at += 2;
    if (at + 2 > node.end)
        return false;
    node.keyLength = (at - node.keyOffset) / 2;
    node.valueOffset = align4(at + 2);
    node.valueLength = valueLength;
    // A text value length counts 2-byte characters and a binary one counts bytes, so a text length
    // of 4 needs 8 bytes.
    const size_t valueBytes = isText ? size_t(valueLength) * 2 : valueLength;
    if (node.valueOffset + valueBytes > node.end)
        return false;
    // A text value must end in a zero inside the node, so readers can stop at it.
    if (isText && valueLength > 0 && readU16(table + node.valueOffset + valueBytes - 2) != 0)
        return false;
    // Children begin at the next 4-byte boundary after the value.
    node.childrenOffset = align4(node.valueOffset + valueBytes);
    return true;
}

// Lowers only ASCII A-Z, the one case rule of the lookup.
char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool keyEquals(const uint8_t* table, const Node& node, const std::u16string& key) {
    if (node.keyLength != key.size())
        return false;
    for (size_t i = 0; i < key.size(); ++i)
        if (asciiLower(readU16(table + node.keyOffset + 2 * i)) != asciiLower(key[i]))
            return false;
    return true;
}

bool findChild(const uint8_t* table, const Node& parent, const std::u16string& key, Node& child) {
    // Walks siblings from the first child, each aligned after the previous one's end. A malformed
    // sibling ends the search instead of being skipped.
    for (size_t at = parent.childrenOffset; at + headerSize <= parent.end; at = align4(child.end)) {
        if (!parseNode(table, at, parent.end, child))
            return false;
        if (keyEquals(table, child, key))
            return true;
    }
    return false;
}

}  // namespace

VersionNode makeVersionTable(const std::u16string& productVersion, const std::u16string& fileDescription,
                             const std::u16string& productName) {
    // The three string entries are text nodes carrying the given values. Their parents are text
    // nodes with no value, and the root is binary.
    VersionNode strings{u"080904b0", u"", true,
                        {{u"ProductVersion", productVersion, true, {}},
                         {u"FileDescription", fileDescription, true, {}},
                         {u"ProductName", productName, true, {}}}};
    VersionNode stringFileInfo{u"StringFileInfo", u"", true, {strings}};
    return VersionNode{u"VS_VERSION_INFO", u"", false, {stringFileInfo}};
}

// The root is written at offset 0, so all offsets in the result count from the table's start.
std::vector<uint8_t> serializeVersionTable(const VersionNode& root) {
    std::vector<uint8_t> out;
    serializeNode(root, out);
    // Lengths are 16-bit fields.
    if (out.size() > 0xFFFF)
        out.clear();
    return out;
}

size_t versionTableLength(const uint8_t* table, size_t available) {
    Node root;
    // Checks only the root's header and key; children are checked as findVersionValue reaches
    // them.
    return parseNode(table, 0, available, root) ? root.end : 0;
}

bool findVersionValue(const uint8_t* table, const std::u16string& path, const void*& value, unsigned& valueLength) {
    static const char16_t emptyText[1] = {0};
    Node node;
    // The root's own length field is the limit, so the caller must supply that many bytes;
    // GetFileVersionInfoW checks this.
    if (!parseNode(table, 0, readU16(table), node))
        return false;
    size_t start = 0;
    // Splits the path at backslashes and skips empty parts, so u"\\A\\B" visits A then B, and an
    // empty path or u"\\" yields the root.
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string::npos)
            end = path.size();
        if (end > start) {
            Node child;
            if (!findChild(table, node, path.substr(start, end - start), child))
                return false;
            node = child;
        }
        start = end + 1;
    }
    // A node without a value still yields a non-null pointer, to a zero character, with length 0.
    value = node.valueLength ? static_cast<const void*>(table + node.valueOffset) : emptyText;
    valueLength = node.valueLength;
    return true;
}
