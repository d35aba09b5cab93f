// The Hap frame encoder: wraps DXT textures as one Hap frame, optionally Snappy-compressed in
// chunks. Used by the writer thread.
#pragma once
#include <cstddef>
#include <cstdint>

// Texture format codes.
constexpr uint32_t HapTextureFormat_RGB_DXT1 = 0x83F0;
constexpr uint32_t HapTextureFormat_RGBA_DXT5 = 0x83F3;
constexpr uint32_t HapTextureFormat_YCoCg_DXT5 = 0x01;
constexpr uint32_t HapTextureFormat_A_RGTC1 = 0x8DBB;

// Second-stage compressors.
constexpr uint32_t HapCompressorNone = 0;
constexpr uint32_t HapCompressorSnappy = 1;

// Result codes.
constexpr uint32_t HapResult_No_Error = 0;
constexpr uint32_t HapResult_Bad_Arguments = 1;
constexpr uint32_t HapResult_Buffer_Too_Small = 2;
constexpr uint32_t HapResult_Internal_Error = 4;

// A requested chunk count of 0 is taken as 1 everywhere.

// Upper bound of the bytes encodeHapFrame may need for these textures (1 for a count
// other than 1 or 2).
uint32_t maxHapEncodedLength(uint32_t textureCount, const uint32_t* lengths,
                             const uint32_t* textureFormats, const uint32_t* chunkCounts);

// Encodes one or two textures as a Hap frame into output. The frame is the bytesUsed bytes
// from output + frameOffset.
uint32_t encodeHapFrame(uint32_t textureCount, const void* const* textures, const uint32_t* lengths,
                        const uint32_t* textureFormats, const uint32_t* compressors,
                        const uint32_t* chunkCounts, void* output, uint32_t outputLength,
                        uint32_t* bytesUsed, uint32_t* frameOffset);

// One texture section at output. With a frameOffset place, plain data goes 16 bytes into the
// output (aligned stores) and the section starts at output + *frameOffset; without one, the
// section starts at output itself. The chunked form refuses a length that its equal chunks
// would not cover whole.
uint32_t encodeHapTexture(const void* texture, uint32_t length, uint32_t textureFormat,
                          uint32_t compressor, uint32_t chunkCount, void* output,
                          uint32_t outputLength, uint32_t* bytesUsed, uint32_t* frameOffset);

// Upper bound of one texture section; 64-bit because the bound of a texture near 4 GiB does
// not fit 32 bits.
uint64_t maxHapTextureLength(uint32_t length, uint32_t textureFormat, uint32_t compressor,
                             uint32_t chunkCount);

// The chunk count used: the request, capped, lowered until it divides the block count.
uint32_t hapChunkCount(uint32_t length, uint32_t textureFormat, uint32_t chunkCount);

// Section header of 4 bytes (24-bit length) or, for any other form, 8 bytes (32-bit length).
void writeHapSectionHeader(uint8_t* destination, uint32_t headerLength, uint32_t sectionLength,
                           uint8_t type);

// memcpy with stores that bypass the cache; source and destination must not overlap.
void streamingCopy(void* destination, const void* source, size_t length);
