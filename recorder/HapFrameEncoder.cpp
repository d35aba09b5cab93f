// The Hap frame encoder's section headers, chunking and Snappy stage (writer thread).
#include "HapFrameEncoder.h"

#include <emmintrin.h>
#include <snappy-c.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cstring>

namespace {

// The decode-instructions section is always written with a 4-byte header (see encodeChunked), so
// this cap bounds its 5c + 8 contents: 5 × 3355431 + 8 = 16777163, just under the 16777215 that a
// 24-bit length holds.
constexpr uint32_t maxChunkCount = 3355431;  // keeps 5c + 8 within a short header
// The largest length the 24 bits of a 4-byte section header hold; longer sections take the 8-byte
// form.
constexpr uint64_t shortHeaderLimit = 0xFFFFFF;

// A texture section's type byte puts the compressor code in its high nibble and the format nibble
// in its low one: plain DXT1 is 0xAB, chunked DXT1 0xCB.
constexpr uint8_t sectionDecodeInstructions = 0x01;
constexpr uint8_t sectionCompressorTable = 0x02;
constexpr uint8_t sectionChunkSizeTable = 0x03;
constexpr uint8_t sectionMultipleTextures = 0x0D;
constexpr uint8_t compressorCodeNone = 0x0A;
constexpr uint8_t compressorCodeSnappy = 0x0B;
constexpr uint8_t compressorCodeComplex = 0x0C;

// blockSize is the bytes of one compressed block, used only to count blocks when a chunk count is
// chosen.
struct TextureFormat {
    uint8_t nibble;  // 0: not a Hap texture format
    uint32_t blockSize;
};

// Unknown codes give {0, 0}: encodeHapTexture rejects them by the zero nibble, and hapChunkCount
// then sees no blocks.
TextureFormat textureFormat(uint32_t code) {
    switch (code) {
        case HapTextureFormat_RGB_DXT1: return {0xB, 8};
        case HapTextureFormat_RGBA_DXT5: return {0xE, 16};
        case HapTextureFormat_YCoCg_DXT5: return {0xF, 16};
        case HapTextureFormat_A_RGTC1: return {0x1, 8};
        default: return {0, 0};
    }
}

// Turns a request of 0 into 1, so the chunk loop and the divisions by the chunk count never divide
// by zero.
uint32_t effectiveRequest(uint32_t chunkCount) {
    return std::max<uint32_t>(chunkCount, 1);
}

void writeLittleEndian32(uint8_t* destination, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        destination[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Picks the form from the largest length the section could reach, so header space can be reserved
// before the contents are known.
uint32_t headerFormFor(uint64_t worstSectionLength) {
    return worstSectionLength <= shortHeaderLimit ? 4 : 8;
}

// outputLength is not checked here; encodeHapTexture has already held it to maxHapTextureLength.
// Example: a 1,000,000-byte texture takes a 4-byte header, so with frameOffset the section starts
// at 12 and its data at 16, bytesUsed is 1,000,004 and *frameOffset 12; an 8-byte header starts at
// 8.
uint32_t encodePlain(const uint8_t* texture, uint32_t length, uint8_t nibble, uint8_t* output,
                     uint32_t* bytesUsed, uint32_t* frameOffset) {
    const uint32_t headerLength = headerFormFor(length);
    // The data starts 16 bytes in so that its streaming stores are aligned.
    const uint32_t offset = frameOffset ? 16 - headerLength : 0;
    streamingCopy(output + offset + headerLength, texture, length);
    writeHapSectionHeader(output + offset, headerLength, length,
                          static_cast<uint8_t>(compressorCodeNone << 4 | nibble));
    *bytesUsed = headerLength + length;
    if (frameOffset) {
        *frameOffset = offset;
    }
    return HapResult_No_Error;
}

// Layout: outer header, then a decode-instructions section holding the compressor table (a code
// byte per chunk) and the size table (a 32-bit length per chunk), each behind a 4-byte header,
// then the chunk data. That is 5c + 12 table bytes; with 4 chunks, 32, and an instructions length
// of 28.
uint32_t encodeChunked(const uint8_t* texture, uint32_t length, uint8_t nibble, uint32_t chunks,
                       uint8_t* output, uint32_t outputLength, uint32_t* bytesUsed,
                       uint32_t* frameOffset) {
    const uint32_t tablesLength = 5 * chunks + 12;
    // Sized from the uncompressed length: no chunk is stored larger than its input, so the final
    // section length never needs a longer header than this.
    const uint32_t headerLength = headerFormFor(static_cast<uint64_t>(length) + tablesLength);

    uint8_t* instructions = output + headerLength;
    writeHapSectionHeader(instructions, 4, 5 * chunks + 8, sectionDecodeInstructions);
    uint8_t* compressorTable = instructions + 4;
    writeHapSectionHeader(compressorTable, 4, chunks, sectionCompressorTable);
    uint8_t* sizeTable = compressorTable + 4 + chunks;
    writeHapSectionHeader(sizeTable, 4, 4 * chunks, sectionChunkSizeTable);

    // Exact, since encodeHapTexture refuses a length the chunk count does not divide.
    const uint32_t chunkSize = length / chunks;
    uint8_t* position = sizeTable + 4 + 4 * chunks;
    // Cannot underflow, because the caller's bound reserves 5c + 20 bytes beyond the chunk bounds.
    // Each chunk is offered all the space left, which holds its Snappy worst case.
    size_t space = outputLength - headerLength - tablesLength;
    uint32_t storedTotal = 0;
    for (uint32_t i = 0; i < chunks; ++i) {
        const uint8_t* input = texture + static_cast<size_t>(i) * chunkSize;
        size_t stored = space;
        if (snappy_compress(reinterpret_cast<const char*>(input), chunkSize,
                            reinterpret_cast<char*>(position), &stored) != SNAPPY_OK) {
            return HapResult_Internal_Error;
        }
        uint8_t code = compressorCodeSnappy;
        // A chunk Snappy does not shrink is overwritten with its raw bytes and marked
        // uncompressed, so storedTotal stays at most length and fits 32 bits.
        if (stored >= chunkSize) {
            streamingCopy(position, input, chunkSize);
            stored = chunkSize;
            code = compressorCodeNone;
        }
        compressorTable[4 + i] = code;
        writeLittleEndian32(sizeTable + 4 + 4 * i, static_cast<uint32_t>(stored));
        position += stored;
        space -= stored;
        storedTotal += static_cast<uint32_t>(stored);
    }

    const uint32_t sectionLength = tablesLength + storedTotal;
    // Written last, once the stored total is known.
    writeHapSectionHeader(output, headerLength, sectionLength,
                          static_cast<uint8_t>(compressorCodeComplex << 4 | nibble));
    *bytesUsed = headerLength + sectionLength;
    if (frameOffset) {
        *frameOffset = 0;
    }
    return HapResult_No_Error;
}

}  // namespace

// Stops at 1 at worst. With no blocks (an unknown format or a length under one block), 0 % chunks
// is 0 and the capped request is kept. Example: 1920x1080 DXT1 has 129600 blocks; a request of 7
// drops to 6, which divides it.
uint32_t hapChunkCount(uint32_t length, uint32_t textureFormatCode, uint32_t chunkCount) {
    uint32_t chunks = std::min(effectiveRequest(chunkCount), maxChunkCount);
    const uint32_t blockSize = textureFormat(textureFormatCode).blockSize;
    const uint32_t blocks = blockSize ? length / blockSize : 0;
    while (blocks % chunks != 0) {
        --chunks;
    }
    return chunks;
}

uint64_t maxHapTextureLength(uint32_t length, uint32_t textureFormatCode, uint32_t compressor,
                             uint32_t chunkCount) {
    const uint64_t chunks = hapChunkCount(length, textureFormatCode, chunkCount);
    // 5c + 12 table bytes plus 8 for the longest outer header; the same 20 also covers plain data
    // placed 16 bytes in, which needs at most length + 16.
    const uint64_t tables = 5 * chunks + 20;
    if (compressor == HapCompressorSnappy) {
        return chunks * snappy_max_compressed_length(length / chunks) + tables;
    }
    return length + tables;
}

uint32_t maxHapEncodedLength(uint32_t textureCount, const uint32_t* lengths,
                             const uint32_t* textureFormats, const uint32_t* chunkCounts) {
    if (textureCount != 1 && textureCount != 2) {
        return 1;
    }
    // On top of texture bounds that include their own headers, this leaves room for the outer
    // header of at most 8 bytes that a two-texture frame adds.
    uint32_t bound = 24;
    // The Snappy bound, whatever the compressor; it covers the plain form too.
    for (uint32_t i = 0; i < textureCount; ++i) {
        bound += static_cast<uint32_t>(
            maxHapTextureLength(lengths[i], textureFormats[i], HapCompressorSnappy, chunkCounts[i]));
    }
    return bound;
}

// The caller must pick 4 only for lengths up to 0xFFFFFF; a larger one would lose its high byte.
// The three zero bytes mark the 8-byte form.
void writeHapSectionHeader(uint8_t* destination, uint32_t headerLength, uint32_t sectionLength,
                           uint8_t type) {
    if (headerLength == 4) {
        destination[0] = static_cast<uint8_t>(sectionLength);
        destination[1] = static_cast<uint8_t>(sectionLength >> 8);
        destination[2] = static_cast<uint8_t>(sectionLength >> 16);
        destination[3] = type;
    } else {
        destination[0] = 0;
        destination[1] = 0;
        destination[2] = 0;
        destination[3] = type;
        writeLittleEndian32(destination + 4, sectionLength);
    }
}

// Checks run in order: arguments and format, chunk divisibility for Snappy, then the output size
// against the bound for the chosen compressor, so the plain form asks for less. bytesUsed is
// required; frameOffset is optional.
uint32_t encodeHapTexture(const void* texture, uint32_t length, uint32_t textureFormatCode,
                          uint32_t compressor, uint32_t chunkCount, void* output,
                          uint32_t outputLength, uint32_t* bytesUsed, uint32_t* frameOffset) {
    const TextureFormat format = textureFormat(textureFormatCode);
    if (!texture || length == 0 || format.nibble == 0 || compressor > HapCompressorSnappy ||
        !output || !bytesUsed) {
        return HapResult_Bad_Arguments;
    }
    const uint32_t chunks = hapChunkCount(length, textureFormatCode, chunkCount);
    if (compressor == HapCompressorSnappy && length % chunks != 0) {
        return HapResult_Bad_Arguments;  // equal chunks would leave the tail out
    }
    if (outputLength < maxHapTextureLength(length, textureFormatCode, compressor, chunkCount)) {
        return HapResult_Buffer_Too_Small;
    }
    const auto* data = static_cast<const uint8_t*>(texture);
    auto* destination = static_cast<uint8_t*>(output);
    if (compressor == HapCompressorNone) {
        return encodePlain(data, length, format.nibble, destination, bytesUsed, frameOffset);
    }
    return encodeChunked(data, length, format.nibble, chunks, destination, outputLength, bytesUsed,
                         frameOffset);
}

// One texture is encoded as a bare section with its frameOffset; two become sections inside a
// multiple-textures section, each written without a frameOffset so its data follows its header
// directly.
uint32_t encodeHapFrame(uint32_t textureCount, const void* const* textures, const uint32_t* lengths,
                        const uint32_t* textureFormats, const uint32_t* compressors,
                        const uint32_t* chunkCounts, void* output, uint32_t outputLength,
                        uint32_t* bytesUsed, uint32_t* frameOffset) {
    if ((textureCount != 1 && textureCount != 2) || !textures || !lengths || !textureFormats ||
        !compressors || !chunkCounts || !output || !bytesUsed || outputLength == 0) {
        return HapResult_Bad_Arguments;
    }
    if (textureCount == 1) {
        return encodeHapTexture(textures[0], lengths[0], textureFormats[0], compressors[0],
                                chunkCounts[0], output, outputLength, bytesUsed, frameOffset);
    }

    auto isSecondTextureFormat = [](uint32_t code) {
        return code == HapTextureFormat_YCoCg_DXT5 || code == HapTextureFormat_A_RGTC1;
    };
    // A pair is accepted only when at least one of its formats is YCoCg DXT5 or RGTC1.
    if (!isSecondTextureFormat(textureFormats[0]) && !isSecondTextureFormat(textureFormats[1])) {
        return HapResult_Bad_Arguments;
    }
    // Worst case of both sections, their own short headers included.
    uint64_t worstContents = 0;
    // Uses the requested chunk count, never below the one used. Each inner section is counted with
    // a 4-byte header: one needing the 8-byte form is already over the 24-bit limit alone, so the
    // outer header is long either way.
    for (uint32_t i = 0; i < 2; ++i) {
        worstContents +=
            static_cast<uint64_t>(lengths[i]) + 5ull * effectiveRequest(chunkCounts[i]) + 16;
    }
    const uint32_t headerLength = headerFormFor(worstContents);

    auto* buffer = static_cast<uint8_t*>(output);
    uint32_t used = 0;
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t start = headerLength + used;
        // Once the sections fill the output, left is 0 and encodeHapTexture returns
        // Buffer_Too_Small rather than writing past it.
        const uint32_t left = outputLength > start ? outputLength - start : 0;
        uint32_t sectionLength = 0;
        const uint32_t result =
            encodeHapTexture(textures[i], lengths[i], textureFormats[i], compressors[i],
                             chunkCounts[i], buffer + start, left, &sectionLength, nullptr);
        if (result != HapResult_No_Error) {
            return result;
        }
        used += sectionLength;
    }
    // Written last, once both sections' lengths are known.
    writeHapSectionHeader(buffer, headerLength, used, sectionMultipleTextures);
    *bytesUsed = headerLength + used;
    if (frameOffset) {
        *frameOffset = 0;
    }
    return HapResult_No_Error;
}

void streamingCopy(void* destination, const void* source, size_t length) {
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    // Ordinary copy up to the first 16-byte boundary of the destination.
    const size_t head =
        std::min(length, (16 - (reinterpret_cast<uintptr_t>(out) & 15)) & size_t{15});
    // head is the bytes up to the destination's next 16-byte boundary, 0 when already aligned: an
    // address ending in 9 gives 7. Capped at length, so a short copy is done here whole.
    std::memcpy(out, in, head);
    out += head;
    in += head;
    length -= head;
    // Unaligned loads and aligned non-temporal stores, 128 bytes at a time, prefetching the source
    // 256 and 320 bytes ahead.
    while (length >= 128) {
        _mm_prefetch(reinterpret_cast<const char*>(in) + 256, _MM_HINT_NTA);
        _mm_prefetch(reinterpret_cast<const char*>(in) + 320, _MM_HINT_NTA);
        __m128i parts[8];
        for (int i = 0; i < 8; ++i) {
            parts[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in) + i);
        }
        for (int i = 0; i < 8; ++i) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(out) + i, parts[i]);
        }
        out += 128;
        in += 128;
        length -= 128;
    }
    std::memcpy(out, in, length);
    // Orders the weakly ordered streaming stores before any store after the call.
    _mm_sfence();
}
