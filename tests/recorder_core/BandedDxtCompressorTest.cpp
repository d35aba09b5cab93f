// A frame compressed in bands on several threads against the same frame compressed whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "BandedDxtCompressor.h"
#include "DxtBlockCompression.h"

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
