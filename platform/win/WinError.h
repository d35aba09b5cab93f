// Windows stand-in: the error codes of the version calls and the ELF reader.
#pragma once
#include <cstdint>

// The Windows error codes that the stand-in calls report through GetLastError.
enum : uint32_t {
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_DATA = 13,
    ERROR_READ_FAULT = 30,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_INSUFFICIENT_BUFFER = 122,
    ERROR_BAD_EXE_FORMAT = 193,
    ERROR_RESOURCE_TYPE_NOT_FOUND = 1813,
};
