#pragma once
#include <cstdint>

// S3TC block compression of 8-bit RGBA frames (rows packed, top row first in memory order).
// width and height are multiples of 4.
void compressDxt1(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height);
// outputPitch 0: block rows packed; otherwise the distance in bytes between block rows.
void compressDxt5(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height,
                  int32_t outputPitch);
