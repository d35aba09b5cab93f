// The stopwatch and the monotonic clock (writer thread and recorder owner).
#include "Stopwatch.h"

#include "WinClock.h"

Stopwatch recordingStopwatch;

int64_t performanceCounterNanoseconds() {
    LARGE_INTEGER count{}, frequency{};
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    const int64_t c = count.QuadPart, f = frequency.QuadPart;
    // Split so that the count times 10^9 cannot overflow.
    return (c / f) * 1000000000 + ((c % f) * 1000000000) / f;
}

int64_t monotonicMilliseconds() { return performanceCounterNanoseconds() / 1000000; }

Stopwatch::Stopwatch(Clock clock) : clock(clock), start(clock()) {}

int64_t Stopwatch::elapsed() {
    if (paused || frozen) {
        return reading;
    }
    reading = clock() - start;
    return reading;
}

void Stopwatch::reset() {
    reading = 0;
    start = clock();
}

void Stopwatch::freeze(bool frozen, bool alsoReset) {
    this->frozen = frozen;
    if (alsoReset) {
        reset();
    }
}

void Stopwatch::pause(bool paused) {
    if (this->paused && !paused) {
        // Resume: the count goes on from the held reading.
        this->paused = false;
        start = clock() - reading;
        return;
    }
    this->paused = paused;
}
