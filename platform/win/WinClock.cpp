// The performance counter on clock_gettime(CLOCK_MONOTONIC).
#include "WinClock.h"

#include <time.h>

int QueryPerformanceCounter(LARGE_INTEGER* count) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds become one nanosecond count, matching the fixed frequency of 1e9 per
    // second.
    count->QuadPart = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    return 1;
}

int QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    frequency->QuadPart = 1000000000;
    return 1;
}
