// Small arithmetic shared by the recorder's stages and the application's frame loop: whole
// 4 x 4 blocks, saturating float-to-int conversion of typed rates, and the measured rate.
#pragma once
#include <cstdint>
#include <limits>

// A side rounded up to whole 4 x 4 blocks: the size frames are compressed and coded at.
inline int32_t alignToBlock(int32_t side) { return (side + 3) / 4 * 4; }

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
