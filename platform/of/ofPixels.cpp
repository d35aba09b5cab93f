// ofPixels' shape check, allocation and copy.
#include "ofPixels.h"

bool ofPixels::setShape(int width_, int height_, int channels_) {
    if (width_ <= 0 || height_ <= 0 || (channels_ != 1 && channels_ != 3 && channels_ != 4)) {
        clear();
        return false;
    }
    width = width_;
    height = height_;
    channels = channels_;
    return true;
}

void ofPixels::allocate(int width_, int height_, int channels_) {
    if (setShape(width_, height_, channels_))
        data.assign(static_cast<size_t>(width) * height * channels, 0);
}

void ofPixels::setFromPixels(const uint8_t* source, int width_, int height_, int channels_) {
    if (!source) {
        allocate(width_, height_, channels_);
        return;
    }
    // One copy into the buffer's existing capacity: this runs once per recorded frame.
    if (setShape(width_, height_, channels_))
        data.assign(source, source + static_cast<size_t>(width) * height * channels);
}

void ofPixels::clear() {
    data.clear();
    data.shrink_to_fit();
    width = height = channels = 0;
}
