#include "ofPixels.h"

#include <cstring>

void ofPixels::allocate(int width_, int height_, int channels_) {
    if (width_ <= 0 || height_ <= 0 || (channels_ != 1 && channels_ != 3 && channels_ != 4)) {
        clear();
        return;
    }
    width = width_;
    height = height_;
    channels = channels_;
    data.assign(static_cast<size_t>(width) * height * channels, 0);
}

void ofPixels::setFromPixels(const uint8_t* source, int width_, int height_, int channels_) {
    allocate(width_, height_, channels_);
    if (source && !data.empty())
        std::memcpy(data.data(), source, data.size());
}

void ofPixels::clear() {
    data.clear();
    data.shrink_to_fit();
    width = height = channels = 0;
}
