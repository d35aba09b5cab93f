// TestPattern: drawing the test patterns of texshare-send; see TestPattern.h.
#include "TestPattern.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// Only the low 16 bits of the frame number are shown.
constexpr int counterBits = 16;
constexpr uint8_t counterGrey = 128;

// Requires exactly six hex digits in either case and parses them as three pairs. For example,
// "12aB3f" gives 0x12, 0xab and 0x3f.
bool parseHexColour(const std::string& hex, uint8_t (&channels)[3]) {
    if (hex.size() != 6) return false;
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    for (int i = 0; i < 3; ++i)
        channels[i] = static_cast<uint8_t>(std::strtoul(hex.substr(size_t(i) * 2, 2).c_str(), nullptr, 16));
    return true;
}

}  // namespace

// On failure the current pattern is left unchanged, because kind and the colours are assigned only
// after their text parses.
bool TestPattern::parse(const std::string& text) {
    const std::string solidPrefix = "solid:", alternatePrefix = "alternate:";
    if (text == "bars") {
        kind = Kind::Bars;
    } else if (text == "quadrants") {
        kind = Kind::Quadrants;
    } else if (text == "counter") {
        kind = Kind::Counter;
    } else if (text.compare(0, solidPrefix.size(), solidPrefix) == 0) {
        uint8_t channels[3];
        if (!parseHexColour(text.substr(solidPrefix.size()), channels)) return false;
        kind = Kind::Solid;
        solid = {channels[0], channels[1], channels[2]};
    } else if (text.compare(0, alternatePrefix.size(), alternatePrefix) == 0) {
        const std::string colours = text.substr(alternatePrefix.size());
        uint8_t even[3], odd[3];
        // 13 characters: six hex digits, a colon, and six more.
        if (colours.size() != 13 || colours[6] != ':' || !parseHexColour(colours.substr(0, 6), even) ||
            !parseHexColour(colours.substr(7), odd))
            return false;
        kind = Kind::Alternate;
        // The even frames' colour is kept in `solid`.
        solid = {even[0], even[1], even[2]};
        second = {odd[0], odd[1], odd[2]};
    } else {
        return false;
    }
    return true;
}

TestPattern::Colour TestPattern::counterColourAt(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                                 uint64_t frameNumber) const {
    const Colour grey{counterGrey, counterGrey, counterGrey};
    const uint32_t quarter = height / 4;
    // The square's side is the smaller of a cell's width and the quarter's height. Below 16
    // columns or 4 rows the side is 0 and the whole frame is grey.
    const uint32_t side = std::min(width / counterBits, quarter);
    if (side == 0 || y >= quarter) return grey;
    // Cell bounds are scaled back from the bit index. When the width is not a multiple of 16,
    // cells differ by a pixel and each square is centred in its own cell.
    const uint32_t bit = uint32_t(uint64_t(x) * counterBits / width);
    const uint32_t cellLeft = uint32_t(uint64_t(bit) * width / counterBits);
    const uint32_t cellRight = uint32_t(uint64_t(bit + 1) * width / counterBits);
    const uint32_t squareLeft = cellLeft + (cellRight - cellLeft - side) / 2;
    // For 320x160, the quarter is 40 rows and the side is 20, so the squares span rows 10 to 29.
    const uint32_t squareTop = (quarter - side) / 2;
    if (x < squareLeft || x >= squareLeft + side || y < squareTop || y >= squareTop + side) return grey;
    // Bit 0, the leftmost, takes bit 15 of the frame number.
    const bool set = (frameNumber >> (counterBits - 1 - bit)) & 1;
    return set ? Colour{255, 255, 255} : Colour{0, 0, 0};
}

TestPattern::Colour TestPattern::colourAt(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                          uint64_t frameNumber) const {
    static const Colour bars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                   {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    switch (kind) {
    case Kind::Bars:
        // The index x * 8 / width stays within 0..7 because x is less than width. The 64-bit
        // product cannot overflow.
        return bars[uint64_t(x) * 8 / width];
    case Kind::Solid:
        return solid;
    case Kind::Alternate:
        return frameNumber % 2 ? second : solid;
    case Kind::Quadrants: {
        const bool right = x >= width / 2, bottom = y >= height / 2;
        if (!bottom) return right ? Colour{0, 255, 0} : Colour{255, 0, 0};
        return right ? Colour{255, 255, 255} : Colour{0, 0, 255};
    }
    case Kind::Counter:
        return counterColourAt(x, y, width, height, frameNumber);
    }
    // Reached only if kind holds no listed enumerator.
    return solid;
}

void TestPattern::draw(uint32_t width, uint32_t height, uint64_t frameNumber, uint8_t* pixels) const {
    // Bars and single colours have all rows alike: each row after the first drawn is a copy of
    // it, so that a large frame takes a few milliseconds.
    const bool rowsAlike = kind == Kind::Bars || kind == Kind::Solid || kind == Kind::Alternate;
    const size_t rowBytes = size_t(width) * 4;
    const uint8_t* firstRow = nullptr;
    for (uint32_t y = 0; y < height; ++y) {
        // y counts from the top; shared frames store the bottom row first.
        uint8_t* row = pixels + size_t(height - 1 - y) * rowBytes;
        if (rowsAlike && firstRow) {
            std::memcpy(row, firstRow, rowBytes);
            continue;
        }
        for (uint32_t x = 0; x < width; ++x) {
            const Colour c = colourAt(x, y, width, height, frameNumber);
            row[x * 4 + 0] = c.r;
            row[x * 4 + 1] = c.g;
            row[x * 4 + 2] = c.b;
            row[x * 4 + 3] = 255;
        }
        // Only the bars, solid and alternate kinds read this row back.
        firstRow = row;
    }
}
