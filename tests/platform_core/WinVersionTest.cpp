// The Windows version calls on this test program's own embedded table, on executables without
// one, on damaged files and malformed tables; UTF-16 round trips of file names.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "TestHelpers.h"
#include "Utf16.h"
#include "VersionTable.h"
#include "WinError.h"
#include "WinVersion.h"

namespace {

// The entry every query test looks up: the product version string in the language block named by
// that key.
const char16_t* productVersionPath = u"\\StringFileInfo\\080904b0\\ProductVersion";

// The string is built from the returned length, so it does not depend on where a terminating zero
// lies.
std::u16string ownPath() {
    WCHAR path[261] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, 260);
    return std::u16string(path, length);
}

// Whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The value at a path of a table, as text, or "<none>" when the query fails.
std::u16string query(const void* table, const char16_t* path) {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(table, path, &value, &length))
        return u"<none>";
    // Reads up to the first zero character from the returned pointer; the length output is not
    // used here.
    return std::u16string(static_cast<const char16_t*>(value));
}

// sizeError holds GetLastError from the size call only when the size is zero; otherwise it stays
// 0.
struct VersionInfo {
    DWORD size = 0, sizeError = 0;
    std::vector<uint8_t> data;
};

// Asks for the size first, then reads exactly that many bytes; a failed read leaves data empty, so
// a test can tell a size failure from a read failure.
VersionInfo readVersionInfo(const std::u16string& path) {
    VersionInfo info;
    DWORD handle = 99;
    info.size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    // GetLastError is read at once, before any other call can change it.
    info.sizeError = info.size ? 0 : GetLastError();
    if (info.size) {
        info.data.assign(info.size, 0);
        if (!GetFileVersionInfoW(path.c_str(), 0, info.size, info.data.data()))
            info.data.clear();
    }
    return info;
}

// Offset of the first occurrence of needle, or npos; used to find a serialized table inside the
// executable and a key inside a table.
size_t find(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
    auto at = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    return at == haystack.end() ? std::string::npos : static_cast<size_t>(at - haystack.begin());
}

}  // namespace

// The module path must equal the target of /proc/self/exe.
TEST(WinVersion, ModuleFileNameIsTheRunningExecutable) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(utf16ToUtf8(ownPath()), self);

    // The slots start non-zero so the test sees what the call writes: with room for 5 it returns
    // 5, sets ERROR_INSUFFICIENT_BUFFER and leaves 4 characters and a terminating zero.
    WCHAR small[5] = {1, 1, 1, 1, 1};
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::u16string(small), utf8ToUtf16(self.substr(0, 4)));
}

TEST(WinVersion, EmbeddedTableReadsBackExactly) {
    const VersionInfo info = readVersionInfo(ownPath());
    ASSERT_GT(info.size, 0u);
    ASSERT_FALSE(info.data.empty());
    EXPECT_EQ(query(info.data.data(), productVersionPath), u"4.3.2.1");
    EXPECT_EQ(query(info.data.data(), u"\\StringFileInfo\\080904b0\\FileDescription"), u"Test Description");
    // Keys match without regard to case, the language key included.
    EXPECT_EQ(query(info.data.data(), u"\\stringfileinfo\\080904B0\\productname"), u"Vexal Preview");

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data.data(), productVersionPath, &value, &length));
    EXPECT_EQ(length, 8u);   // characters, the terminating zero included
    // A missing entry fails the query and sets ERROR_RESOURCE_TYPE_NOT_FOUND.
    EXPECT_EQ(query(info.data.data(), u"\\StringFileInfo\\080904b0\\CompanyName"), u"<none>");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));

    // One byte short of the reported size must be refused rather than cut.
    std::vector<uint8_t> tooSmall(info.size - 1);
    EXPECT_FALSE(GetFileVersionInfoW(ownPath().c_str(), 0, tooSmall.size(), tooSmall.data()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

// Three tables lack the entry in different ways: strings under another language key, the first
// string erased, which the test expects to be ProductVersion, or no children at all.
TEST(WinVersion, QueriesFailOnTablesWithoutTheEntry) {
    VersionNode otherLanguage = makeVersionTable(u"1.0.0.0", u"d", u"n");
    otherLanguage.children[0].children[0].key = u"040904b0";
    VersionNode noProductVersion = makeVersionTable(u"1.0.0.0", u"d", u"n");
    auto& strings = noProductVersion.children[0].children[0].children;
    strings.erase(strings.begin());
    const VersionNode noStrings{u"VS_VERSION_INFO", u"", false, {}};

    for (const VersionNode& table : {otherLanguage, noProductVersion, noStrings}) {
        const std::vector<uint8_t> bytes = serializeVersionTable(table);
        EXPECT_EQ(query(bytes.data(), productVersionPath), u"<none>");
    }
    // A table built the same way without damage must answer, so the failures above come from the
    // changes and not the helpers.
    const std::vector<uint8_t> good = serializeVersionTable(makeVersionTable(u"10.20.30.40", u"d", u"n"));
    EXPECT_EQ(query(good.data(), productVersionPath), u"10.20.30.40");
}

// Each file gives size 0 with its own error: an executable without a table, text that is no
// executable, and a path that does not exist; a read into a buffer must fail as well.
TEST(WinVersion, FilesWithoutATableGiveSizeZero) {
    TemporaryFolder folder;
    writeBytes(folder / "text.exe", {'n', 'o', 't', ' ', 'e', 'l', 'f'});
    struct Case {
        std::string path;
        DWORD error;
    };
    const Case cases[] = {
        {UNVERSIONED_EXECUTABLE, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {folder / "text.exe", ERROR_BAD_EXE_FORMAT},
        {folder / "missing.exe", ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        const VersionInfo info = readVersionInfo(utf8ToUtf16(c.path));
        EXPECT_EQ(info.size, 0u) << c.path;
        EXPECT_EQ(info.sizeError, c.error) << c.path;
        std::vector<uint8_t> data(64);
        EXPECT_FALSE(GetFileVersionInfoW(utf8ToUtf16(c.path).c_str(), 0, data.size(), data.data())) << c.path;
    }
}

// Copies of this executable with one part damaged: each must be refused, never crash.
TEST(WinVersion, DamagedExecutablesAreRefused) {
    TemporaryFolder folder;
    // The serialized table must appear in the executable verbatim, so its offset can be damaged
    // directly.
    const std::vector<uint8_t> original = readBytes(utf16ToUtf8(ownPath()));
    const std::vector<uint8_t> table = serializeVersionTable(makeVersionTable(u"4.3.2.1", u"Test Description", u"Vexal Preview"));
    const size_t tableAt = find(original, table);
    ASSERT_NE(tableAt, std::string::npos);
    uint64_t sectionHeaders;
    // The 8-byte section header offset of the ELF64 header, used to cut a copy inside the section
    // headers.
    std::memcpy(&sectionHeaders, original.data() + 0x28, 8);   // e_shoff

    // The table's first two bytes are its 16-bit length: 0xffff reaches past its section, and 4 is
    // shorter than a node header.
    const std::pair<const char*, std::function<void(std::vector<uint8_t>&)>> damages[] = {
        {"cut after the ELF header", [](std::vector<uint8_t>& b) { b.resize(64); }},
        {"cut inside the section headers", [&](std::vector<uint8_t>& b) { b.resize(sectionHeaders + 100); }},
        {"section headers past the end", [](std::vector<uint8_t>& b) { std::memset(b.data() + 0x28, 0x7f, 8); }},
        {"table longer than its section", [&](std::vector<uint8_t>& b) { b[tableAt] = 0xff, b[tableAt + 1] = 0xff; }},
        {"table shorter than a node", [&](std::vector<uint8_t>& b) { b[tableAt] = 4, b[tableAt + 1] = 0; }},
    };
    for (const auto& [name, damage] : damages) {
        // Each damage starts from a fresh copy and overwrites the same file, so one never carries
        // into the next.
        std::vector<uint8_t> bytes = original;
        damage(bytes);
        const std::string path = folder / "damaged";
        writeBytes(path, bytes);
        const VersionInfo info = readVersionInfo(utf8ToUtf16(path));
        EXPECT_EQ(info.size, 0u) << name;
        // Refusal means size 0 with some error set; which error is not fixed.
        EXPECT_NE(info.sizeError, 0u) << name;
    }
}

TEST(WinVersion, MalformedNodesInsideATableAreNotFollowed) {
    std::vector<uint8_t> table = serializeVersionTable(makeVersionTable(u"1.2.3.4", u"d", u"n"));
    // Key bytes as stored: each character's low byte, then a zero, which holds for this ASCII key.
    const std::vector<uint8_t> versionKey = [] {
        std::vector<uint8_t> key;
        for (char16_t c : std::u16string(u"ProductVersion"))
            key.push_back(static_cast<uint8_t>(c)), key.push_back(0);
        return key;
    }();
    const size_t keyAt = find(table, versionKey);
    ASSERT_NE(keyAt, std::string::npos);
    // Three 16-bit fields (node length, value length, type) come before the key, so the node
    // starts 6 bytes earlier.
    const size_t nodeAt = keyAt - 6;

    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"value length past the node", [&](std::vector<uint8_t>& t) { t[nodeAt + 2] = 200; }},
        {"node length past its parent", [&](std::vector<uint8_t>& t) { t[nodeAt] = 0xf0, t[nodeAt + 1] = 0x0f; }},
        {"value without its terminating zero", [&](std::vector<uint8_t>& t) { t[nodeAt + 2] = 3; }},
        {"zero node length", [&](std::vector<uint8_t>& t) { t[nodeAt] = 0, t[nodeAt + 1] = 0; }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> damaged = table;
        c.damage(damaged);
        EXPECT_EQ(query(damaged.data(), productVersionPath), u"<none>") << c.name;
    }
}

// Each name must come back byte for byte, the third too, though its bytes are not valid UTF-8.
TEST(WinVersion, Utf16RoundTripKeepsAnyFileName) {
    const std::string names[] = {"/opt/vexal/bin/vexal-preview", "/tmp/caf\xc3\xa9/\xf0\x9f\x8e\xa5", "/tmp/\xff\xfe-latin1-\xe9"};
    for (const std::string& name : names)
        EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(name)), name);
    // A two-byte sequence becomes one UTF-16 unit, and a four-byte sequence becomes a surrogate
    // pair.
    EXPECT_EQ(utf8ToUtf16("caf\xc3\xa9"), u"caf\u00e9");
    EXPECT_EQ(utf8ToUtf16("\xf0\x9f\x8e\xa5"), u"\U0001F3A5");
}
