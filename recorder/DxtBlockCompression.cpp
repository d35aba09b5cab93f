// The DXT block compressors' SSE2 implementation (frame compressor's worker, benchmarks, tests).
#include "DxtBlockCompression.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

namespace {

// Endpoint quantisation to RGB565 precision; alpha is dropped from the palette.
alignas(16) const uint8_t quantiseMask[16] = {0xF8, 0xFC, 0xF8, 0x00, 0xF8, 0xFC, 0xF8, 0x00,
                                              0xF8, 0xFC, 0xF8, 0x00, 0xF8, 0xFC, 0xF8, 0x00};
// High halves of these products are x >> 5 (red, blue) and x >> 6 (green): bit replication.
alignas(16) const uint16_t replicationShift[8] = {1 << 11, 1 << 10, 1 << 11, 0,
                                                  1 << 11, 1 << 10, 1 << 11, 0};
// High halves of the signed products give floor(x / 3), floor(x / 7), floor(x / 14)
// over the values that occur here.
alignas(16) const int16_t divideBy3[8] = {21846, 21846, 21846, 21846, 21846, 21846, 21846, 21846};
alignas(16) const int16_t divideBy7[8] = {9363, 9363, 9363, 9363, 9363, 9363, 9363, 9363};
alignas(16) const int16_t divideBy14[8] = {4682, 4682, 4682, 4682, 4682, 4682, 4682, 4682};
// Alpha level k is ((7 - k) x low + k x high) / 7, lane k.
alignas(16) const int16_t lowAlphaWeights[8] = {7, 6, 5, 4, 3, 2, 1, 0};
alignas(16) const int16_t highAlphaWeights[8] = {0, 1, 2, 3, 4, 5, 6, 7};
alignas(16) const int16_t wordOne[8] = {1, 1, 1, 1, 1, 1, 1, 1};
alignas(16) const int16_t wordTwo[8] = {2, 2, 2, 2, 2, 2, 2, 2};
alignas(16) const uint8_t byteOne[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
alignas(16) const uint8_t byteTwo[16] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
alignas(16) const uint8_t byteSeven[16] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
alignas(16) const uint32_t lowDwordOfEachHalf[4] = {0xFFFFFFFF, 0, 0xFFFFFFFF, 0};
alignas(16) const uint32_t lowByteOfDword[4] = {0xFF, 0xFF, 0xFF, 0xFF};
// Pixel j of each half, its 3-bit index moved from bit 8j to bit 3j.
alignas(16) const uint64_t alphaIndexMask[8][2] = {
    {7ull << 0, 7ull << 0},   {7ull << 3, 7ull << 3},   {7ull << 6, 7ull << 6},
    {7ull << 9, 7ull << 9},   {7ull << 12, 7ull << 12}, {7ull << 15, 7ull << 15},
    {7ull << 18, 7ull << 18}, {7ull << 21, 7ull << 21}};

inline __m128i load(const void* table) {
    return _mm_load_si128(static_cast<const __m128i*>(table));
}

// The pixels of one row as SAD operands, each beside four zero bytes: left holds pixels 0
// and 1 of the row, right pixels 2 and 3.
struct RowOperands {
    __m128i left;
    __m128i right;
};

inline RowOperands rowOperands(__m128i row) {
    const __m128i zero = _mm_setzero_si128();
    return {_mm_unpacklo_epi32(row, zero), _mm_unpackhi_epi32(row, zero)};
}

// Distances of the 8 pixels of two rows to one palette colour (red, green, blue, 0 and four
// zero bytes), as 16-bit lanes in pixel order. The pixel's alpha adds the same amount to
// every colour's distance, so it changes no comparison.
inline __m128i rowPairDistances(const RowOperands& first, const RowOperands& second,
                                __m128i color) {
    const __m128i firstRow =
        _mm_packs_epi32(_mm_sad_epu8(first.left, color), _mm_sad_epu8(first.right, color));
    const __m128i secondRow =
        _mm_packs_epi32(_mm_sad_epu8(second.left, color), _mm_sad_epu8(second.right, color));
    return _mm_packs_epi32(firstRow, secondRow);
}

struct Distances {
    __m128i firstHalf;   // rows 0 and 1
    __m128i secondHalf;  // rows 2 and 3
};

inline Distances paletteDistances(const RowOperands (&rows)[4], __m128i color) {
    return {rowPairDistances(rows[0], rows[1], color), rowPairDistances(rows[2], rows[3], color)};
}

// Index 2a + b with a = (d1 > d2 and d0 > d2) or (d1 > d3 and d0 > d3), b = d2 > d3 and d0 > d3.
inline __m128i colorIndexRule(__m128i d0, __m128i d1, __m128i d2, __m128i d3) {
    const __m128i d0AboveD2 = _mm_cmpgt_epi16(d0, d2);
    const __m128i d0AboveD3 = _mm_cmpgt_epi16(d0, d3);
    const __m128i a = _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi16(d1, d2), d0AboveD2),
                                   _mm_and_si128(_mm_cmpgt_epi16(d1, d3), d0AboveD3));
    const __m128i b = _mm_and_si128(_mm_cmpgt_epi16(d2, d3), d0AboveD3);
    return _mm_or_si128(_mm_and_si128(a, load(wordTwo)), _mm_and_si128(b, load(wordOne)));
}

// Broadcasts 16-bit lane `lane` to all eight lanes.
template <int lane>
inline __m128i broadcastWord(__m128i v) {
    if constexpr (lane < 4) {
        return _mm_shuffle_epi32(_mm_shufflelo_epi16(v, lane * 0x55), 0x00);
    } else {
        return _mm_shuffle_epi32(_mm_shufflehi_epi16(v, (lane - 4) * 0x55), 0xAA);
    }
}

// Adds 1 in every byte lane whose alpha does not exceed threshold `k`.
template <int k>
inline __m128i countNotExceeded(__m128i count, __m128i alphas, __m128i thresholdPairs) {
    const __m128i threshold = broadcastWord<k>(thresholdPairs);
    const __m128i atMost = _mm_cmpeq_epi8(_mm_min_epu8(alphas, threshold), alphas);
    return _mm_add_epi8(count, _mm_and_si128(atMost, load(byteOne)));
}

template <int j>
inline __m128i gatherAlphaIndex(__m128i indices) {
    return _mm_and_si128(_mm_srli_epi64(indices, 5 * j), load(alphaIndexMask[j]));
}

inline uint32_t toRgb565(uint32_t rgba) {
    const uint32_t red = rgba & 0xFF;
    const uint32_t green = (rgba >> 8) & 0xFF;
    const uint32_t blue = (rgba >> 16) & 0xFF;
    return ((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3);
}

// Copies the 4 x 4 block at source (rows rowBytes apart) into the aligned local array.
inline void gatherBlock(const uint8_t* source, size_t rowBytes, uint8_t* block) {
    auto row = [&](int i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i * rowBytes));
    };
    _mm_store_si128(reinterpret_cast<__m128i*>(block), row(0));
    _mm_store_si128(reinterpret_cast<__m128i*>(block + 16), row(1));
    _mm_store_si128(reinterpret_cast<__m128i*>(block + 32), row(2));
    _mm_store_si128(reinterpret_cast<__m128i*>(block + 48), row(3));
}

// Per-channel bounding box, pulled in by one sixteenth of its extent: the high endpoint in
// bytes 0-3, the low one in bytes 4-7 (RGBA each).
inline __m128i blockEndpoints(const uint8_t* block) {
    const __m128i row0 = load(block);
    const __m128i row1 = load(block + 16);
    const __m128i row2 = load(block + 32);
    const __m128i row3 = load(block + 48);
    __m128i maximum = _mm_max_epu8(_mm_max_epu8(row0, row1), _mm_max_epu8(row2, row3));
    __m128i minimum = _mm_min_epu8(_mm_min_epu8(row0, row1), _mm_min_epu8(row2, row3));
    maximum = _mm_max_epu8(maximum, _mm_srli_si128(maximum, 8));
    minimum = _mm_min_epu8(minimum, _mm_srli_si128(minimum, 8));
    maximum = _mm_max_epu8(maximum, _mm_srli_si128(maximum, 4));
    minimum = _mm_min_epu8(minimum, _mm_srli_si128(minimum, 4));

    // 16-bit lanes: max in 0-3, min in 4-7
    const __m128i bounds =
        _mm_unpacklo_epi8(_mm_unpacklo_epi32(maximum, minimum), _mm_setzero_si128());
    const __m128i minimums = _mm_unpackhi_epi64(bounds, bounds);
    const __m128i inset = _mm_srli_epi16(_mm_sub_epi16(bounds, minimums), 4);  // lanes 0-3
    const __m128i high = _mm_sub_epi16(bounds, inset);
    const __m128i low = _mm_add_epi16(minimums, inset);
    return _mm_packus_epi16(_mm_unpacklo_epi64(high, low), _mm_setzero_si128());
}

inline uint32_t rgba(const uint8_t* color) {
    uint32_t value;
    std::memcpy(&value, color, 4);
    return value;
}

// The colour index word for the block, from endpoints laid out as blockEndpoints gives them.
inline uint32_t colorIndexWord(const uint8_t* block, __m128i endpoints) {
    const __m128i zero = _mm_setzero_si128();

    // Palette in 16-bit lanes: P0 (from the high endpoint) in 0-3, P1 in 4-7.
    endpoints = _mm_unpacklo_epi8(_mm_and_si128(endpoints, load(quantiseMask)), zero);
    endpoints = _mm_or_si128(endpoints, _mm_mulhi_epu16(endpoints, load(replicationShift)));
    const __m128i p0 = _mm_unpacklo_epi64(endpoints, endpoints);
    const __m128i p1 = _mm_unpackhi_epi64(endpoints, endpoints);
    const __m128i p2 = _mm_mulhi_epi16(_mm_add_epi16(_mm_add_epi16(p0, p0), p1), load(divideBy3));
    const __m128i p3 = _mm_mulhi_epi16(_mm_add_epi16(_mm_add_epi16(p1, p1), p0), load(divideBy3));
    // Each colour as red, green, blue, 0 and four zero bytes, in both halves.
    auto sadLayout = [](__m128i color) {
        return _mm_and_si128(_mm_packus_epi16(color, color), load(lowDwordOfEachHalf));
    };

    const RowOperands rows[4] = {rowOperands(load(block)), rowOperands(load(block + 16)),
                                 rowOperands(load(block + 32)), rowOperands(load(block + 48))};
    const Distances d0 = paletteDistances(rows, sadLayout(p0));
    const Distances d1 = paletteDistances(rows, sadLayout(p1));
    const Distances d2 = paletteDistances(rows, sadLayout(p2));
    const Distances d3 = paletteDistances(rows, sadLayout(p3));

    const __m128i indices = _mm_packus_epi16(
        colorIndexRule(d0.firstHalf, d1.firstHalf, d2.firstHalf, d3.firstHalf),
        colorIndexRule(d0.secondHalf, d1.secondHalf, d2.secondHalf, d3.secondHalf));
    // Each 32-bit lane holds four 2-bit indices in its bytes: fold them into its low byte.
    __m128i folded = _mm_or_si128(indices, _mm_srli_epi32(indices, 6));
    folded = _mm_or_si128(folded, _mm_srli_epi32(folded, 12));
    folded = _mm_and_si128(folded, load(lowByteOfDword));
    folded = _mm_packs_epi32(folded, folded);
    folded = _mm_packus_epi16(folded, folded);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(folded));
}

// colour0, colour1 and the colour indices: 8 bytes.
inline void writeColorBlock(const uint8_t* block, uint8_t*& destination, __m128i endpoints) {
    const uint32_t high = static_cast<uint32_t>(_mm_cvtsi128_si32(endpoints));
    const uint32_t low = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(endpoints, 4)));
    const uint32_t colors = toRgb565(high) | toRgb565(low) << 16;
    const uint32_t indices = colorIndexWord(block, endpoints);
    std::memcpy(destination, &colors, 4);
    std::memcpy(destination + 4, &indices, 4);
    destination += 8;
}

}  // namespace

void emitColorIndices(const uint8_t* block, uint8_t*& destination, const uint8_t* lowColor,
                      const uint8_t* highColor) {
    const __m128i endpoints =
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(rgba(highColor))),
                           _mm_cvtsi32_si128(static_cast<int>(rgba(lowColor))));
    const uint32_t word = colorIndexWord(block, endpoints);
    std::memcpy(destination, &word, 4);
    destination += 4;
}

void emitAlphaIndices(const uint8_t* block, uint8_t*& destination, uint8_t lowAlpha,
                      uint8_t highAlpha) {
    const __m128i alphas = _mm_packus_epi16(
        _mm_packs_epi32(_mm_srli_epi32(load(block), 24), _mm_srli_epi32(load(block + 16), 24)),
        _mm_packs_epi32(_mm_srli_epi32(load(block + 32), 24),
                        _mm_srli_epi32(load(block + 48), 24)));

    // Thresholds T0..T6 in 16-bit lanes: level k plus floor((high - low) / 14).
    const __m128i low = _mm_set1_epi16(lowAlpha);
    const __m128i high = _mm_set1_epi16(highAlpha);
    const __m128i levels =
        _mm_mulhi_epi16(_mm_add_epi16(_mm_mullo_epi16(low, load(lowAlphaWeights)),
                                      _mm_mullo_epi16(high, load(highAlphaWeights))),
                        load(divideBy7));
    const __m128i halfStep = _mm_mulhi_epi16(_mm_sub_epi16(high, low), load(divideBy14));
    const __m128i thresholds = _mm_packus_epi16(_mm_add_epi16(levels, halfStep), levels);
    const __m128i thresholdPairs = _mm_unpacklo_epi8(thresholds, thresholds);

    __m128i count = _mm_setzero_si128();
    count = countNotExceeded<0>(count, alphas, thresholdPairs);
    count = countNotExceeded<1>(count, alphas, thresholdPairs);
    count = countNotExceeded<2>(count, alphas, thresholdPairs);
    count = countNotExceeded<3>(count, alphas, thresholdPairs);
    count = countNotExceeded<4>(count, alphas, thresholdPairs);
    count = countNotExceeded<5>(count, alphas, thresholdPairs);
    count = countNotExceeded<6>(count, alphas, thresholdPairs);

    // Level 7 - count to the DXT5 index: (count + 1) & 7, then 0 and 1 exchanged.
    __m128i indices = _mm_and_si128(_mm_add_epi8(count, load(byteOne)), load(byteSeven));
    indices = _mm_xor_si128(indices,
                            _mm_and_si128(_mm_cmpgt_epi8(load(byteTwo), indices), load(byteOne)));

    // 24 bits of indices per half of the block.
    __m128i packed = _mm_or_si128(gatherAlphaIndex<0>(indices), gatherAlphaIndex<1>(indices));
    packed = _mm_or_si128(packed, gatherAlphaIndex<2>(indices));
    packed = _mm_or_si128(packed, gatherAlphaIndex<3>(indices));
    packed = _mm_or_si128(packed, gatherAlphaIndex<4>(indices));
    packed = _mm_or_si128(packed, gatherAlphaIndex<5>(indices));
    packed = _mm_or_si128(packed, gatherAlphaIndex<6>(indices));
    packed = _mm_or_si128(packed, gatherAlphaIndex<7>(indices));

    const uint64_t firstHalf = static_cast<uint32_t>(_mm_cvtsi128_si32(packed));
    const uint64_t secondHalf = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
    const uint64_t bits = firstHalf | (secondHalf << 24);
    uint8_t bytes[8];
    std::memcpy(bytes, &bits, 8);
    std::memcpy(destination, bytes, 6);
    destination += 6;
}

void compressDxt1(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) {
        return;
    }
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    alignas(16) uint8_t block[64];
    for (int32_t blockRow = 0; blockRow < height / 4; ++blockRow) {
        const uint8_t* rowStart = source + static_cast<size_t>(blockRow) * 4 * rowBytes;
        for (int32_t column = 0; column < width / 4; ++column) {
            gatherBlock(rowStart + static_cast<size_t>(column) * 16, rowBytes, block);
            writeColorBlock(block, destination, blockEndpoints(block));
        }
    }
}

void compressDxt5(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height,
                  int32_t outputPitch) {
    if (width <= 0 || height <= 0) {
        return;
    }
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const size_t blockRowBytes = static_cast<size_t>(width / 4) * 16;
    const size_t pitch = outputPitch > 0 && static_cast<size_t>(outputPitch) > blockRowBytes
                             ? static_cast<size_t>(outputPitch)
                             : blockRowBytes;
    alignas(16) uint8_t block[64];
    for (int32_t blockRow = 0; blockRow < height / 4; ++blockRow) {
        const uint8_t* rowStart = source + static_cast<size_t>(blockRow) * 4 * rowBytes;
        uint8_t* output = destination + static_cast<size_t>(blockRow) * pitch;
        for (int32_t column = 0; column < width / 4; ++column) {
            gatherBlock(rowStart + static_cast<size_t>(column) * 16, rowBytes, block);
            const __m128i endpoints = blockEndpoints(block);
            const uint8_t highAlpha = static_cast<uint8_t>(_mm_extract_epi16(endpoints, 1) >> 8);
            const uint8_t lowAlpha = static_cast<uint8_t>(_mm_extract_epi16(endpoints, 3) >> 8);
            *output++ = highAlpha;
            *output++ = lowAlpha;
            emitAlphaIndices(block, output, lowAlpha, highAlpha);
            writeColorBlock(block, output, endpoints);
        }
    }
}
