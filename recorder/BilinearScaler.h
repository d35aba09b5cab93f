// Bilinear scaling of 8-bit RGBA images in SSE2 fixed point, one output row at a time. The
// frame compressor's band threads scale each read-back frame to the recording size with it,
// a block row at a time just before they compress it.
#pragma once
#include <cstdint>
#include <vector>

// Samples as a GPU's linear filter does a stretched texture: texel centres, edges clamped,
// 8-bit fractions, each source row stretched across first, then the two rows blended.
class BilinearScaler {
public:
    // What one thread keeps from row to row of one image: the two source rows it stretched
    // last. The rows are known by number only, so forget them before another image (or the
    // same buffer filled again).
    struct RowCache {
        std::vector<uint8_t> rows[2];
        int32_t sourceRow[2] = {-1, -1};
        uint64_t generation = 0;   // of the configuration the rows were stretched for
        void forget() { sourceRow[0] = sourceRow[1] = -1; }
    };

    // Sides of at least 1.
    void configure(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height);
    bool configuredFor(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height) const;

    // Output row y (0 to height - 1): width pixels into out. source holds sourceHeight packed
    // rows of sourceWidth pixels and can be read 8 bytes past its end.
    void scaleRow(const uint8_t* source, int32_t y, uint8_t* out, RowCache& cache) const;

    // The whole image into packed rows of width pixels (benchmarks and tests).
    void scale(const uint8_t* source, uint8_t* out) const;

private:
    // The left texel of a sample and the right one's 8-bit weight, edges clamped.
    struct Tap {
        int32_t first;
        uint16_t weight;
    };
    static Tap tap(int32_t outputIndex, int32_t sourceSide, int32_t outputSide);
    const uint8_t* stretchedRow(const uint8_t* source, int32_t sourceRow, int32_t keep, RowCache& cache) const;
    void stretch(const uint8_t* sourceRow, uint8_t* out) const;

    int32_t sourceWidth = 0, sourceHeight = 0, width = 0, height = 0;
    // Per pair of output pixels: the byte offsets of their left texels, and their weights as
    // eight 16-bit lanes (four for each pixel), so that one load gives both.
    std::vector<int32_t> columnOffsets;
    std::vector<uint16_t> columnWeights;
    uint64_t generation = 0;   // unique to each configuration: tells a cache the sizes changed
};
