#include "RecordingTimeBase.h"

#include <limits>

RecordingTimeBase recordingTimeBase;

void RecordingTimeBase::set(int32_t numerator, int32_t denominator, float framesPerSecond) {
    this->numerator = numerator;
    this->denominator = denominator;
    this->framesPerSecond = framesPerSecond;
    cachedTicksPerFrame = -1;
}

std::pair<int32_t, int32_t> RecordingTimeBase::timeBase() const {
    return {numerator, denominator};
}

int32_t RecordingTimeBase::ticksPerFrame() {
    if (cachedTicksPerFrame < 0) {
        cachedTicksPerFrame = computeTicksPerFrame();
    }
    return cachedTicksPerFrame;
}

int32_t RecordingTimeBase::computeTicksPerFrame() const {
    if (!(framesPerSecond > 0.0f)) {
        return 0;
    }
    // A tiny rate gives more ticks than int32 holds: clamped.
    return truncateToInt32(static_cast<float>(denominator) / framesPerSecond);
}

int32_t truncateToInt32(float value) {
    if (value != value) return 0;
    if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int64_t RecordingTimeBase::millisecondsToTicks(int32_t milliseconds) const {
    // 64-bit product, so recordings past 6 h 37 min at 1/90000 s keep exact timestamps.
    return static_cast<int64_t>(denominator / 1000) * milliseconds;
}
