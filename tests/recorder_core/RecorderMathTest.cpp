// The recorder's shared arithmetic: block alignment, saturating rate conversion, and the
// measured recording rate shown in the Recording popup.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "RecorderMath.h"

namespace {

TEST(RecorderMath, SidesRoundUpToWholeBlocks) {
    EXPECT_EQ(alignToBlock(1920), 1920);
    EXPECT_EQ(alignToBlock(1918), 1920);
    EXPECT_EQ(alignToBlock(1078), 1080);
    EXPECT_EQ(alignToBlock(1), 4);
    EXPECT_EQ(alignToBlock(0), 0);
    // The largest sides round up past int32's range without overflowing.
    constexpr int32_t most = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(alignToBlock(most), int64_t{1} << 31);
    EXPECT_EQ(alignToBlock(most - 2), int64_t{1} << 31);
    EXPECT_EQ(alignToBlock(most - 3), most - 3);
}

// A size too large for a movie gets the largest of its shape that a movie holds; one that a
// movie holds gets itself. (MovieSizeTest holds movieHoldsSize to FFmpeg.)
TEST(RecorderMath, LargestMovieSizeKeepsTheShape) {
    constexpr int32_t most = std::numeric_limits<int32_t>::max();
    const struct {
        int32_t width, height, largestWidth, largestHeight;
    } cases[] = {
        {1920, 1080, 1920, 1080},
        {20000, 10000, 20000, 10000},
        {100000, 100000, 16252, 16252},   // the encoder's limit
        {16383, 16383, 16252, 16252},
        {65536, 10, 65535, 10},           // the container's
        {10, 65536, 10, 65535},
        {200000, 100000, 22976, 11488},
        {most, 1, 65535, 1},
        {1, most, 1, 65535},
        {most, most, 16252, 16252},
        {most, 2, 65535, 1},              // at least 1 a side
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const RecordingSize largest = largestMovieSizeOfShape(c.width, c.height);
        EXPECT_EQ(largest.width, c.largestWidth);
        EXPECT_EQ(largest.height, c.largestHeight);
        EXPECT_TRUE(movieHoldsSize(largest.width, largest.height));
        EXPECT_EQ(movieHoldsSize(c.width, c.height), largest.width == c.width && largest.height == c.height);
    }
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
