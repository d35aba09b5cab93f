// The main loop's schedule as a function of clock readings: on time, late within a period,
// and more than a period late; and the average rate a loop of uneven frames keeps.
#include "FrameSchedule.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using frameschedule::Clock;

const Clock::duration period = 16667us;
const Clock::time_point start = Clock::time_point{} + 1h;

TEST(FrameSchedule, NextDeadlineAndSleepFromClockReadings) {
    struct Case {
        const char* what;
        Clock::duration endedAfterDeadline;   // `now` minus the deadline of the frame that ended
        Clock::duration expectedDeadline;     // next deadline minus the old one
        Clock::duration expectedSleep;
    };
    const Case cases[] = {
        {"early: sleeps the rest of the period", 5ms, period, period - 5ms},
        {"at its deadline: sleeps a period", 0ms, period, period},
        {"exactly at the next deadline: no sleep", period, period, 0ms},
        {"1 ms past the next deadline: at once, schedule kept", period + 1ms, period, 0ms},
        {"just under a period past it: at once, schedule kept", 2 * period - 1us, period, 0ms},
        {"a period past it: slots given up, restarts from now", 2 * period, 2 * period, 0ms},
        {"217 ms late: restarts from now", 217ms, 217ms, 0ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const frameschedule::NextFrame next = frameschedule::next(start, start + c.endedAfterDeadline, period);
        EXPECT_EQ(next.deadline - start, c.expectedDeadline);
        EXPECT_EQ(next.sleep, c.expectedSleep);
    }
}

// Frames that take 10 ms with one of 30 ms every sixth: the schedule holds the rate exactly,
// where restarting after every late frame would lose the late milliseconds each time.
TEST(FrameSchedule, LateFramesWithinAPeriodKeepTheAverageRate) {
    Clock::time_point now = start, deadline = start;
    constexpr int frames = 600;
    for (int i = 0; i < frames; ++i) {
        now += i % 6 == 5 ? 30ms : 10ms;   // the frame's work
        const frameschedule::NextFrame next = frameschedule::next(deadline, now, period);
        EXPECT_LE(next.deadline, now + period);
        deadline = next.deadline;
        now += next.sleep;
    }
    EXPECT_EQ(deadline - start, frames * period);
}

// A long stall (a first frame that allocates) costs its slots once, then the rate runs on:
// never more than one frame back to back after it.
TEST(FrameSchedule, AStallGivesUpItsSlotsInsteadOfRunningFramesBackToBack) {
    Clock::time_point now = start + 200ms;   // the stalled frame ends here
    frameschedule::NextFrame next = frameschedule::next(start, now, period);
    EXPECT_EQ(next.sleep, Clock::duration::zero());
    int backToBack = 0;
    for (int i = 0; i < 10; ++i) {
        now += next.sleep + 2ms;
        next = frameschedule::next(next.deadline, now, period);
        if (next.sleep == Clock::duration::zero()) ++backToBack;
    }
    EXPECT_EQ(backToBack, 0);
}

}  // namespace
