// The time base's ticks per frame and conversions, and the timestamps the writer stamps on a
// packet, with the stopwatch on a scripted clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "RecordingTimeBase.h"

namespace {

TEST(RecordingTimeBase, TicksPerFrameAtNinetyThousand) {
    struct Case {
        float framesPerSecond;
        int32_t ticks;
    };
    const Case cases[] = {
        {30, 3000}, {25, 3600},     {24, 3750},      {60, 1500},
        {50, 1800}, {29.97f, 3003}, {23.976f, 3753}, {59.94f, 1501},
        {90001, 0}, {0, 0},         {-30, 0},        {1e-6f, std::numeric_limits<int32_t>::max()}};
    for (const Case& c : cases) {
        RecordingTimeBase timeBase;
        timeBase.set(1, 90000, c.framesPerSecond);
        EXPECT_EQ(timeBase.ticksPerFrame(), c.ticks) << c.framesPerSecond << " frames per second";
        EXPECT_EQ(timeBase.ticksPerFrame(), c.ticks) << "cached, " << c.framesPerSecond;
    }
}

TEST(RecordingTimeBase, UnsetGivesZero) {
    RecordingTimeBase timeBase;
    EXPECT_EQ(timeBase.timeBase(), (std::pair<int32_t, int32_t>{0, 0}));
    EXPECT_EQ(timeBase.ticksPerFrame(), 0);
    EXPECT_EQ(timeBase.millisecondsToTicks(1000), 0);
}

TEST(RecordingTimeBase, SetRecomputesTicksPerFrame) {
    RecordingTimeBase timeBase;
    timeBase.set(1, 90000, 30);
    ASSERT_EQ(timeBase.ticksPerFrame(), 3000);
    timeBase.set(1, 90000, 60);
    EXPECT_EQ(timeBase.ticksPerFrame(), 1500);
    timeBase.set(1, 44100, 60);
    EXPECT_EQ(timeBase.ticksPerFrame(), 735);
    EXPECT_EQ(timeBase.timeBase(), (std::pair<int32_t, int32_t>{1, 44100}));
}

TEST(RecordingTimeBase, CarriesRatesFromOneFrameASecondToOneTickAFrame) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        float framesPerSecond;
        bool carried;
    };
    const Case cases[] = {{1, true},      {1.5f, true},       {29.97f, true},  {90000, true},
                          {0.999f, false}, {0.001f, false},    {1e-6f, false},  {0, false},
                          {-1, false},     {-30, false},       {nan, false},    {90001, false},
                          {100000, false}, {infinity, false},  {1e20f, false}};
    for (const Case& c : cases) {
        RecordingTimeBase timeBase;
        timeBase.set(1, 90000, c.framesPerSecond);
        EXPECT_EQ(timeBase.carriesFrameRate(), c.carried) << c.framesPerSecond << " frames per second";
    }
    RecordingTimeBase unset;
    EXPECT_FALSE(unset.carriesFrameRate());
}

TEST(RecordingTimeBase, MillisecondsToTicks) {
    RecordingTimeBase timeBase;
    timeBase.set(1, 90000, 30);
    EXPECT_EQ(timeBase.millisecondsToTicks(1000), 90000);
    EXPECT_EQ(timeBase.millisecondsToTicks(0), 0);
    // Past 2147483647 / 90 ms the product leaves 32 bits and stays exact.
    EXPECT_EQ(timeBase.millisecondsToTicks(23860929), int64_t{2147483610});
    EXPECT_EQ(timeBase.millisecondsToTicks(23860930), int64_t{2147483700});
    timeBase.set(1, 44100, 30);
    EXPECT_EQ(timeBase.millisecondsToTicks(1), 44);
    EXPECT_EQ(timeBase.millisecondsToTicks(1000), 44000);
}

// Each reading of this clock is one millisecond after the last.
int64_t tickingNow = 0;
int64_t tickingClock() { return tickingNow++; }

TEST(PacketTimes, TimestampsAreTwoReadingsAndTheDurationIsOneFrame) {
    RecordingTimeBase timeBase;
    timeBase.set(1, 90000, 29.97f);
    tickingNow = 5000;
    Stopwatch stopwatch(tickingClock);
    stopwatch.reset();   // as the writer does for its first packet, at 5001 ms
    const PacketTimes first = packetTimes(stopwatch, timeBase, nullptr);
    EXPECT_EQ(first.dts, 90);    // the first reading, a millisecond after the reset
    EXPECT_EQ(first.pts, 180);   // the second reading, one more later
    EXPECT_EQ(first.duration, 3003);

    tickingNow += 998;
    const PacketTimes later = packetTimes(stopwatch, timeBase, &first);
    EXPECT_EQ(later.dts, 1001 * 90);
    EXPECT_EQ(later.pts, 1002 * 90);
    EXPECT_EQ(later.duration, 3003);
}

// A clock that stands still until the test moves it.
int64_t heldNow = 0;
int64_t heldClock() { return heldNow; }

// Frames taken within one millisecond: a stamp at or before the previous packet's becomes one
// millisecond after it; every other stamp is the stopwatch's.
TEST(PacketTimes, AStampThatDoesNotAdvanceIsOneMillisecondAfterThePrevious) {
    struct Case {
        const char* name;
        PacketTimes previous;
        int64_t reading;   // milliseconds, both readings
        int64_t dts, pts;
    };
    const Case cases[] = {
        {"same millisecond", {900, 900, 3000}, 10, 990, 990},
        {"previous pts a millisecond later", {900, 990, 3000}, 11, 990, 1080},
        {"reading before the previous", {9000, 9000, 3000}, 10, 9090, 9090},
        {"reading after the previous", {900, 990, 3000}, 12, 1080, 1080},
    };
    RecordingTimeBase timeBase;
    timeBase.set(1, 90000, 30.0f);
    for (const Case& c : cases) {
        heldNow = 0;
        Stopwatch stopwatch(heldClock);
        stopwatch.reset();
        heldNow = c.reading;
        const PacketTimes times = packetTimes(stopwatch, timeBase, &c.previous);
        EXPECT_EQ(times.dts, c.dts) << c.name;
        EXPECT_EQ(times.pts, c.pts) << c.name;
        EXPECT_EQ(times.duration, 3000) << c.name;
    }
}

}  // namespace
