// Windows stand-in: the version-resource calls and GetLastError. Used for the About box's product
// version (app/ProductVersion.cpp).
#pragma once
#include <cstdint>

// The Windows version-resource calls, over a version table that the build embeds in the
// executable (see vexal_embed_version in this folder's CMakeLists). Characters are UTF-16.
using DWORD = uint32_t;
using UINT = unsigned int;
using BOOL = int;
using WCHAR = char16_t;

// Path of the running executable (/proc/self/exe); 0 on failure.
DWORD GetModuleFileNameW(void* module, WCHAR* fileName, DWORD size);
// Size of the version information of that file; 0 when it has none.
DWORD GetFileVersionInfoSizeW(const WCHAR* fileName, DWORD* handle);
BOOL GetFileVersionInfoW(const WCHAR* fileName, DWORD handle, DWORD length, void* data);
// subBlock such as u"\\StringFileInfo\\080904b0\\ProductVersion"; *buffer points into block,
// *length counts characters.
BOOL VerQueryValueW(const void* block, const WCHAR* subBlock, void** buffer, UINT* length);
// The error code of the last failed call of this thread.
DWORD GetLastError();
