// A frame compressed in bands on several threads against the same frame compressed whole, and a
// frame after others against the same frame through a fresh compressor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "BandedDxtCompressor.h"
#include "DxtBlockCompression.h"
#include "RecorderMath.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes noise(int32_t width, int32_t height, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes pixels(static_cast<size_t>(width) * height * 4);
    for (uint8_t& byte : pixels)
        byte = static_cast<uint8_t>(random());
    return pixels;
}

size_t compressedSize(int32_t mode, int32_t width, int32_t height) {
    return static_cast<size_t>(width / 4) * (height / 4) * (mode == 0 ? 8 : 16);
}

Bytes whole(int32_t mode, const Bytes& pixels, int32_t width, int32_t height) {
    Bytes out(compressedSize(mode, width, height) + 16, 0xAB);
    if (mode == 0)
        compressDxt1(pixels.data(), out.data(), width, height);
    else
        compressDxt5(pixels.data(), out.data(), width, height, 0);
    return out;
}

}  // namespace

// Bands that do not divide the block rows evenly, more bands than block rows, one band; the
// bytes past the frame stay untouched.
TEST(BandedDxtCompressorTest, GivesTheBytesOfTheWholeFrameCompressedAtOnce) {
    const struct {
        int32_t bands, width, height;
    } cases[] = {{4, 1920, 1080}, {3, 64, 44}, {4, 8, 8}, {4, 4, 4}, {1, 32, 16}, {2, 12, 20}};
    for (const auto& c : cases) {
        BandedDxtCompressor banded(c.bands);
        for (int32_t mode : {0, 1}) {
            SCOPED_TRACE(std::to_string(c.bands) + " bands, " + std::to_string(c.width) + "x" +
                         std::to_string(c.height) + (mode == 0 ? " DXT1" : " DXT5"));
            // Several frames through the same helpers, each different.
            for (uint32_t seed = 1; seed <= 3; ++seed) {
                const Bytes pixels = noise(c.width, c.height, seed);
                Bytes out(compressedSize(mode, c.width, c.height) + 16, 0xAB);
                banded.compress(mode, pixels.data(), out.data(), c.width, c.height);
                ASSERT_EQ(whole(mode, pixels, c.width, c.height), out);
            }
        }
    }
}

namespace {

// One frame given to compressScaled: the source size, the recording size, the mode, and the
// seed of the source's noise.
struct Step {
    int32_t sourceWidth, sourceHeight, width, height, mode;
    uint32_t seed;
};

std::string describe(const Step& s) {
    return std::to_string(s.sourceWidth) + "x" + std::to_string(s.sourceHeight) + " -> " + std::to_string(s.width) +
           "x" + std::to_string(s.height) + (s.mode == 0 ? " DXT1" : " DXT5") + " seed " + std::to_string(s.seed);
}

Bytes sourceOf(const Step& s) {
    Bytes source = noise(s.sourceWidth, s.sourceHeight, s.seed);
    source.resize(source.size() + 8);   // the scaler may read 8 bytes past the end
    return source;
}

Bytes compressedScaled(BandedDxtCompressor& compressor, const Step& s) {
    const Bytes source = sourceOf(s);
    Bytes out(compressedSize(s.mode, alignToBlock(s.width), alignToBlock(s.height)), 0xAB);
    compressor.compressScaled(s.mode, source.data(), s.sourceWidth, s.sourceHeight, out.data(), s.width, s.height);
    return out;
}

// The whole frame scaled, padded with transparent black and compressed at once.
Bytes scaledThenCompressed(const Step& s) {
    BilinearScaler scaler;
    scaler.configure(s.sourceWidth, s.sourceHeight, s.width, s.height);
    Bytes scaled(static_cast<size_t>(s.width) * s.height * 4);
    scaler.scale(sourceOf(s).data(), scaled.data());
    const int32_t alignedWidth = alignToBlock(s.width), alignedHeight = alignToBlock(s.height);
    Bytes padded(static_cast<size_t>(alignedWidth) * alignedHeight * 4, 0);
    for (int32_t y = 0; y < s.height; ++y)
        std::copy_n(&scaled[static_cast<size_t>(y) * s.width * 4], s.width * 4,
                    &padded[static_cast<size_t>(y) * alignedWidth * 4]);
    Bytes out = whole(s.mode, padded, alignedWidth, alignedHeight);
    out.resize(compressedSize(s.mode, alignedWidth, alignedHeight));
    return out;
}

}  // namespace

// A compressor keeps rows, buffers and its scaler from frame to frame; none of it may show in a
// later frame. Each frame of a sequence through one compressor is compared with the same frame
// through a fresh one, which gives the frame scaled and padded whole. Sources a few rows tall put the same source rows at a band's last rows
// of one frame and its first of the next; 150 then 149 wide keeps the padded width at 152.
TEST(BandedDxtCompressorTest, EachScaledFrameIsWhatAFreshCompressorGives) {
    const struct {
        const char* what;
        int32_t bands;
        std::vector<Step> steps;
    } cases[] = {
        {"1 row tall", 4, {{40, 1, 64, 1080, 0, 1}, {40, 1, 64, 1080, 0, 2}, {40, 1, 64, 1080, 1, 3}}},
        {"1 row tall, one band", 1, {{40, 1, 64, 1080, 0, 1}, {40, 1, 64, 1080, 0, 2}}},
        {"2 rows tall", 4, {{40, 2, 64, 1080, 0, 1}, {40, 2, 64, 1080, 0, 2}, {40, 2, 64, 1080, 1, 3}}},
        {"17 rows tall", 4, {{40, 17, 64, 1080, 0, 1}, {40, 17, 64, 1080, 0, 2}, {40, 17, 64, 1080, 1, 3}}},
        {"17 rows tall, one band", 1, {{40, 17, 64, 1080, 0, 1}, {40, 17, 64, 1080, 0, 2}}},
        {"17 rows tall, 16 bands", 16, {{40, 17, 64, 1080, 0, 1}, {40, 17, 64, 1080, 0, 2}}},
        {"150 then 149 wide", 4, {{100, 60, 150, 90, 0, 1}, {100, 60, 149, 90, 0, 2}}},
        {"150 then 149 wide, DXT5", 4, {{100, 60, 150, 90, 1, 1}, {100, 60, 149, 90, 1, 2}}},
        {"150 then 149 wide, fewer rows", 3, {{100, 60, 150, 92, 0, 1}, {100, 60, 149, 89, 0, 2}}},
        {"direct, then scaled into the padding", 4,
         {{150, 90, 150, 90, 0, 1}, {152, 92, 152, 92, 0, 2}, {100, 60, 149, 90, 0, 3}, {152, 92, 152, 92, 0, 4}}},
        {"a source of the recording size not in whole blocks", 4,
         {{150, 90, 150, 90, 0, 1}, {149, 90, 149, 90, 0, 2}, {149, 90, 149, 90, 1, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BandedDxtCompressor kept(c.bands);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(describe(step));
            BandedDxtCompressor fresh(c.bands);
            const Bytes expected = compressedScaled(fresh, step);
            EXPECT_TRUE(expected == scaledThenCompressed(step));
            EXPECT_TRUE(expected == compressedScaled(kept, step));
        }
    }
}
