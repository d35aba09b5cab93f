// The SSE2 bilinear scaler used by the frame compressor's band threads; see BilinearScaler.h.
#include "BilinearScaler.h"

#include <emmintrin.h>

#include <atomic>
#include <cstring>

namespace {
// Shared by every scaler so that each configure call, on whichever thread, gets its own
// generation; starting at 0 and pre-incrementing means generation 0 only ever marks an
// unconfigured scaler.
std::atomic<uint64_t> configurations{0};

// (a x (256 - w) + b x w + 128) >> 8 in 16-bit lanes, rounded as the GPU's filter rounds: the
// sum stays below 65536, so the low halves of the products hold it exactly.
inline __m128i blend(__m128i a, __m128i b, __m128i weight) {
    // Example with a = 100, b = 200, weight 64: 100 x 192 + 200 x 64 = 32000, plus 128 and shifted
    // by 8 gives 125.
    const __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(256), weight);
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, inverse), _mm_mullo_epi16(b, weight));
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(128)), 8);
}
}   // namespace

BilinearScaler::Tap BilinearScaler::tap(int32_t outputIndex, int32_t sourceSide, int32_t outputSide) {
    // The output texel's centre in source texels, less half a texel, rounded to 8 fraction bits.
    const int64_t centre = (2 * int64_t{outputIndex} + 1) * sourceSide * 128;
    // Adding outputSide before dividing by twice it rounds to the nearest 1/256. Example with
    // sourceSide 4, outputSide 2, index 0: centre 512, position 1026 / 4 - 128 = 128, so texels 0
    // and 1 get half each.
    const int64_t position = (2 * centre + outputSide) / (2 * int64_t{outputSide}) - 128;
    if (position <= 0)
        return {0, 0};
    const int32_t first = static_cast<int32_t>(position >> 8);
    // A tap at or past the last texel gets weight 0, so its right neighbour (row or column
    // sourceSide) never counts.
    if (first >= sourceSide - 1)
        return {sourceSide - 1, 0};
    return {first, static_cast<uint16_t>(position & 255)};
}

void BilinearScaler::configure(int32_t sourceWidth_, int32_t sourceHeight_, int32_t width_, int32_t height_) {
    sourceWidth = sourceWidth_;
    sourceHeight = sourceHeight_;
    width = width_;
    height = height_;
    generation = ++configurations;
    // Whole groups of four output pixels; the ones past the width repeat the last column.
    const int32_t pairs = (width + 3) / 4 * 2;
    columnOffsets.assign(static_cast<size_t>(pairs) * 2, 0);
    columnWeights.assign(static_cast<size_t>(pairs) * 8, 0);
    for (int32_t x = 0; x < pairs * 2; ++x) {
        const Tap t = tap(x < width ? x : width - 1, sourceWidth, width);
        // Byte offset, 4 bytes a pixel; stretch loads 8 bytes from here, left and right texel
        // together.
        columnOffsets[static_cast<size_t>(x)] = t.first * 4;
        for (int lane = 0; lane < 4; ++lane)
            columnWeights[static_cast<size_t>(x / 2) * 8 + static_cast<size_t>(x % 2) * 4 + lane] = t.weight;
    }
}

bool BilinearScaler::configuredFor(int32_t sourceWidth_, int32_t sourceHeight_, int32_t width_,
                                   int32_t height_) const {
    // Without the generation test an unconfigured scaler would match a request for all-zero sizes.
    return generation != 0 && sourceWidth == sourceWidth_ && sourceHeight == sourceHeight_ && width == width_ &&
           height == height_;
}

void BilinearScaler::stretch(const uint8_t* row, uint8_t* out) const {
    const __m128i zero = _mm_setzero_si128();
    const int32_t* offsets = columnOffsets.data();
    const __m128i* weights = reinterpret_cast<const __m128i*>(columnWeights.data());
    // Each group is four output pixels, 16 bytes of out, so out must hold whole groups, not just
    // width pixels.
    const size_t groups = columnOffsets.size() / 4;
    for (size_t g = 0; g < groups; ++g) {
        __m128i halves[2];
        for (int half = 0; half < 2; ++half) {
            // Each load holds an output pixel's two texels; side by side: left, left, right, right.
            const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offsets[4 * g + 2 * half]));
            const __m128i second =
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offsets[4 * g + 2 * half + 1]));
            // Interleaving the two 8-byte loads puts both left texels in the low half and both
            // right texels in the high half, matching the per-pixel weight lanes.
            const __m128i texels = _mm_unpacklo_epi32(first, second);
            halves[half] = blend(_mm_unpacklo_epi8(texels, zero), _mm_unpackhi_epi8(texels, zero),
                                 _mm_loadu_si128(weights + 2 * g + half));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * g), _mm_packus_epi16(halves[0], halves[1]));
    }
}

const uint8_t* BilinearScaler::stretchedRow(const uint8_t* source, int32_t sourceRow, int32_t keep,
                                            RowCache& cache) const {
    // Rows stretched under another configuration may have another length and layout, so the cache
    // is resized and emptied.
    if (cache.generation != generation) {
        for (int i = 0; i < 2; ++i) {
            cache.rows[i].resize(columnOffsets.size() * 4);
            cache.sourceRow[i] = -1;
        }
        cache.generation = generation;
    }
    for (int i = 0; i < 2; ++i)
        if (cache.sourceRow[i] == sourceRow)
            return cache.rows[i].data();
    // Into the entry that does not hold the other row this output row needs.
    const int entry = cache.sourceRow[0] == keep ? 1 : 0;
    stretch(source + static_cast<size_t>(sourceRow) * static_cast<size_t>(sourceWidth) * 4, cache.rows[entry].data());
    cache.sourceRow[entry] = sourceRow;
    return cache.rows[entry].data();
}

void BilinearScaler::scaleRow(const uint8_t* source, int32_t y, uint8_t* out, RowCache& cache) const {
    const Tap t = tap(y, sourceHeight, height);
    const size_t bytes = static_cast<size_t>(width) * 4;
    // With weight 0 only one row is needed, so keep -1 lets either entry be replaced.
    const uint8_t* top = stretchedRow(source, t.first, t.weight == 0 ? -1 : t.first + 1, cache);
    if (t.weight == 0) {
        std::memcpy(out, top, bytes);
        return;
    }
    // Keeping t.first here stops the bottom row from overwriting the buffer top still points into.
    const uint8_t* bottom = stretchedRow(source, t.first + 1, t.first, cache);
    const __m128i zero = _mm_setzero_si128();
    const __m128i weight = _mm_set1_epi16(static_cast<short>(t.weight));
    size_t i = 0;
    // Four pixels per pass; the byte loop after it blends the last width % 4 pixels with the same
    // rounding.
    for (; i + 16 <= bytes; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i));
        const __m128i low = blend(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), weight);
        const __m128i high = blend(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), weight);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
    }
    for (; i < bytes; ++i)
        out[i] = static_cast<uint8_t>((top[i] * (256 - t.weight) + bottom[i] * t.weight + 128) >> 8);
}

void BilinearScaler::scale(const uint8_t* source, uint8_t* out) const {
    // A fresh cache, so rows stretched by earlier calls are never reused.
    RowCache cache;
    for (int32_t y = 0; y < height; ++y)
        scaleRow(source, y, out + static_cast<size_t>(y) * static_cast<size_t>(width) * 4, cache);
}
