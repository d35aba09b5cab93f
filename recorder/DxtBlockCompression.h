// The SSE2 DXT1 and DXT5 block compressors, used by the frame compressor's worker.
#pragma once
#include <cstdint>

// S3TC block compression of 8-bit RGBA frames (rows packed, top row first in memory order).
// width and height are multiples of 4. Other sizes write only the whole blocks
// (width / 4 by height / 4); the columns and rows of a partial block are not encoded.
void compressDxt1(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height);
// outputPitch 0: block rows packed; otherwise the distance in bytes between block rows.
// A pitch shorter than one block row is taken as packed.
void compressDxt5(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height,
                  int32_t outputPitch);

// The index parts of one block. block holds the 16 pixels in pixel order (row by row),
// RGBA, and is 16-byte aligned. The cursor moves on by the bytes written.
// Colour part, 4 bytes; lowColor and highColor are the RGBA endpoints before quantisation.
void emitColorIndices(const uint8_t* block, uint8_t*& destination, const uint8_t* lowColor,
                      const uint8_t* highColor);
// Alpha part, 6 bytes.
void emitAlphaIndices(const uint8_t* block, uint8_t*& destination, uint8_t lowAlpha,
                      uint8_t highAlpha);
