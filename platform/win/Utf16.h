// UTF-8 <-> UTF-16 conversion. Used by the version calls (WinVersion.cpp) and the table generator.
#pragma once
#include <string>

// UTF-8 <-> UTF-16 for file names. Bytes that are not UTF-8 map to the lone surrogates
// U+DC80..U+DCFF and back, so any Linux file name survives the round trip.
std::u16string utf8ToUtf16(const std::string& text);
std::string utf16ToUtf8(const std::u16string& text);
