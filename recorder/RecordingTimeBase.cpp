// The time base's arithmetic and the packet timestamps (writer thread).
#include "RecordingTimeBase.h"

#include <algorithm>

#include "RecorderMath.h"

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

bool RecordingTimeBase::carriesFrameRate() {
    return framesPerSecond >= lowestFrameRate && ticksPerFrame() > 0;
}

int64_t RecordingTimeBase::millisecondsToTicks(int32_t milliseconds) const {
    // 64-bit product, so recordings past 6 h 37 min at 1/90000 s keep exact timestamps.
    return static_cast<int64_t>(denominator / 1000) * milliseconds;
}

PacketTimes packetTimes(Stopwatch& stopwatch, RecordingTimeBase& timeBase, const PacketTimes* previous) {
    // The stopwatch reading goes in as a 32-bit count of milliseconds, as the time base takes it.
    PacketTimes times;
    times.dts = timeBase.millisecondsToTicks(static_cast<int32_t>(stopwatch.elapsed()));
    times.pts = timeBase.millisecondsToTicks(static_cast<int32_t>(stopwatch.elapsed()));
    times.duration = timeBase.ticksPerFrame();
    if (previous) {
        const int64_t millisecond = timeBase.millisecondsToTicks(1);
        times.dts = std::max(times.dts, previous->dts + millisecond);
        times.pts = std::max(times.pts, previous->pts + millisecond);
    }
    // A frame is shown no earlier than it is decoded.
    times.pts = std::max(times.pts, times.dts);
    return times;
}
