// The test-pattern sender: its arguments, its release on a stop signal and its images.
#include "TexshareTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <signal.h>
#include <sys/wait.h>

using Arguments = std::vector<std::string>;

namespace {

struct Rgb {
    int r, g, b;
};

// Checks the red, green and blue bytes at (x, y) of a top-down frame, and checks that alpha is
// 255, which TestPattern::draw writes for every pixel. Each failure message names the pixel.
void expectPixel(const TopDownFrame& frame, uint32_t x, uint32_t y, Rgb expected) {
    const uint8_t* p = frame.pixel(x, y);
    EXPECT_EQ(p[0], expected.r) << "at " << x << "," << y;
    EXPECT_EQ(p[1], expected.g) << "at " << x << "," << y;
    EXPECT_EQ(p[2], expected.b) << "at " << x << "," << y;
    EXPECT_EQ(p[3], 255) << "at " << x << "," << y;
}

// Reads the 16 squares of the counter pattern, most significant bit first.
bool readCounter(const TopDownFrame& frame, unsigned& value) {
    value = 0;
    for (uint32_t bit = 0; bit < 16; ++bit) {
        // Samples the centre of the bit's cell, at y = height / 8 in the middle of the top
        // quarter. For 320x160, bit 0 is read at x = 10 and bit 15 at x = 310, both at y = 20,
        // which lies inside the 20-pixel squares drawn over rows 10 to 29.
        const uint8_t* p = frame.pixel(uint32_t((bit + 0.5) * frame.width / 16), frame.height / 8);
        // A grey or any other value means the sample missed a square, so no count is reported
        // rather than a wrong one.
        if (p[0] != 0 && p[0] != 255) return false;
        // Shifting left before adding makes the first square read, the leftmost one, the most
        // significant bit.
        value = (value << 1) | (p[0] == 255 ? 1u : 0u);
    }
    return true;
}

}  // namespace

// Every case must end with exit status 2 and the usage line. The cases are: a missing value, an
// empty name, an overlong name, a malformed or out-of-range size, a zero or non-numeric rate, an
// unknown or malformed pattern, a resize option without its partner or with negative seconds, and
// an unknown option.
TEST(TexshareSend, BadArgumentsExitWithUsage) {
    SenderScope scope;
    const std::vector<Arguments> cases = {
        {},
        {"--name"},
        {"--size", "64x48"},
        {"--name", ""},
        {"--name", std::string(256, 'x')},
        {"--name", "a", "--size", "640"},
        {"--name", "a", "--size", "0x480"},
        {"--name", "a", "--size", "16385x16"},
        {"--name", "a", "--size", "-4x4"},
        {"--name", "a", "--fps", "0"},
        {"--name", "a", "--fps", "ten"},
        {"--name", "a", "--pattern", "plaid"},
        {"--name", "a", "--pattern", "solid:12345"},
        {"--name", "a", "--pattern", "solid:12345g"},
        {"--name", "a", "--pattern", "alternate:12aB3f"},
        {"--name", "a", "--resize-to", "800x600"},
        {"--name", "a", "--resize-after", "1"},
        {"--name", "a", "--resize-to", "800x600", "--resize-after", "-1"},
        {"--name", "a", "--verbose", "yes"},
    };
    for (const Arguments& arguments : cases) {
        std::string shown;
        // Each argument is cut to 20 characters, so the 256-byte name does not flood the trace.
        for (const std::string& argument : arguments) shown += argument.substr(0, 20) + " ";
        SCOPED_TRACE(shown);
        SenderTool tool(arguments);
        const int status = tool.wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_NE(tool.standardError().find("usage: texshare-send --name NAME"), std::string::npos);
    }
    // Arguments are checked before any sender is created, so a rejected run leaves nothing in
    // /dev/shm.
    EXPECT_TRUE(scope.objects().empty()) << "nothing is registered on bad arguments";
}

TEST(TexshareSend, RefusesARunningNameAndReleasesWhatItMade) {
    SenderScope scope;
    RunningSender running({"--name", "Cam1", "--fps", "5"});
    // The first case asks for a name that another process holds. The second case repeats the
    // tool's own name, so the tool creates one Cam3 and then refuses the second. Both runs must
    // exit with 1 and release whatever they had made before exiting.
    for (const Arguments& arguments : {Arguments{"--name", "Cam2", "--name", "Cam1"},
                                       Arguments{"--name", "Cam3", "--name", "Cam3"}}) {
        SenderTool refused(arguments);
        const int status = refused.wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(refused.standardError().find("already running"), std::string::npos) << refused.standardError();
    }
    EXPECT_EQ(listedSenders(), Arguments{"Cam1"});
    // A leftover Cam2 or Cam3 segment would raise this count above 2.
    EXPECT_EQ(scope.objects().size(), 2u) << "only the registry and Cam1's segment";
}

TEST(TexshareSend, StopSignalsReleaseEverything) {
    // Each signal gets a fresh scope, so objects left by one round are not counted in the next.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        SenderScope scope;
        RunningSender tool({"--name", "One", "--name", "Two", "--fps", "1"});
        // One registry plus one segment for each of the two names.
        ASSERT_EQ(scope.objects().size(), 3u);
        const int status = tool.stop(signal);
        // A normal exit shows that sigtimedwait took the signal, rather than the signal's default
        // action ending the process.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal instead of releasing";
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_TRUE(listedSenders().empty());
        EXPECT_EQ(scope.objects().size(), 1u) << "segments are unlinked, the registry stays";
    }
}

TEST(TexshareSend, StaticPatternsLookUpright) {
    SenderScope scope;
    // Bars is the default pattern. At width 80 each bar is 10 pixels wide, because the bar index
    // is x * 8 / 80.
    RunningSender tool({"--name", "Bars", "--size", "80x40", "--fps", "5"});
    RunningSender solidTool({"--name", "Solid", "--size", "20x10", "--pattern", "solid:12aB3f"});
    RunningSender quadrantsTool({"--name", "Quadrants", "--size", "40x30", "--pattern", "quadrants"});

    TopDownFrame bars;
    ASSERT_TRUE(readFrame("Bars", bars));
    ASSERT_EQ(bars.width, 80u);
    ASSERT_EQ(bars.height, 40u);
    const Rgb barColours[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                               {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    for (uint32_t bar = 0; bar < 8; ++bar) {
        expectPixel(bars, bar * 10, 0, barColours[bar]);
        // The left column is checked on the top row and the right column on the bottom row, which
        // covers both edges of each bar over its full height.
        expectPixel(bars, bar * 10 + 9, 39, barColours[bar]);
    }

    TopDownFrame solid;
    ASSERT_TRUE(readFrame("Solid", solid));
    // The argument mixes letter cases, and the hex parse accepts both.
    expectPixel(solid, 0, 0, {0x12, 0xab, 0x3f});
    expectPixel(solid, 19, 9, {0x12, 0xab, 0x3f});

    // Read with the top row first, the quadrants sit where the pattern names them.
    TopDownFrame quadrants;
    ASSERT_TRUE(readFrame("Quadrants", quadrants));
    expectPixel(quadrants, 0, 0, {255, 0, 0});
    // At 40x30 the halves split at x = 20 and y = 15, so (19, 14) is the last top-left pixel and
    // (20, 0) and (0, 15) are the first pixels of the next quadrants.
    expectPixel(quadrants, 19, 14, {255, 0, 0});
    expectPixel(quadrants, 20, 0, {0, 255, 0});
    expectPixel(quadrants, 0, 15, {0, 0, 255});
    expectPixel(quadrants, 39, 29, {255, 255, 255});
}

TEST(TexshareSend, CounterCountsFramesMostSignificantBitLeft) {
    SenderScope scope;
    // At 60 fps the count moves quickly. A width of 320 gives squares 20 pixels wide.
    RunningSender tool({"--name", "Counter", "--size", "320x160", "--fps", "60", "--pattern", "counter"});
    TopDownFrame frame;
    unsigned first = 0, later = 0;
    ASSERT_TRUE(readFrame("Counter", frame));
    ASSERT_TRUE(readCounter(frame, first));
    EXPECT_LT(first, 1000u) << "a young sender counts few frames (bits read reversed?)";
    // Polls until a later frame shows a larger count, which proves the counter advances and is not
    // a fixed image.
    ASSERT_TRUE(eventually([&] { return readFrame("Counter", frame) && readCounter(frame, later) && later > first; }));
    EXPECT_LT(later, 5000u);
    // Grey around the squares and below the top quarter.
    expectPixel(frame, 0, 0, {128, 128, 128});
    // Row 39 is the last row of the top quarter, but the squares end at row 29, so this pixel is
    // grey.
    expectPixel(frame, 0, frame.height / 4 - 1, {128, 128, 128});
    expectPixel(frame, frame.width / 2, frame.height / 2, {128, 128, 128});
}

TEST(TexshareSend, AlternateShowsItsTwoColoursInTurn) {
    SenderScope scope;
    // At 60 fps the colour changes often enough for the polling to catch both colours.
    RunningSender tool({"--name", "Alternate", "--size", "20x10", "--fps", "60", "--pattern", "alternate:12aB3f:000000"});
    bool first = false, second = false;
    TopDownFrame frame;
    ASSERT_TRUE(eventually([&] {
        if (!readFrame("Alternate", frame)) return false;
        const uint8_t* corner = frame.pixel(0, 0);
        // Both corners must carry the same RGB bytes in any single read.
        EXPECT_EQ(0, std::memcmp(corner, frame.pixel(19, 9), 3)) << "one colour a frame";
        // The first colour has red 0x12 and the second has red 0, so the red byte tells them
        // apart.
        first = first || corner[0] == 0x12;
        second = second || corner[0] == 0;
        return first && second;
    }));
}

TEST(TexshareSend, ResizesAfterTheGivenTime) {
    SenderScope scope;
    // Starts at the default 640x480 and switches to 80x60 after 0.2 s. The tool prints the line
    // only after the resized frame is published.
    RunningSender tool({"--name", "Grows", "--pattern", "quadrants", "--resize-to", "80x60", "--resize-after", "0.2"});
    ASSERT_TRUE(tool.waitForLine("resized 80x60"));
    TopDownFrame frame;
    ASSERT_TRUE(readFrame("Grows", frame));
    EXPECT_EQ(frame.width, 80u);
    EXPECT_EQ(frame.height, 60u);
    expectPixel(frame, 0, 0, {255, 0, 0});
    expectPixel(frame, 79, 59, {255, 255, 255});
    // Exactly the registry and the new segment must remain.
    EXPECT_EQ(scope.objects().size(), 2u) << "the old segment is gone";
}
