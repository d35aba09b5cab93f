// Reading one named section of an ELF file. Used by WinVersion.cpp to find the embedded version
// table.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Reads the contents of a named section from a 64-bit little-endian ELF file on disk.
// Every offset and size in the file is checked against the file's length. On failure
// returns false with a Windows error code (see WinError.h).
bool readElfSection(const std::string& path, const std::string& sectionName, std::vector<uint8_t>& contents,
                    uint32_t& error);
