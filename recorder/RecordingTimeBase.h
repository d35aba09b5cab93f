// The movie's time base in ticks with the recording's frame rate, and the timestamps of one
// packet: used by the writer thread, built once for the program.
#pragma once
#include <cstdint>
#include <utility>

#include "Stopwatch.h"

// A movie time base (numerator / denominator seconds per tick) with the frame rate.
// Ticks per frame is 0 for a rate of 0 or below and clamped to the 32-bit range.
class RecordingTimeBase {
public:
    void set(int32_t numerator, int32_t denominator, float framesPerSecond);
    std::pair<int32_t, int32_t> timeBase() const;
    int32_t ticksPerFrame();
    int64_t millisecondsToTicks(int32_t milliseconds) const;
    // Whether a movie can carry the rate: at least lowestFrameRate, and a frame lasting at
    // least one tick. NaN, 0 and below are not rates.
    bool carriesFrameRate();

    // The main loop runs at the rate's whole part, so below one frame a second it is not paced
    // at all: frames would come hundreds of times as often as they last.
    static constexpr float lowestFrameRate = 1.0f;

private:
    int32_t computeTicksPerFrame() const;

    int32_t numerator = 0;
    int32_t denominator = 0;
    float framesPerSecond = 50.0f;
    int32_t cachedTicksPerFrame = -1;
};

extern RecordingTimeBase recordingTimeBase;

// What the writer stamps on a packet: dts and then pts from two readings of the stopwatch, in
// ticks (so pts is dts or a millisecond later), and the duration of one frame. A stamp at or
// before the previous packet's (two frames taken within one millisecond) becomes one
// millisecond after it, as the muxer refuses a packet whose time does not advance.
struct PacketTimes {
    int64_t dts = 0;
    int64_t pts = 0;
    int64_t duration = 0;
};
// previous: the recording's last packet, none for its first.
PacketTimes packetTimes(Stopwatch& stopwatch, RecordingTimeBase& timeBase, const PacketTimes* previous);
