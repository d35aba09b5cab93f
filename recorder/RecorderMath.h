// Small arithmetic shared by the recorder's stages and the application's frame loop: whole
// 4 x 4 blocks, the sizes a movie can hold, saturating float-to-int conversion of typed rates,
// and the measured rate.
#pragma once
#include <cstdint>
#include <limits>

// A side rounded up to whole 4 x 4 blocks: the size frames are compressed and coded at. 64 bits,
// as the largest side rounds up past int32's range.
inline int64_t alignToBlock(int64_t side) { return (side + 3) / 4 * 4; }

// What FFmpeg 5.1 takes for a Hap movie in a QuickTime file. The mov muxer refuses a side above
// 65535 ("too large for mov/mp4"); the encoder's picture size check refuses a coded size (whole
// blocks) for which 8 x (width + 128) x (height + 128) reaches 2^31.
constexpr int32_t largestMovieSide = 65535;
inline bool movieHoldsSize(int32_t width, int32_t height) {
    if (width < 1 || height < 1 || width > largestMovieSide || height > largestMovieSide)
        return false;
    return (alignToBlock(width) + 128) * (alignToBlock(height) + 128) * 8 < (int64_t{1} << 31);
}

struct RecordingSize {
    int32_t width = 0, height = 0;
};

// The largest size a movie holds of about the shape of width x height (both at least 1): what the
// operator is offered in place of a size too large.
inline RecordingSize largestMovieSizeOfShape(int32_t width, int32_t height) {
    const bool wide = width >= height;
    const int64_t longer = wide ? width : height, shorter = wide ? height : width;
    auto sizeFor = [&](int64_t side) {
        const int64_t other = (2 * shorter * side + longer) / (2 * longer);   // rounded
        const int32_t a = static_cast<int32_t>(side), b = static_cast<int32_t>(other > 0 ? other : 1);
        return wide ? RecordingSize{a, b} : RecordingSize{b, a};
    };
    // Both sides grow with the longer one, so the largest that fits is found by halving; 1 x 1 fits.
    int64_t fits = 1, refused = (longer < largestMovieSide ? longer : largestMovieSide) + 1;
    while (refused - fits > 1) {
        const int64_t side = (fits + refused) / 2;
        const RecordingSize size = sizeFor(side);
        if (movieHoldsSize(size.width, size.height))
            fits = side;
        else
            refused = side;
    }
    return sizeFor(fits);
}

// A float truncated toward zero and saturated to the 32-bit range, NaN giving 0: converting
// a value outside int32's range is undefined, and frame rates can come from a hand-edited file.
inline int32_t truncateToInt32(float value) {
    if (value != value) return 0;
    if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Frames written per second since the first frame, on whole milliseconds of the monotonic
// clock; 0 before the first frame (first time 0) and within its first millisecond.
inline float recordingFps(uint64_t framesWritten, int64_t firstFrameTimeNs, int64_t nowNs) {
    if (firstFrameTimeNs == 0)
        return 0;
    const int64_t elapsedMs = (nowNs - firstFrameTimeNs) / 1000000;
    const float seconds = static_cast<float>(elapsedMs) / 1000.0f;
    if (seconds == 0)
        return 0;
    return static_cast<float>(framesWritten) / seconds;
}
