// The version calls over the table that the build embeds in the executable's ELF section
// ".vexal_version"; the last error is kept per thread.
#include "WinVersion.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ElfSection.h"
#include "Utf16.h"
#include "VersionTable.h"
#include "WinError.h"

namespace {

constexpr const char* versionSectionName = ".vexal_version";

thread_local DWORD lastError = 0;

template <class Result>
Result fail(DWORD code, Result result) {
    lastError = code;
    return result;
}

std::u16string fromWide(const WCHAR* text) {
    std::u16string out;
    if (text)
        while (*text)
            out += *text++;
    return out;
}

// The version table of the file, checked so that its own length fits what was read.
bool readVersionTable(const WCHAR* fileName, std::vector<uint8_t>& table) {
    if (!fileName || !*fileName)
        return fail(ERROR_INVALID_PARAMETER, false);
    uint32_t error = 0;
    if (!readElfSection(utf16ToUtf8(fromWide(fileName)), versionSectionName, table, error))
        return fail(error, false);
    if (versionTableLength(table.data(), table.size()) == 0)
        return fail(ERROR_INVALID_DATA, false);
    return true;
}

}  // namespace

DWORD GetModuleFileNameW(void* module, WCHAR* fileName, DWORD size) {
    if (module)
        return fail(ERROR_INVALID_PARAMETER, DWORD(0));
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<size_t>(length) >= path.size())
        return fail(ERROR_FILE_NOT_FOUND, DWORD(0));
    path.resize(static_cast<size_t>(length));
    const std::u16string wide = utf8ToUtf16(path);
    if (!fileName || size == 0)
        return fail(ERROR_INSUFFICIENT_BUFFER, DWORD(0));
    // Like Windows: a path that does not fit is cut, terminated, and reported with the full size.
    const size_t copied = std::min<size_t>(wide.size(), size - 1);
    std::copy_n(wide.data(), copied, fileName);
    fileName[copied] = 0;
    if (copied < wide.size())
        return fail(ERROR_INSUFFICIENT_BUFFER, size);
    return static_cast<DWORD>(copied);
}

DWORD GetFileVersionInfoSizeW(const WCHAR* fileName, DWORD* handle) {
    if (handle)
        *handle = 0;
    std::vector<uint8_t> table;
    if (!readVersionTable(fileName, table))
        return 0;
    return static_cast<DWORD>(table.size());
}

BOOL GetFileVersionInfoW(const WCHAR* fileName, DWORD, DWORD length, void* data) {
    if (!data)
        return fail(ERROR_INVALID_PARAMETER, 0);
    std::vector<uint8_t> table;
    if (!readVersionTable(fileName, table))
        return 0;
    // Queries trust the table's own length, so all of it must be there.
    if (length < versionTableLength(table.data(), table.size()))
        return fail(ERROR_INSUFFICIENT_BUFFER, 0);
    std::memcpy(data, table.data(), std::min<size_t>(length, table.size()));
    return 1;
}

BOOL VerQueryValueW(const void* block, const WCHAR* subBlock, void** buffer, UINT* length) {
    if (!block || !subBlock || !buffer || !length)
        return fail(ERROR_INVALID_PARAMETER, 0);
    const void* value = nullptr;
    unsigned valueLength = 0;
    if (!findVersionValue(static_cast<const uint8_t*>(block), fromWide(subBlock), value, valueLength))
        return fail(ERROR_RESOURCE_TYPE_NOT_FOUND, 0);
    *buffer = const_cast<void*>(value);
    *length = valueLength;
    return 1;
}

DWORD GetLastError() { return lastError; }
