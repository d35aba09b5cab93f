// The stopwatch driven by a scripted clock (pause, freeze, reset), and its default clock.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "Stopwatch.h"

namespace {

// The scripted clock's time in milliseconds; run sets it before every step, so each stopwatch call
// in a step sees that step's time.
int64_t now = 0;
int64_t testClock() {
    return now;
}

// One step of a script: set the clock, then act on the stopwatch.
struct Step {
    int64_t time;
    enum Action { Reset, Read, Pause, Resume, Freeze, Unfreeze, FreezeAndReset } action;
    // Checked only by Read steps; every other action ignores it.
    int64_t expectedReading = 0;  // for Read
};

// The clock is put back to 0 before the stopwatch is built, so each script starts from a stopwatch
// running since time 0 and earlier scripts leave no trace.
void run(const std::vector<Step>& script) {
    now = 0;
    Stopwatch stopwatch(testClock);
    for (const Step& step : script) {
        now = step.time;
        switch (step.action) {
            case Step::Reset: stopwatch.reset(); break;
            case Step::Read:
                EXPECT_EQ(stopwatch.elapsed(), step.expectedReading) << "at " << step.time;
                break;
            case Step::Pause: stopwatch.pause(true); break;
            case Step::Resume: stopwatch.pause(false); break;
            // The second argument is the reset flag: false keeps the count, true holds zero while
            // frozen and counts from the freeze.
            case Step::Freeze: stopwatch.freeze(true, false); break;
            case Step::Unfreeze: stopwatch.freeze(false, false); break;
            case Step::FreezeAndReset: stopwatch.freeze(true, true); break;
        }
    }
}

// While paused, a read gives the last reading taken, not the time of the pause. The span from that
// reading (100) to the resume (300) is left out, so the read at 350 gives 350 - 200 = 150.
TEST(Stopwatch, PauseLeavesThePausedTimeOut) {
    run({{0, Step::Reset},
         {100, Step::Read, 100},
         {150, Step::Pause},
         {200, Step::Read, 100},
         {300, Step::Resume},
         {350, Step::Read, 150}});
}

TEST(Stopwatch, PauseTakesNoReading) {
    run({{0, Step::Reset},
         {150, Step::Pause},
         {200, Step::Read, 0},
         {300, Step::Resume},
         {310, Step::Read, 10}});
}

// Unlike a pause, the frozen span counts once the freeze ends: the read at 350 gives the full 350.
TEST(Stopwatch, FreezeKeepsTheFrozenTimeIn) {
    run({{0, Step::Reset},
         {100, Step::Read, 100},
         {150, Step::Freeze},
         {200, Step::Read, 100},
         {300, Step::Unfreeze},
         {350, Step::Read, 350}});
}

TEST(Stopwatch, FreezeWithResetHoldsZero) {
    run({{0, Step::Reset},
         {40, Step::Read, 40},
         {100, Step::FreezeAndReset},
         {500, Step::Read, 0},
         {600, Step::Unfreeze},
         {650, Step::Read, 550}});
}

// With no reading taken yet, a held stopwatch has only -1 to give. In the third script the resume
// at 30 leaves out 5 to 30, and the read at 60 gives 60 - 25 = 35.
TEST(Stopwatch, HeldStraightAfterConstructionReadsMinusOne) {
    run({{10, Step::Pause}, {20, Step::Read, -1}});
    run({{10, Step::Freeze}, {20, Step::Read, -1}});
    // Both flags are independent: clearing one still holds the reading.
    run({{0, Step::Reset},
         {5, Step::Read, 5},
         {10, Step::Pause},
         {20, Step::Freeze},
         {30, Step::Resume},
         {40, Step::Read, 5},
         {50, Step::Unfreeze},
         {60, Step::Read, 35}});
}

TEST(Stopwatch, RunsFromConstructionAndReset) {
    run({{0, Step::Read, 0}, {25, Step::Read, 25}, {30, Step::Reset}, {31, Step::Read, 1}});
}

// The reference clock: CLOCK_MONOTONIC read directly, with nanoseconds truncated to whole
// milliseconds.
int64_t monotonicNowMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

TEST(Stopwatch, DefaultClockIsTheMonotonicClockInMilliseconds) {
    const int64_t before = monotonicNowMilliseconds();
    const int64_t reading = monotonicMilliseconds();
    const int64_t after = monotonicNowMilliseconds();
    EXPECT_LE(before, reading);
    EXPECT_LE(reading, after);

    // A real stopwatch counts at least the time slept, and no more than the clock around it.
    const int64_t start = monotonicMilliseconds();
    Stopwatch stopwatch;
    stopwatch.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int64_t elapsed = stopwatch.elapsed();
    const int64_t end = monotonicMilliseconds();
    EXPECT_GE(elapsed, 20);
    // The upper bound is taken from start, read before the stopwatch was built, so it covers the
    // whole life of the stopwatch.
    EXPECT_LE(elapsed, end - start);
}

}  // namespace
