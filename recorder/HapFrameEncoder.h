#pragma once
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
