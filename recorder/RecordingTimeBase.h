#pragma once
#include <cstdint>
#include <utility>

// A movie time base (numerator / denominator seconds per tick) with the frame rate.
// Ticks per frame is 0 for a rate of 0 or below and clamped to the 32-bit range.
class RecordingTimeBase {
public:
    void set(int32_t numerator, int32_t denominator, float framesPerSecond);
    std::pair<int32_t, int32_t> timeBase() const;
    int32_t ticksPerFrame();
    int64_t millisecondsToTicks(int32_t milliseconds) const;

private:
    int32_t computeTicksPerFrame() const;

    int32_t numerator = 0;
    int32_t denominator = 0;
    float framesPerSecond = 50.0f;
    int32_t cachedTicksPerFrame = -1;
};

extern RecordingTimeBase recordingTimeBase;

// A float truncated toward zero and saturated to the 32-bit range, NaN giving 0: converting
// a value outside int32's range is undefined, and frame rates can come from a hand-edited file.
int32_t truncateToInt32(float value);
