// The recorder's millisecond stopwatch and the monotonic clock it reads; the writer thread
// stamps packets with it, the owner measures the recording rate on the clock.
#pragma once
#include <cstdint>

// The monotonic clock in nanoseconds, and in whole milliseconds.
int64_t performanceCounterNanoseconds();
int64_t monotonicMilliseconds();

// Counts whole milliseconds from a start point; can be paused and frozen.
// The clock is a plain function pointer so that tests can drive it.
class Stopwatch {
public:
    using Clock = int64_t (*)();
    explicit Stopwatch(Clock clock = monotonicMilliseconds);

    int64_t elapsed();
    void reset();
    void freeze(bool frozen, bool alsoReset);
    void pause(bool paused);

private:
    Clock clock;
    bool paused = false;
    bool frozen = false;
    int64_t start = 0;
    int64_t reading = -1;
};

extern Stopwatch recordingStopwatch;
