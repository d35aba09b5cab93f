// The Hap frame encoder: headers, chunks, Snappy and the buffer bounds, read back byte by byte.
#include <gtest/gtest.h>
#include <snappy-c.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "HapFrameEncoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// DXT1 takes 8 bytes per 4 x 4 block, half a byte a pixel: 1036800 bytes and 129600 blocks for a
// 1920 x 1080 frame.
constexpr uint32_t dxt1FrameLength = 1920 * 1080 / 2;

// Reads 1 to 4 bytes, least significant first.
uint32_t readLittleEndian(const uint8_t* p, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= static_cast<uint32_t>(p[i]) << (8 * i);
    }
    return value;
}

// A reader of Hap frames written from the frame layout, independent of the encoder.
struct Section {
    uint8_t type = 0;
    // 4 for the short header, 8 for the long one.
    uint32_t headerLength = 0;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
};

// A header is a 3-byte little-endian length and a type byte; a length of 0 means the real length
// follows in 4 more bytes. Length 0xABCDEF with type 0x0D is the bytes EF CD AB 0D. Problems are
// recorded as test failures, and a section whose header and data pass available is reported as
// overrunning.
Section readSection(const uint8_t* p, size_t available) {
    Section s;
    EXPECT_GE(available, 4u);
    s.type = p[3];
    s.length = readLittleEndian(p, 3);
    s.headerLength = 4;
    if (s.length == 0) {
        EXPECT_GE(available, 8u);
        s.length = readLittleEndian(p + 4, 4);
        s.headerLength = 8;
    }
    s.data = p + s.headerLength;
    EXPECT_LE(s.headerLength + static_cast<size_t>(s.length), available) << "section overruns";
    return s;
}

struct Chunk {
    uint8_t compressor;
    uint32_t storedLength;
};

// Decode instructions are a type 0x01 section holding a compressor table, type 0x02 with one byte
// per chunk, then a size table, type 0x03 with a 4-byte stored length per chunk. The chunks follow
// the instructions, and chunkData is set to the first of them.
std::vector<Chunk> readDecodeInstructions(const Section& texture, const uint8_t** chunkData) {
    const Section instructions = readSection(texture.data, texture.length);
    EXPECT_EQ(instructions.type, 0x01);
    EXPECT_EQ(instructions.headerLength, 4u);
    const Section compressors = readSection(instructions.data, instructions.length);
    // The size table starts right after the compressor table; the 4 subtracted is the compressor
    // table's own header.
    const Section sizes = readSection(compressors.data + compressors.length,
                                      instructions.length - 4 - compressors.length);
    EXPECT_EQ(compressors.type, 0x02);
    EXPECT_EQ(sizes.type, 0x03);
    EXPECT_EQ(sizes.length, 4 * compressors.length);
    // The 8 covers the 4-byte headers of the two tables.
    EXPECT_EQ(instructions.length, 8 + compressors.length + sizes.length);
    std::vector<Chunk> chunks;
    for (uint32_t i = 0; i < compressors.length; ++i) {
        chunks.push_back({compressors.data[i], readLittleEndian(sizes.data + 4 * i, 4)});
    }
    *chunkData = instructions.data + instructions.length;
    return chunks;
}

// Recovers the texture of a texture section: stored plainly or in chunks.
Bytes readTexture(const Section& texture) {
    // The type's high nibble tells the storage: 0xA is the texture as it is, 0xC is chunks behind
    // decode instructions.
    const uint8_t compressor = texture.type >> 4;
    if (compressor == 0xA) {
        return Bytes(texture.data, texture.data + texture.length);
    }
    EXPECT_EQ(compressor, 0xC);
    const uint8_t* chunk = nullptr;
    const std::vector<Chunk> chunks = readDecodeInstructions(texture, &chunk);
    const uint8_t* end = texture.data + texture.length;
    Bytes out;
    for (const Chunk& c : chunks) {
        EXPECT_LE(chunk + c.storedLength, end);
        // Chunk compressor 0x0A is stored raw; 0x0B is Snappy, decompressed onto the end of out.
        if (c.compressor == 0x0A) {
            out.insert(out.end(), chunk, chunk + c.storedLength);
        } else {
            EXPECT_EQ(c.compressor, 0x0B);
            const char* in = reinterpret_cast<const char*>(chunk);
            size_t length = 0;
            EXPECT_EQ(snappy_uncompressed_length(in, c.storedLength, &length), SNAPPY_OK);
            const size_t at = out.size();
            out.resize(at + length);
            EXPECT_EQ(
                snappy_uncompress(in, c.storedLength, reinterpret_cast<char*>(&out[at]), &length),
                SNAPPY_OK);
        }
        chunk += c.storedLength;
    }
    // The chunks must fill the section exactly, with nothing left over.
    EXPECT_EQ(chunk, end) << "chunks do not fill the section";
    return out;
}

Bytes randomBytes(size_t length, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(length);
    for (auto& b : out) {
        b = static_cast<uint8_t>(random());
    }
    return out;
}

// Repetitive texture that Snappy shrinks.
Bytes patternBytes(size_t length) {
    // Each 64-byte run holds one of seven values, with 0x80 added on every eighth byte, so the
    // bytes repeat and Snappy shrinks them.
    Bytes out(length);
    for (size_t i = 0; i < length; ++i) {
        out[i] = static_cast<uint8_t>((i / 64) % 7 + (i % 8 == 0 ? 0x80 : 0));
    }
    return out;
}

// A 16-byte-aligned output buffer, as the writer allocates it.
struct Output {
    // aligned_alloc takes a size that is a multiple of the alignment, so the size is rounded up to
    // 16; only the usable length is filled with 0xEE, the mark that shows which bytes the encoder
    // wrote.
    explicit Output(size_t length)
        : length(static_cast<uint32_t>(length)),
          storage(static_cast<uint8_t*>(std::aligned_alloc(16, (length + 15) / 16 * 16)),
                  &std::free) {
        std::fill_n(storage.get(), length, 0xEE);
    }
    uint8_t* data() {
        return storage.get();
    }
    // The usable length, which roundTrip passes as the output length.
    uint32_t length;
    std::unique_ptr<uint8_t, decltype(&std::free)> storage;
};

struct Encoded {
    uint32_t result;
    uint32_t bytesUsed;
    uint32_t frameOffset;
};

Encoded encodeOne(const Bytes& texture, uint32_t format, uint32_t compressor, uint32_t chunks,
                  Output& output, uint32_t outputLength) {
    const void* textures[] = {texture.data()};
    const uint32_t lengths[] = {static_cast<uint32_t>(texture.size())};
    // Sentinel values that stay unchanged when the encoder writes no result.
    Encoded e{99, 0xDEAD, 0xBEEF};
    e.result = encodeHapFrame(1, textures, lengths, &format, &compressor, &chunks, output.data(),
                              outputLength, &e.bytesUsed, &e.frameOffset);
    return e;
}

// The encoder's own bound for a one-texture frame, used to size the output buffers.
uint32_t frameBound(const Bytes& texture, uint32_t format, uint32_t chunks) {
    const uint32_t length = static_cast<uint32_t>(texture.size());
    return maxHapEncodedLength(1, &length, &format, &chunks);
}

// Encodes one texture into a buffer of the frame bound and reads it back.
struct RoundTrip {
    Encoded encoded;
    Section section;
    Bytes recovered;
};

RoundTrip roundTrip(const Bytes& texture, uint32_t format, uint32_t compressor, uint32_t chunks,
                    Output& output) {
    RoundTrip r;
    r.encoded = encodeOne(texture, format, compressor, chunks, output, output.length);
    EXPECT_EQ(r.encoded.result, HapResult_No_Error);
    if (r.encoded.result == HapResult_No_Error) {
        // The frame starts at frameOffset, not always at the buffer's start, so the section is
        // read from there.
        r.section = readSection(output.data() + r.encoded.frameOffset, r.encoded.bytesUsed);
        EXPECT_EQ(r.section.headerLength + r.section.length, r.encoded.bytesUsed);
        r.recovered = readTexture(r.section);
    }
    return r;
}

TEST(HapFrameEncoder, PlainFrameHeaderForms) {
    struct Case {
        uint32_t length;
        uint32_t frameOffset;
        uint32_t headerLength;
    };
    // 16777215 is the largest length 3 bytes hold, so it keeps the 4-byte header, and one more
    // needs the 8-byte one. In each case the frame offset, 12 or 8, plus the header length puts
    // the texture data at byte 16.
    for (const Case c : {Case{16777215, 12, 4}, Case{16777216, 8, 8}, Case{1000, 12, 4}}) {
        SCOPED_TRACE(c.length);
        const Bytes texture = patternBytes(c.length);
        Output output(frameBound(texture, HapTextureFormat_RGB_DXT1, 1));
        const RoundTrip r =
            roundTrip(texture, HapTextureFormat_RGB_DXT1, HapCompressorNone, 1, output);
        EXPECT_EQ(r.encoded.frameOffset, c.frameOffset);
        EXPECT_EQ(r.encoded.bytesUsed, c.length + c.headerLength);
        EXPECT_EQ(r.section.headerLength, c.headerLength);
        // Type 0xAB: high nibble 0xA for a texture stored as it is.
        EXPECT_EQ(r.section.type, 0xAB);
        EXPECT_EQ(r.section.data, output.data() + 16);  // data stays 16-byte aligned
        EXPECT_TRUE(r.recovered == texture);
    }
}

TEST(HapFrameEncoder, SnappyFrameOfOneChunkByteForByte) {
    const Bytes texture = patternBytes(dxt1FrameLength);
    Output output(frameBound(texture, HapTextureFormat_RGB_DXT1, 1));
    const RoundTrip r =
        roundTrip(texture, HapTextureFormat_RGB_DXT1, HapCompressorSnappy, 1, output);
    ASSERT_EQ(r.encoded.result, HapResult_No_Error);
    const uint8_t* f = output.data();
    // One chunk gives 21 header bytes: 4 for the frame, 4 for the instructions, 4 plus 1 for the
    // compressor table, 4 for the size-table header, then the 4-byte stored size, read here at
    // byte 17.
    const uint32_t stored = readLittleEndian(f + 17, 4);
    EXPECT_LT(stored, dxt1FrameLength);
    // Unlike the plain form, the chunked frame starts at byte 0.
    EXPECT_EQ(r.encoded.frameOffset, 0u);
    EXPECT_EQ(r.encoded.bytesUsed, 21 + stored);
    // The frame length 17 + stored counts all bytes after its own 4-byte header; the instructions
    // section has length 13, the compressor table one entry 0x0B, and the size table 4 bytes.
    const Bytes expectedHead = {static_cast<uint8_t>(17 + stored),
                                static_cast<uint8_t>((17 + stored) >> 8),
                                static_cast<uint8_t>((17 + stored) >> 16),
                                0xCB,
                                13,
                                0,
                                0,
                                0x01,
                                1,
                                0,
                                0,
                                0x02,
                                0x0B,
                                4,
                                0,
                                0,
                                0x03};
    EXPECT_EQ(Bytes(f, f + 17), expectedHead);
    EXPECT_TRUE(r.recovered == texture);
}

TEST(HapFrameEncoder, IncompressibleChunksAreStoredRaw) {
    const Bytes texture = randomBytes(dxt1FrameLength, 7);
    Output output(frameBound(texture, HapTextureFormat_RGB_DXT1, 1));
    const RoundTrip r =
        roundTrip(texture, HapTextureFormat_RGB_DXT1, HapCompressorSnappy, 1, output);
    // A chunk Snappy cannot shrink is kept raw: the frame is the texture plus 21 header bytes,
    // byte 12 holds compressor 0x0A, and the stored size equals the texture length.
    EXPECT_EQ(r.encoded.bytesUsed, dxt1FrameLength + 21);
    EXPECT_EQ(r.section.type, 0xCB);
    EXPECT_EQ(output.data()[12], 0x0A);
    EXPECT_EQ(readLittleEndian(output.data() + 17, 4), dxt1FrameLength);
    EXPECT_TRUE(r.recovered == texture);
}

TEST(HapFrameEncoder, SnappyHeaderFormFollowsTheWorstCase) {
    // Even when the chunk shrinks, the header form is chosen as if it were stored raw.
    for (uint32_t length : {16777198u, 16777199u}) {
        SCOPED_TRACE(length);
        const Bytes texture = patternBytes(length);
        Output output(frameBound(texture, HapTextureFormat_RGB_DXT1, 1));
        const RoundTrip r =
            roundTrip(texture, HapTextureFormat_RGB_DXT1, HapCompressorSnappy, 1, output);
        const uint32_t headerLength = length + 17 <= 16777215 ? 4 : 8;
        EXPECT_EQ(r.section.headerLength, headerLength);
        EXPECT_EQ(r.section.type, 0xCB);
        // Byte 3 after the frame header is the type byte of the decode instructions.
        EXPECT_EQ(output.data()[headerLength + 3], 0x01);  // decode instructions follow
        // The pattern shrinks to under half, so a header form fitting the compressed size would be
        // the short one for both lengths.
        EXPECT_LT(r.encoded.bytesUsed, length / 2);
        EXPECT_TRUE(r.recovered == texture);
    }
}

TEST(HapFrameEncoder, ChunkCounts) {
    struct Case {
        uint32_t length;
        uint32_t format;
        uint32_t requested;
        uint32_t expected;
    };
    // In these cases the count is the largest divisor of the block count not above the request:
    // 129600 DXT1 blocks divide by 6 but not 7, and 12 DXT5 blocks give 6 for 8 and 4 for 5.
    // 3355439 A_RGTC1 blocks of 8 bytes are prime, and the result there is 1.
    const Case cases[] = {
        {dxt1FrameLength, HapTextureFormat_RGB_DXT1, 1, 1},
        {dxt1FrameLength, HapTextureFormat_RGB_DXT1, 0, 1},  // 0 is taken as 1
        {dxt1FrameLength, HapTextureFormat_RGB_DXT1, 7, 6},
        {dxt1FrameLength, HapTextureFormat_RGB_DXT1, 5000000, 129600},    // a block a chunk
        {8u * 3355431 * 2, HapTextureFormat_RGB_DXT1, 5000000, 3355431},  // the cap divides
        {8u * 3355439, HapTextureFormat_A_RGTC1, 5000000, 1},             // a prime block count
        {16u * 12, HapTextureFormat_RGBA_DXT5, 8, 6},
        {16u * 12, HapTextureFormat_YCoCg_DXT5, 5, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hapChunkCount(c.length, c.format, c.requested), c.expected)
            << c.length << " bytes, " << c.requested << " requested";
    }
}

TEST(HapFrameEncoder, SevenChunksOfAFullHdFrameBecomeSix) {
    // Noise over the third sixth of the frame, so with six chunks only chunk 2 is incompressible
    // and kept raw while Snappy shrinks the others.
    Bytes texture = patternBytes(dxt1FrameLength);
    const Bytes noise = randomBytes(dxt1FrameLength / 6, 3);
    std::copy(noise.begin(), noise.end(), texture.begin() + 2 * dxt1FrameLength / 6);
    Output output(frameBound(texture, HapTextureFormat_RGB_DXT1, 7));
    const RoundTrip r =
        roundTrip(texture, HapTextureFormat_RGB_DXT1, HapCompressorSnappy, 7, output);
    const uint8_t* chunkData = nullptr;
    const std::vector<Chunk> chunks = readDecodeInstructions(r.section, &chunkData);
    ASSERT_EQ(chunks.size(), 6u);
    for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].compressor, i == 2 ? 0x0A : 0x0B) << "chunk " << i;
    }
    // Each of the six chunks is 1036800 / 6 = 172800 bytes.
    EXPECT_EQ(chunks[2].storedLength, dxt1FrameLength / 6);
    EXPECT_TRUE(r.recovered == texture);
}

// The arguments of one encodeHapFrame call, valid until a case spoils one of them.
struct FrameCall {
    uint32_t count;
    const void* const* textures;
    const uint32_t* lengths;
    const uint32_t* formats;
    const uint32_t* compressors;
    const uint32_t* chunks;
    void* output;
    uint32_t outputLength;
    uint32_t* bytesUsed;
};

TEST(HapFrameEncoder, BadArguments) {
    // One byte longer than the 4096 used by default, so the uneven case can point at 4097 bytes of
    // real data.
    const Bytes texture = patternBytes(4097);
    const void* textures[] = {texture.data(), texture.data()};
    const uint32_t lengths[] = {4096, 4096};
    const uint32_t formats[] = {HapTextureFormat_RGB_DXT1, HapTextureFormat_RGB_DXT1};
    const uint32_t compressors[] = {HapCompressorNone, HapCompressorNone};
    const uint32_t chunks[] = {1, 1};
    static const void* const nullTexture[] = {nullptr};
    static const uint32_t zeroLength[] = {0};
    static const uint32_t badFormat[] = {0x83F1};
    static const uint32_t badCompressor[] = {2};
    static const uint32_t unevenLength[] = {4097};  // two equal chunks would drop the last byte
    static const uint32_t twoChunks[] = {2};
    static const uint32_t snappy[] = {HapCompressorSnappy};
    static const uint32_t dxt1AndDxt5[] = {HapTextureFormat_RGB_DXT1, HapTextureFormat_RGBA_DXT5};
    Output output(100000);
    uint32_t used = 0xDEAD;
    uint32_t offset = 0xBEEF;
    const FrameCall valid{1,      textures,      lengths,       formats, compressors,
                          chunks, output.data(), output.length, &used};

    const std::vector<std::pair<const char*, void (*)(FrameCall&)>> faults = {
        {"no textures", [](FrameCall& c) { c.count = 0; }},
        {"three textures", [](FrameCall& c) { c.count = 3; }},
        {"texture array", [](FrameCall& c) { c.textures = nullptr; }},
        {"length array", [](FrameCall& c) { c.lengths = nullptr; }},
        {"format array", [](FrameCall& c) { c.formats = nullptr; }},
        {"compressor array", [](FrameCall& c) { c.compressors = nullptr; }},
        {"chunk array", [](FrameCall& c) { c.chunks = nullptr; }},
        {"output", [](FrameCall& c) { c.output = nullptr; }},
        {"output length 0", [](FrameCall& c) { c.outputLength = 0; }},
        {"bytes-used place", [](FrameCall& c) { c.bytesUsed = nullptr; }},
        {"texture data", [](FrameCall& c) { c.textures = nullTexture; }},
        {"texture length 0", [](FrameCall& c) { c.lengths = zeroLength; }},
        {"format code", [](FrameCall& c) { c.formats = badFormat; }},
        {"compressor 2", [](FrameCall& c) { c.compressors = badCompressor; }},
        {"chunks not covering",
         [](FrameCall& c) {
             c.lengths = unevenLength;
             c.compressors = snappy;
             c.chunks = twoChunks;
         }},
        {"DXT1 with DXT5",
         [](FrameCall& c) {
             c.count = 2;
             c.formats = dxt1AndDxt5;
         }},
    };
    // Each fault spoils one copy of the valid call; the encoder must reject it without touching
    // the output buffer, bytesUsed or the frame offset.
    for (const auto& [name, spoil] : faults) {
        FrameCall c = valid;
        spoil(c);
        EXPECT_EQ(encodeHapFrame(c.count, c.textures, c.lengths, c.formats, c.compressors, c.chunks,
                                 c.output, c.outputLength, c.bytesUsed, &offset),
                  HapResult_Bad_Arguments)
            << name;
        EXPECT_EQ(used, 0xDEADu) << name;
        EXPECT_EQ(offset, 0xBEEFu) << name;
        EXPECT_TRUE(std::all_of(output.data(), output.data() + output.length, [](uint8_t b) {
            return b == 0xEE;
        })) << name;
    }
    for (uint32_t count : {0u, 3u}) {
        // A texture count the encoder rejects gives a bound of 1.
        EXPECT_EQ(maxHapEncodedLength(count, lengths, formats, chunks), 1u);
    }
}

TEST(HapFrameEncoder, TheBoundIsExact) {
    // Incompressible data is the worst case of the chunked form.
    const Bytes texture = randomBytes(64 * 1024, 11);
    for (uint32_t compressor : {HapCompressorNone, HapCompressorSnappy}) {
        for (uint32_t chunks : {1u, 8u}) {
            SCOPED_TRACE(testing::Message()
                         << "compressor " << compressor << ", chunks " << chunks);
            // The bound of a single texture section; the frame bound may add to it but must not be
            // smaller.
            const uint64_t bound =
                maxHapTextureLength(static_cast<uint32_t>(texture.size()),
                                    HapTextureFormat_RGB_DXT1, compressor, chunks);
            ASSERT_LE(bound, frameBound(texture, HapTextureFormat_RGB_DXT1, chunks));
            Output output(bound);
            // One byte short of the bound must fail with Buffer_Too_Small and leave the buffer and
            // bytesUsed untouched, and the full bound must then suffice, which makes it exact for
            // incompressible data.
            const Encoded tooSmall = encodeOne(texture, HapTextureFormat_RGB_DXT1, compressor,
                                               chunks, output, static_cast<uint32_t>(bound - 1));
            EXPECT_EQ(tooSmall.result, HapResult_Buffer_Too_Small);
            EXPECT_EQ(tooSmall.bytesUsed, 0xDEADu);
            EXPECT_TRUE(std::all_of(output.data(), output.data() + bound,
                                    [](uint8_t b) { return b == 0xEE; }));
            const RoundTrip r =
                roundTrip(texture, HapTextureFormat_RGB_DXT1, compressor, chunks, output);
            EXPECT_TRUE(r.recovered == texture);
        }
    }
}

// Reads a two-texture frame back into its two textures.
std::vector<Bytes> readTwoTextures(const uint8_t* frame, uint32_t bytesUsed,
                                   uint32_t* headerLength) {
    // A two-texture frame is a 0x0D container holding the two texture sections back to back.
    const Section container = readSection(frame, bytesUsed);
    EXPECT_EQ(container.type, 0x0D);
    EXPECT_EQ(container.headerLength + container.length, bytesUsed);
    *headerLength = container.headerLength;
    const Section first = readSection(container.data, container.length);
    const Section second = readSection(first.data + first.length,
                                       container.length - first.headerLength - first.length);
    EXPECT_EQ(first.headerLength + first.length + second.headerLength + second.length,
              container.length);
    return {readTexture(first), readTexture(second)};
}

TEST(HapFrameEncoder, TwoTextureFrames) {
    const Bytes color = patternBytes(16 * 1000);
    const Bytes alpha = randomBytes(8 * 1000, 5);
    const void* textures[] = {color.data(), alpha.data()};
    const uint32_t lengths[] = {16 * 1000, 8 * 1000};
    const uint32_t formats[] = {HapTextureFormat_RGBA_DXT5, HapTextureFormat_A_RGTC1};
    // The second texture's chunk request of 0 is taken as 1.
    const uint32_t chunks[] = {4, 0};
    const uint32_t compressorPairs[][2] = {{HapCompressorSnappy, HapCompressorNone},
                                           {HapCompressorNone, HapCompressorSnappy}};
    // Each pair puts Snappy on one texture and none on the other; the first texture's type byte,
    // at 4 + 3 = 7, is 0xCE when chunked and 0xAE when plain.
    for (const auto& compressors : compressorPairs) {
        Output output(maxHapEncodedLength(2, lengths, formats, chunks));
        uint32_t used = 0;
        uint32_t offset = 0xBEEF;
        ASSERT_EQ(encodeHapFrame(2, textures, lengths, formats, compressors, chunks, output.data(),
                                 output.length, &used, &offset),
                  HapResult_No_Error);
        // A two-texture frame starts at byte 0.
        EXPECT_EQ(offset, 0u);
        uint32_t headerLength = 0;
        const std::vector<Bytes> recovered = readTwoTextures(output.data(), used, &headerLength);
        EXPECT_EQ(headerLength, 4u);
        EXPECT_TRUE(recovered[0] == color);
        EXPECT_TRUE(recovered[1] == alpha);
        // Section types: the plain one keeps its header at the position it is given.
        EXPECT_EQ(output.data()[7], compressors[0] ? 0xCE : 0xAE);
    }
}

TEST(HapFrameEncoder, TwoTextureContainerHeaderFitsItsContents) {
    // Two incompressible one-chunk textures whose sections, headers included, just pass the
    // short-header limit: the container takes the long header.
    const uint32_t firstLength = 8 * 1048576;
    // 16777215 - 34 - 8388608 - 4 = 8388569 bytes. Each incompressible one-chunk section adds 21
    // header bytes, so the contents are 8388629 + 8388590 = 16777219, four past what a 3-byte
    // length holds.
    const uint32_t secondLength = 16777215 - 34 - firstLength - 4;
    const Bytes first = randomBytes(firstLength, 1);
    const Bytes second = randomBytes(secondLength, 2);
    const void* textures[] = {first.data(), second.data()};
    const uint32_t lengths[] = {firstLength, secondLength};
    const uint32_t formats[] = {HapTextureFormat_YCoCg_DXT5, HapTextureFormat_A_RGTC1};
    const uint32_t compressors[] = {HapCompressorSnappy, HapCompressorSnappy};
    const uint32_t chunks[] = {1, 1};
    Output output(maxHapEncodedLength(2, lengths, formats, chunks));
    uint32_t used = 0;
    uint32_t offset = 0;
    ASSERT_EQ(encodeHapFrame(2, textures, lengths, formats, compressors, chunks, output.data(),
                             output.length, &used, &offset),
              HapResult_No_Error);
    // used minus the 8-byte container header is the container's content length.
    EXPECT_GT(used - 8, 16777215u);
    uint32_t headerLength = 0;
    const std::vector<Bytes> recovered = readTwoTextures(output.data(), used, &headerLength);
    EXPECT_EQ(headerLength, 8u);
    EXPECT_TRUE(recovered[0] == first);
    EXPECT_TRUE(recovered[1] == second);
}

TEST(HapFrameEncoder, SectionHeaders) {
    uint8_t header[8];
    // The short form writes the length's three low bytes, least significant first, then the type.
    writeHapSectionHeader(header, 4, 0xABCDEF, 0x0D);
    EXPECT_EQ(Bytes(header, header + 4), (Bytes{0xEF, 0xCD, 0xAB, 0x0D}));
    // The long form writes three zero length bytes and the type, then the full 32-bit length.
    writeHapSectionHeader(header, 8, 0x12345678, 0xAB);
    EXPECT_EQ(Bytes(header, header + 8), (Bytes{0, 0, 0, 0xAB, 0x78, 0x56, 0x34, 0x12}));
}

TEST(HapFrameEncoder, StreamingCopyIsExactForEveryLengthAndAlignment) {
    const Bytes source = randomBytes(300 + 16, 9);
    // 16 guard bytes before the copy and at least 17 after it, at the largest offset and length.
    alignas(16) uint8_t destination[300 + 48];
    for (size_t sourceOffset = 0; sourceOffset < 16; ++sourceOffset) {
        for (size_t destinationOffset = 0; destinationOffset < 16; ++destinationOffset) {
            // Every length from 0 to 300 at each of the 16 x 16 pairs of source and destination
            // alignments modulo 16.
            for (size_t length = 0; length <= 300; ++length) {
                std::fill(std::begin(destination), std::end(destination), 0xEE);
                uint8_t* out = destination + 16 + destinationOffset;
                streamingCopy(out, source.data() + sourceOffset, length);
                ASSERT_TRUE(std::equal(out, out + length, source.begin() + sourceOffset))
                    << length << " bytes, offsets " << sourceOffset << "/" << destinationOffset;
                // No byte before or after the copied range may change.
                ASSERT_TRUE(std::all_of(destination, out, [](uint8_t b) { return b == 0xEE; }));
                ASSERT_TRUE(std::all_of(out + length, std::end(destination),
                                        [](uint8_t b) { return b == 0xEE; }));
            }
        }
    }
}

}  // namespace
