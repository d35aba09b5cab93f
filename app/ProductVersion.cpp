// Reads ProductVersion from this executable through the version calls of platform/win,
// printing the error code of a call that fails.
#include "ProductVersion.h"

#include <iostream>
#include <vector>

#include "WinVersion.h"

namespace {

const std::string undefinedVersion = "undefined";

std::string reportFailure(const char* message) {
    const DWORD code = GetLastError();
    std::cout << message << code << std::endl;
    return undefinedVersion;
}

}  // namespace

std::string getProductVersion() {
    // One character more than offered to the call, so the path always ends in a zero.
    std::vector<WCHAR> path(261, 0);
    if (GetModuleFileNameW(nullptr, path.data(), 260) == 0) {
        return reportFailure("GetModuleFileName failed with error ");
    }

    DWORD unusedHandle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.data(), &unusedHandle);
    if (size == 0) {
        return reportFailure("GetFileVersionInfoSize failed with error ");
    }

    std::vector<unsigned char> info(size, 0);
    if (GetFileVersionInfoW(path.data(), 0, size, info.data()) == 0) {
        return reportFailure("GetFileVersionInfo failed with error ");
    }

    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), u"\\StringFileInfo\\080904b0\\ProductVersion", &value, &length) ||
        value == nullptr) {
        return undefinedVersion;
    }

    // The version is ASCII (digits and dots); anything else becomes '?'. The reported length
    // bounds the walk in case the value carries no terminating zero.
    std::string version;
    const WCHAR* characters = static_cast<const WCHAR*>(value);
    for (UINT i = 0; i < length && characters[i] != 0; ++i) {
        version += characters[i] < 0x80 ? static_cast<char>(characters[i]) : '?';
    }
    return version;
}
