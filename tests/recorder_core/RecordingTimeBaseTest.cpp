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

}  // namespace
