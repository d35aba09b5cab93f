// The SIMD DXT block compressors against a plain reference of the block rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "DxtBlockCompression.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Plain one-pixel-at-a-time version of the block rule, to check the SIMD one against.
struct ReferenceCompressor {
    // Counted over every block compress handles, so a test can require that its content really
    // reached distance ties rather than passing on pixels that are always clearly nearest to one
    // entry.
    long colorTies = 0;      // pixels with two distinct palette entries equally near and nearest
    // Counted only when the alpha endpoints differ, since a flat alpha puts every threshold on its
    // one value.
    long thresholdTies = 0;  // alphas equal to one of their block's thresholds

    // Keeps the top 5, 6 and 5 bits of red, green and blue; for example 200, 100, 50 gives 25 <<
    // 11 | 25 << 5 | 6 = 52006.
    static uint32_t rgb565(const int* c) {
        return ((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3);
    }

    // Per channel, alpha included, pulls the block's extremes in by a sixteenth of their range: a
    // channel spanning 0 to 255 has inset 255 >> 4 = 15, giving high 240 and low 15. A flat
    // channel has inset 0, so low equals high.
    void endpoints(const uint8_t* block, int* low, int* high) const {
        for (int ch = 0; ch < 4; ++ch) {
            int mx = 0;
            int mn = 255;
            for (int n = 0; n < 16; ++n) {
                mx = std::max<int>(mx, block[4 * n + ch]);
                mn = std::min<int>(mn, block[4 * n + ch]);
            }
            const int inset = (mx - mn) >> 4;
            high[ch] = mx - inset;
            low[ch] = mn + inset;
        }
    }

    // Builds the palette a decoder would see: the endpoints cut to RGB565 and widened back, then
    // the two points a third of the way between them with truncating division. Distances are sums
    // of absolute red, green and blue differences, and alpha plays no part.
    void colorIndices(const uint8_t* block, const int* low, const int* high, uint8_t* out) {
        int palette[4][3];
        for (int ch = 0; ch < 3; ++ch) {
            const int bits = ch == 1 ? 6 : 5;
            const int h = high[ch] >> (8 - bits);
            const int l = low[ch] >> (8 - bits);
            // Widens by repeating the top bits: a 5-bit 25 becomes (25 << 3) | (25 >> 2) = 206,
            // and a 6-bit 25 becomes (25 << 2) | (25 >> 4) = 101.
            palette[0][ch] = (h << (8 - bits)) | (h >> (2 * bits - 8));
            palette[1][ch] = (l << (8 - bits)) | (l >> (2 * bits - 8));
        }
        for (int ch = 0; ch < 3; ++ch) {
            palette[2][ch] = (2 * palette[0][ch] + palette[1][ch]) / 3;
            palette[3][ch] = (palette[0][ch] + 2 * palette[1][ch]) / 3;
        }
        uint32_t word = 0;
        for (int n = 0; n < 16; ++n) {
            int d[4];
            for (int k = 0; k < 4; ++k) {
                d[k] = 0;
                for (int ch = 0; ch < 3; ++ch) {
                    d[k] += std::abs(block[4 * n + ch] - palette[k][ch]);
                }
            }
            // Strict comparisons turn the four distances into an index without finding the
            // minimum. A pixel equal to palette[2] has d[2] = 0, so a is set by its first clause
            // and b stays clear, giving 2; one equal to palette[0] has d[0] = 0, both flags clear,
            // giving 0. Equal distances leave a flag clear.
            const bool a = (d[1] > d[2] && d[0] > d[2]) || (d[1] > d[3] && d[0] > d[3]);
            const bool b = d[2] > d[3] && d[0] > d[3];
            // Pixel n's 2-bit index sits at bits 2n of a word written out least significant byte
            // first.
            word |= static_cast<uint32_t>(2 * a + b) << (2 * n);
            countColorTie(d, palette);
        }
        for (int i = 0; i < 4; ++i) {
            out[i] = static_cast<uint8_t>(word >> (8 * i));
        }
    }

    // Counts a pixel once, on the first pair found; two entries that decode to the same color are
    // no tie, because either index gives the same result.
    void countColorTie(const int* d, const int (*palette)[3]) {
        const int nearest = *std::min_element(d, d + 4);
        for (int i = 0; i < 4; ++i) {
            for (int j = i + 1; j < 4; ++j) {
                const bool distinct = !std::equal(palette[i], palette[i] + 3, palette[j]);
                if (distinct && d[i] == nearest && d[j] == nearest) {
                    ++colorTies;
                    return;
                }
            }
        }
    }

    // The seven thresholds sit between the eight alpha levels from low to high, each a
    // rounded-down half step above a level; with low 15 and high 240 the first is 15 + 225 / 14 =
    // 31.
    void alphaIndices(const uint8_t* block, int low, int high, uint8_t* out) {
        int thresholds[7];
        for (int k = 0; k < 7; ++k) {
            thresholds[k] = ((7 - k) * low + k * high) / 7 + (high - low) / 14;
        }
        uint64_t bits = 0;
        for (int n = 0; n < 16; ++n) {
            const int alpha = block[4 * n + 3];
            int level = 0;
            for (int k = 0; k < 7; ++k) {
                // Counts only thresholds strictly passed, so an alpha equal to a threshold takes
                // the lower level.
                level += alpha > thresholds[k];
                thresholdTies += alpha == thresholds[k] && low != high;
            }
            // Maps the level, counted up from low, to the stored index: high is stored first and
            // is index 0, low is index 1, and level 1, just above low, becomes 8 - 1 = 7.
            const int index = level == 0 ? 1 : level == 7 ? 0 : 8 - level;
            bits |= static_cast<uint64_t>(index) << (3 * n);
        }
        for (int i = 0; i < 6; ++i) {
            out[i] = static_cast<uint8_t>(bits >> (8 * i));
        }
    }

    // Block rows and columns that do not fit whole are skipped by the loop bounds. A DXT5 block is
    // the alpha high and low, six bytes of 3-bit indices, then the 8-byte color block; a DXT1
    // block is the color block alone, high endpoint first, each RGB565 word least significant byte
    // first.
    Bytes compress(const Bytes& rgba, int width, int height, bool dxt5) {
        const int blockBytes = dxt5 ? 16 : 8;
        Bytes out;
        for (int by = 0; by + 4 <= height; by += 4) {
            for (int bx = 0; bx + 4 <= width; bx += 4) {
                uint8_t block[64];
                for (int i = 0; i < 4; ++i) {
                    std::copy_n(&rgba[(static_cast<size_t>(by + i) * width + bx) * 4], 16,
                                block + 16 * i);
                }
                int low[4];
                int high[4];
                endpoints(block, low, high);
                uint8_t encoded[16];
                uint8_t* p = encoded;
                if (dxt5) {
                    *p++ = static_cast<uint8_t>(high[3]);
                    *p++ = static_cast<uint8_t>(low[3]);
                    alphaIndices(block, low[3], high[3], p);
                    p += 6;
                }
                const uint32_t c0 = rgb565(high);
                const uint32_t c1 = rgb565(low);
                *p++ = static_cast<uint8_t>(c0);
                *p++ = static_cast<uint8_t>(c0 >> 8);
                *p++ = static_cast<uint8_t>(c1);
                *p++ = static_cast<uint8_t>(c1 >> 8);
                colorIndices(block, low, high, p);
                out.insert(out.end(), encoded, encoded + blockBytes);
            }
        }
        return out;
    }
};

Bytes compressed(const Bytes& rgba, int width, int height, bool dxt5) {
    // Filled with 0xEE so any byte the compressor leaves unwritten shows in the comparison. The
    // DXT5 pitch of 0 is shorter than any block row and gives packed output, like the short
    // pitches tried below.
    Bytes out(static_cast<size_t>(width / 4) * (height / 4) * (dxt5 ? 16 : 8), 0xEE);
    if (dxt5) {
        compressDxt5(rgba.data(), out.data(), width, height, 0);
    } else {
        compressDxt1(rgba.data(), out.data(), width, height);
    }
    return out;
}

// A 4 x 4 frame from a pixel function of the pixel number.
Bytes block(const std::function<std::array<uint8_t, 4>(int)>& pixel) {
    Bytes rgba;
    for (int n = 0; n < 16; ++n) {
        const auto p = pixel(n);
        rgba.insert(rgba.end(), p.begin(), p.end());
    }
    return rgba;
}

struct BlockCase {
    const char* name;
    Bytes rgba;
    bool dxt5;
    Bytes expected;
};

TEST(DxtBlockCompression, KnownBlocks) {
    const Bytes flat = block([](int) { return std::array<uint8_t, 4>{200, 100, 50, 255}; });
    // The top two rows black and the bottom two white, a block of two colors.
    const Bytes blackOverWhite = block([](int n) {
        const uint8_t v = n < 8 ? 0 : 255;
        return std::array<uint8_t, 4>{v, v, v, 255};
    });
    // Red 0, 85, 170 and 255 across each row, so the endpoints are inset from 0 and 255.
    const Bytes redSteps = block([](int n) {
        return std::array<uint8_t, 4>{static_cast<uint8_t>(85 * (n % 4)), 0, 0, 255};
    });
    // Red 200 to 203, green 100 to 102 and blue 48 to 55 all cut to 25, 25 and 6, the same RGB565
    // values as the flat block's 200, 100, 50, so both endpoints collapse to one color.
    const Bytes belowPrecision = block([](int n) {
        return std::array<uint8_t, 4>{static_cast<uint8_t>(200 + n % 4),
                                      static_cast<uint8_t>(100 + n % 3),
                                      static_cast<uint8_t>(48 + n % 8), 255};
    });
    // Alpha 0, 17, 34 and on to 255 over the sixteen pixels.
    const Bytes alphaRamp = block([](int n) {
        return std::array<uint8_t, 4>{128, 128, 128, static_cast<uint8_t>(17 * n)};
    });
    const std::vector<BlockCase> cases = {
        {"flat DXT1", flat, false, {0x26, 0xCB, 0x26, 0xCB, 0, 0, 0, 0}},
        {"flat DXT5",
         flat,
         true,
         {0xFF, 0xFF, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24, 0x26, 0xCB, 0x26, 0xCB, 0, 0, 0, 0}},
        {"black over white", blackOverWhite, false, {0x9E, 0xF7, 0x61, 0x08, 0x55, 0x55, 0, 0}},
        {"red steps", redSteps, false, {0x00, 0xF0, 0x00, 0x08, 0x2D, 0x2D, 0x2D, 0x2D}},
        {"differences below RGB565", belowPrecision, false, {0x26, 0xCB, 0x26, 0xCB, 0, 0, 0, 0}},
        {"alpha ramp",
         alphaRamp,
         true,
         {0xF0, 0x0F, 0xC9, 0x6F, 0xB7, 0xE4, 0x26, 0x01, 0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0}},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The SIMD compressor and the reference must both give the listed bytes, which holds the
        // reference to known output before it judges larger images.
        EXPECT_EQ(compressed(c.rgba, 4, 4, c.dxt5), c.expected);
        EXPECT_EQ(ReferenceCompressor().compress(c.rgba, 4, 4, c.dxt5), c.expected);
    }
}

TEST(DxtBlockCompression, AlphaOnAThresholdTakesTheLowerLevel) {
    // Alphas span 0 to 255: endpoints 240 and 15, lowest threshold 15 + 225 / 14 = 31.
    const Bytes rgba = block([](int n) {
        const uint8_t alphas[4] = {0, 255, 31, 32};
        return std::array<uint8_t, 4>{10, 20, 30, alphas[n % 4]};
    });
    const Bytes out = compressed(rgba, 4, 4, true);
    ASSERT_EQ(out[0], 240);
    ASSERT_EQ(out[1], 15);
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) {
        bits |= static_cast<uint64_t>(out[2 + i]) << (8 * i);
    }
    // The four alphas repeat every four pixels: 0 and 31 stay at level 0 and take index 1, 255
    // takes index 0, and 32 passes only the first threshold, as the second is (6 * 15 + 240) / 7 +
    // 16 = 63, so it takes level 1 and index 7.
    for (int n = 0; n < 16; n += 4) {
        EXPECT_EQ((bits >> (3 * n)) & 7, 1u) << "alpha 0, pixel " << n;
        EXPECT_EQ((bits >> (3 * (n + 1))) & 7, 0u) << "alpha 255, pixel " << n + 1;
        EXPECT_EQ((bits >> (3 * (n + 2))) & 7, 1u) << "alpha 31, pixel " << n + 2;
        EXPECT_EQ((bits >> (3 * (n + 3))) & 7, 7u) << "alpha 32, pixel " << n + 3;
    }
}

// Many kinds of content side by side, so that flat areas, gradients, noise, hard edges and
// alpha ramps all occur, and with them distance and threshold ties.
Bytes variedImage(int width, int height) {
    // A fixed seed keeps the image, and with it the tie counts, the same on each run.
    std::mt19937 random(1234);
    Bytes rgba(static_cast<size_t>(width) * height * 4);
    auto at = [&](int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; };
    for (int by = 0; by < height; by += 4) {
        for (int bx = 0; bx < width; bx += 4) {
            // The kind, base and spread are drawn for each block whether or not its kind uses
            // them.
            const int kind = static_cast<int>(random() % 8);
            const uint8_t base[4] = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                                     static_cast<uint8_t>(random()),
                                     static_cast<uint8_t>(random())};
            const int spread = 1 + static_cast<int>(random() % 24);
            for (int y = by; y < by + 4; ++y) {
                for (int x = bx; x < bx + 4; ++x) {
                    uint8_t* p = at(x, y);
                    for (int ch = 0; ch < 4; ++ch) {
                        int v = 0;
                        switch (kind) {
                            case 0: v = base[ch]; break;                           // flat
                            case 1: v = (x * 255) / (width - 1) + ch * 7; break;   // gradient
                            case 2: v = (y * 3 + x * ch) & 0xFF; break;            // gradient
                            case 3: v = static_cast<int>(random() & 0xFF); break;  // noise
                            case 4:
                                // Values within spread of the base; small spreads give near-flat
                                // blocks, where distances and thresholds often tie.
                                v = base[ch] + static_cast<int>(random() % (2 * spread)) - spread;
                                break;
                            case 5: v = ((x + y) & 1) ? 255 : 0; break;                     // edges
                            case 6: v = (x - bx) < 2 ? base[ch] : 255 - base[ch]; break;    // edge
                            default: v = base[ch] + 17 * (4 * (y - by) + (x - bx)); break;  // ramp
                        }
                        // Gradients, the ramp and the spread run outside 0 to 255 and are clamped
                        // here.
                        p[ch] = static_cast<uint8_t>(std::clamp(v, 0, 255));
                    }
                }
            }
        }
    }
    return rgba;
}

TEST(DxtBlockCompression, VariedImageMatchesTheScalarRule) {
    const int width = 1024;
    const int height = 512;
    const Bytes rgba = variedImage(width, height);
    for (bool dxt5 : {false, true}) {
        SCOPED_TRACE(dxt5 ? "DXT5" : "DXT1");
        ReferenceCompressor reference;
        const Bytes expected = reference.compress(rgba, width, height, dxt5);
        const Bytes actual = compressed(rgba, width, height, dxt5);
        ASSERT_EQ(actual.size(), expected.size());
        const size_t blockBytes = dxt5 ? 16 : 8;
        // Compared block by block so that a failure names the first block that differs.
        for (size_t i = 0; i < expected.size(); i += blockBytes) {
            ASSERT_TRUE(std::equal(expected.begin() + i, expected.begin() + i + blockBytes,
                                   actual.begin() + i))
                << "block " << i / blockBytes;
        }
        // The counts show the matches above include pixels on distance ties and, for DXT5, alphas
        // on thresholds, not only clear-cut cases.
        EXPECT_GT(reference.colorTies, 1000);
        if (dxt5) {
            EXPECT_GT(reference.thresholdTies, 100);
        }
    }
}

// Zero or negative widths and heights must leave the output untouched in both modes.
TEST(DxtBlockCompression, EmptyFramesWriteNothing) {
    const Bytes rgba(4 * 4 * 4, 0x80);
    for (auto [width, height] : {std::pair{0, 4}, {4, 0}, {-4, 4}, {4, -4}}) {
        Bytes out(64, 0xEE);
        compressDxt1(rgba.data(), out.data(), width, height);
        compressDxt5(rgba.data(), out.data(), width, height, 0);
        EXPECT_EQ(out, Bytes(64, 0xEE)) << width << " x " << height;
    }
}

TEST(DxtBlockCompression, PartialEdgeBlocksAreLeftOut) {
    // 10 x 7: two whole blocks; columns 8-9 and rows 4-6 are not encoded.
    const int width = 10;
    const int height = 7;
    const Bytes rgba = variedImage(width, height + 1);  // row stride is width x 4 either way
    for (bool dxt5 : {false, true}) {
        const size_t blockBytes = dxt5 ? 16 : 8;
        Bytes out(4 * blockBytes, 0xEE);
        if (dxt5) {
            compressDxt5(rgba.data(), out.data(), width, height, 0);
        } else {
            compressDxt1(rgba.data(), out.data(), width, height);
        }
        // Given height 4, the reference encodes only the first block row, the two whole blocks.
        Bytes expected = ReferenceCompressor().compress(rgba, width, 4, dxt5);
        ASSERT_EQ(expected.size(), 2 * blockBytes);
        // The other two block slots must keep their 0xEE fill.
        expected.resize(4 * blockBytes, 0xEE);
        EXPECT_EQ(out, expected) << (dxt5 ? "DXT5" : "DXT1");
    }
}

// 8 x 12 pixels are 2 x 3 blocks; a DXT5 block row is 2 * 16 = 32 bytes, equal to width * 4, so
// rowBytes is the packed pitch.
TEST(DxtBlockCompression, Dxt5OutputPitch) {
    const int width = 8;
    const int height = 12;
    const Bytes rgba = variedImage(width, height);
    const Bytes packed = compressed(rgba, width, height, true);
    const size_t rowBytes = width * 4;

    Bytes samePitch(packed.size(), 0xEE);
    compressDxt5(rgba.data(), samePitch.data(), width, height, static_cast<int32_t>(rowBytes));
    EXPECT_EQ(samePitch, packed);

    // Shorter pitches are taken as packed.
    for (int32_t pitch : {-32, 16}) {
        Bytes shortPitch(packed.size(), 0xEE);
        compressDxt5(rgba.data(), shortPitch.data(), width, height, pitch);
        EXPECT_EQ(shortPitch, packed) << "pitch " << pitch;
    }

    // Leaves a 13-byte gap after each 32-byte block row; each row must match the packed output and
    // each gap keep its fill.
    const size_t pitch = rowBytes + 13;
    Bytes spaced(3 * pitch, 0xEE);
    compressDxt5(rgba.data(), spaced.data(), width, height, static_cast<int32_t>(pitch));
    for (size_t row = 0; row < 3; ++row) {
        EXPECT_TRUE(std::equal(packed.begin() + row * rowBytes,
                               packed.begin() + (row + 1) * rowBytes, spaced.begin() + row * pitch))
            << "block row " << row;
        EXPECT_TRUE(std::all_of(spaced.begin() + row * pitch + rowBytes,
                                spaced.begin() + (row + 1) * pitch,
                                [](uint8_t b) { return b == 0xEE; }))
            << "gap after block row " << row;
    }
}

// Each emit function must write its 4 color or 6 alpha index bytes, the same as the reference's,
// advance the cursor past exactly those, and leave the bytes after untouched.
TEST(DxtBlockCompression, IndexOperationsWriteOnlyTheirBytes) {
    alignas(16) uint8_t pixels[64];
    const Bytes ramp = block([](int n) {
        return std::array<uint8_t, 4>{static_cast<uint8_t>(16 * n), 7, 200,
                                      static_cast<uint8_t>(255 - 16 * n)};
    });
    std::copy(ramp.begin(), ramp.end(), pixels);
    int low[4];
    int high[4];
    ReferenceCompressor reference;
    reference.endpoints(pixels, low, high);
    // The reference's endpoints, passed as 8-bit colors as the emit functions take them.
    const uint8_t lowColor[4] = {static_cast<uint8_t>(low[0]), static_cast<uint8_t>(low[1]),
                                 static_cast<uint8_t>(low[2]), static_cast<uint8_t>(low[3])};
    const uint8_t highColor[4] = {static_cast<uint8_t>(high[0]), static_cast<uint8_t>(high[1]),
                                  static_cast<uint8_t>(high[2]), static_cast<uint8_t>(high[3])};

    uint8_t expected[10];
    reference.colorIndices(pixels, low, high, expected);
    reference.alphaIndices(pixels, low[3], high[3], expected + 4);

    uint8_t out[12];
    std::fill(std::begin(out), std::end(out), 0xEE);
    uint8_t* cursor = out;
    emitColorIndices(pixels, cursor, lowColor, highColor);
    EXPECT_EQ(cursor, out + 4);
    emitAlphaIndices(pixels, cursor, lowColor[3], highColor[3]);
    EXPECT_EQ(cursor, out + 10);
    EXPECT_TRUE(std::equal(expected, expected + 10, out));
    EXPECT_EQ(out[10], 0xEE);
    EXPECT_EQ(out[11], 0xEE);
}

}  // namespace
