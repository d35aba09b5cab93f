// The recorder's shared arithmetic: block alignment, saturating rate conversion, and the
// measured recording rate shown in the Recording popup.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "RecorderMath.h"

namespace {

TEST(RecorderMath, SidesRoundUpToWholeBlocks) {
    EXPECT_EQ(alignToBlock(1920), 1920);
    EXPECT_EQ(alignToBlock(1918), 1920);
    EXPECT_EQ(alignToBlock(1078), 1080);
    EXPECT_EQ(alignToBlock(1), 4);
    EXPECT_EQ(alignToBlock(0), 0);
}

TEST(RecorderMath, RatesTruncateAndSaturate) {
    constexpr int32_t most = std::numeric_limits<int32_t>::max(), least = std::numeric_limits<int32_t>::min();
    EXPECT_EQ(truncateToInt32(29.97f), 29);
    EXPECT_EQ(truncateToInt32(-12.5f), -12);
    EXPECT_EQ(truncateToInt32(2147483648.0f), most);
    EXPECT_EQ(truncateToInt32(1e20f), most);
    EXPECT_EQ(truncateToInt32(INFINITY), most);
    EXPECT_EQ(truncateToInt32(-1e20f), least);
    EXPECT_EQ(truncateToInt32(NAN), 0);
}

TEST(RecorderMath, RecordingRateIsFramesOverWholeMillisecondsSinceTheFirstFrame) {
    constexpr int64_t second = 1000000000, millisecond = 1000000;
    const int64_t first = 7 * second;
    EXPECT_EQ(recordingFps(300, first, first + 10 * second), 30.0f);
    EXPECT_EQ(recordingFps(300, first, first + 10 * second + millisecond - 1), 30.0f);   // truncated
    EXPECT_FLOAT_EQ(recordingFps(1, first, first + 1999999), 1000.0f);   // 1 ms, not 1.999
    // Nothing yet, or within the first millisecond.
    EXPECT_EQ(recordingFps(0, 0, first), 0.0f);
    EXPECT_EQ(recordingFps(5, 0, first), 0.0f);
    EXPECT_EQ(recordingFps(5, first, first + millisecond - 1), 0.0f);
}

}   // namespace
