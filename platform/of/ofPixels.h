// Toolkit subset: ofPixels, 8-bit pixels in memory. Frame buffers read back into it (screenshots,
// the recorder) and ofSaveImage writes it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// 8-bit pixels, 1, 3 or 4 channels, rows packed top row first.
class ofPixels {
public:
    void allocate(int width, int height, int channels);
    void setFromPixels(const uint8_t* data, int width, int height, int channels);
    void clear();
    bool isAllocated() const { return !data.empty(); }
    uint8_t* getData() { return data.data(); }
    const uint8_t* getData() const { return data.data(); }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getNumChannels() const { return channels; }
    size_t size() const { return data.size(); }
    // Bytes of the pixel at (x, y), y = 0 the top row.
    uint8_t* at(int x, int y) { return data.data() + (static_cast<size_t>(y) * width + x) * channels; }
    const uint8_t* at(int x, int y) const { return data.data() + (static_cast<size_t>(y) * width + x) * channels; }

private:
    // Takes the size when it is valid; otherwise clears and returns false.
    bool setShape(int width, int height, int channels);

    std::vector<uint8_t> data;
    int width = 0, height = 0, channels = 0;
};
