// TestPattern: the images texshare-send publishes (bars, a solid colour, two colours in turn,
// quadrants, a frame counter).
#pragma once
#include <cstdint>
#include <string>

// The images texshare-send publishes, each drawn as it should look upright.
//   bars           eight vertical colour bars: white, yellow, cyan, green, magenta, red, blue, black
//   solid:RRGGBB   one colour
//   alternate:RRGGBB:RRGGBB
//                  the whole frame in the first colour on even frames, the second on odd ones
//                  (a frame read while the next was written shows both)
//   quadrants      top-left red, top-right green, bottom-left blue, bottom-right white
//   counter        grey; the frame number as 16 bits, most significant left, in 16 squares
//                  across the top quarter (white 1, black 0); bit i (0 = most significant)
//                  is centred at x = (i + 0.5) * width / 16, y = height / 8 from the top
class TestPattern {
public:
    // Reads a pattern argument; false for an unknown one.
    bool parse(const std::string& text);
    bool changesEveryFrame() const { return kind == Kind::Counter || kind == Kind::Alternate; }
    // pixels: width * height RGBA pixels, written bottom row first as a shared frame is.
    void draw(uint32_t width, uint32_t height, uint64_t frameNumber, uint8_t* pixels) const;

private:
    enum class Kind { Bars, Solid, Alternate, Quadrants, Counter };
    struct Colour {
        uint8_t r, g, b;
    };
    Colour colourAt(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint64_t frameNumber) const;
    Colour counterColourAt(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint64_t frameNumber) const;

    Kind kind = Kind::Bars;
    Colour solid{0, 0, 0};
    Colour second{0, 0, 0};   // the odd frames' colour of Alternate
};
