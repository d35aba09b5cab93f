// The main loop's fixed schedule of frame times: where the next frame is due and how long to
// sleep for it. A pure function of clock readings, so the runner and its tests share it.
#pragma once
#include <chrono>

namespace frameschedule {

using Clock = std::chrono::steady_clock;

struct NextFrame {
    Clock::time_point deadline;   // when the next frame is due; feed it back in next time
    Clock::duration sleep;        // how long to sleep from `now` (zero: start at once)
};

// `deadline` is when the frame that just ended was due, `now` when it ended. The next frame
// is due one period later. A frame that ended late by less than a period leaves the schedule
// alone, so the next one starts at once and the rate catches up; one later than that gives up
// the slots it missed and restarts the schedule from now, so frames never run back to back
// more than once.
inline NextFrame next(Clock::time_point deadline, Clock::time_point now, Clock::duration period) {
    Clock::time_point due = deadline + period;
    if (due + period <= now) {
        due = now;
    }
    return {due, due > now ? due - now : Clock::duration::zero()};
}

}  // namespace frameschedule
