// Windows stand-in: QueryPerformanceCounter and QueryPerformanceFrequency. Used by the recorder's
// stopwatch.
#pragma once
#include <cstdint>

// The performance counter, on the monotonic clock: counts in nanoseconds.
struct LARGE_INTEGER {
    int64_t QuadPart;
};
int QueryPerformanceCounter(LARGE_INTEGER* count);
int QueryPerformanceFrequency(LARGE_INTEGER* frequency);
