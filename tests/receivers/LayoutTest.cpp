// The layouts placing real receivers: side by side, stacked and in a grid.
#include <gtest/gtest.h>

#include "Layout.h"
#include "TestSupport.h"

namespace {

using ofxTextureShare::GridLayout;
using ofxTextureShare::HorizontallyEquallySpacedLayout;
using ofxTextureShare::Receiver;
using ofxTextureShare::VerticallyEquallySpacedLayout;

// The sender scope environment is registered before the window environment, so googletest sets it
// up first and tears it down last. Every expected placement in this file is worked out from the
// 1024 x 768 window.
const auto* const senderScope = ::testing::AddGlobalTestEnvironment(new SenderScopeEnvironment);
const auto* const glWindow = ::testing::AddGlobalTestEnvironment(new GlWindowEnvironment(1024, 768));

// n receivers of senders that do not run: each holds the 1920 x 1080 placeholder.
std::vector<Receiver> placeholders(size_t n) {
    std::vector<Receiver> receivers;
    // No sender runs under the names "Absent0", "Absent1" and so on, so each receiver holds its
    // 1920 x 1080 dark grey placeholder.
    for (size_t i = 0; i < n; ++i) receivers.emplace_back("Absent" + std::to_string(i), GL_RGB, ofColor(50, 50, 50));
    return receivers;
}

// The expected x and y position and the x and y scale of one receiver; z is always expected to be
// 0.
struct Placement {
    float x, y, scaleX, scaleY;
};

void expectPlacements(const std::vector<Receiver>& receivers, const std::vector<Placement>& expected) {
    // ASSERT returns from the helper on a count mismatch, so the loop never indexes past the end
    // of either vector.
    ASSERT_EQ(receivers.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Tags each failure below with the index of the receiver that failed.
        SCOPED_TRACE("receiver " + std::to_string(i));
        EXPECT_FLOAT_EQ(receivers[i].getPosition().x, expected[i].x);
        EXPECT_FLOAT_EQ(receivers[i].getPosition().y, expected[i].y);
        EXPECT_FLOAT_EQ(receivers[i].getPosition().z, 0.0f);
        EXPECT_FLOAT_EQ(receivers[i].getScale().x, expected[i].scaleX);
        EXPECT_FLOAT_EQ(receivers[i].getScale().y, expected[i].scaleY);
    }
}

// 1024 x 768 window, 1920 x 1080 textures.
const float fullWidth = 1024.0f / 1920.0f;
// A cell's scale is the cell's fraction of the window times these. For example, a 341-pixel column
// gives fullWidth * 341 / 1024, and 1920 times that is 341.
const float fullHeight = 768.0f / 1080.0f;

TEST(Layouts, WindowIsTheExpectedSize) {
    // If this size is wrong, every placement test fails; this test names the cause.
    ASSERT_EQ(ofGetWidth(), 1024);
    ASSERT_EQ(ofGetHeight(), 768);
}

TEST(Layouts, HorizontalSplitsTheWidthIntoWholePixelColumns) {
    auto one = placeholders(1);
    HorizontallyEquallySpacedLayout<>().arrange(one);
    expectPlacements(one, {{0, 0, fullWidth, fullHeight}});
    // Checks the ratios as numbers too, so an error in fullWidth or fullHeight itself also shows.
    EXPECT_NEAR(one[0].getScale().x, 0.53333f, 1e-5);
    EXPECT_NEAR(one[0].getScale().y, 0.71111f, 1e-5);

    // 1024 / 3 = 341 pixels a cell, fx = 341 / 1024; the last pixel column stays uncovered.
    auto three = placeholders(3);
    HorizontallyEquallySpacedLayout<>().arrange(three);
    const float sx = fullWidth * 0.3330078125f;
    expectPlacements(three, {{0, 0, sx, fullHeight}, {341, 0, sx, fullHeight}, {682, 0, sx, fullHeight}});
    // The drawn width is 1920 * (1024 / 1920) * (341 / 1024) = 341, so the third cell ends at 682
    // + 341 = 1023.
    EXPECT_NEAR(1920.0f * three[2].getScale().x, 341.0f, 1e-3);
}

TEST(Layouts, VerticalSplitsTheHeightIntoWholePixelRows) {
    auto five = placeholders(5);
    VerticallyEquallySpacedLayout<>().arrange(five);
    // 768 / 5 = 153 pixels a cell.
    const float sy = fullHeight * (153.0f / 768.0f);
    std::vector<Placement> expected;
    // Receiver i sits at y 153 * i. The last one spans 612 to 765, leaving the bottom 3 rows
    // uncovered.
    for (int i = 0; i < 5; ++i) expected.push_back({0, 153.0f * i, fullWidth, sy});
    expectPlacements(five, expected);
    // 1080 * fullHeight * 153 / 768 comes back to a drawn height of 153 pixels.
    EXPECT_NEAR(1080.0f * five[0].getScale().y, 153.0f, 1e-3);
}

TEST(Layouts, GridWithFewerReceiversThanRowsIsOneRowAtTextureHeight) {
    auto one = placeholders(1);
    // GridLayout's first count is rows and its second is columns. One receiver with 5 columns
    // still spans the full width, and scale y of 1 draws the texture at its own 1080-pixel height.
    GridLayout<>(2, 5).arrange(one);
    expectPlacements(one, {{0, 0, fullWidth, 1.0f}});

    auto two = placeholders(2);
    GridLayout<>(3, 2).arrange(two);
    // Two receivers in 2 columns: each is 512 pixels wide, the second starting at x 512.
    const float half = fullWidth * 0.5f;
    expectPlacements(two, {{0, 0, half, 1.0f}, {512, 0, half, 1.0f}});
}

TEST(Layouts, GridFillsRowsOfColumnCellsFromTheTopLeft) {
    // 2 x 5 in 1024 x 768: cells of 204 x 384, fx = 0.19921875, fy = 0.5.
    const float sx = fullWidth * 0.19921875f, sy = fullHeight * 0.5f;
    auto two = placeholders(2);
    GridLayout<>(2, 5).arrange(two);
    expectPlacements(two, {{0, 0, sx, sy}, {204, 0, sx, sy}});

    // Receivers past rows x columns continue below the window.
    auto twelve = placeholders(12);
    GridLayout<>(2, 5).arrange(twelve);
    std::vector<Placement> expected;
    // i % 5 gives the column and i / 5 the row. Receiver 11 lands at column 1, row 2: x 204, y
    // 768, just below the window.
    for (int i = 0; i < 12; ++i) expected.push_back({204.0f * (i % 5), 384.0f * (i / 5), sx, sy});
    expectPlacements(twelve, expected);
}

TEST(Layouts, GridCountsOfZeroAreTakenAsOne) {
    const GridLayout<> empty(0, 0);
    EXPECT_EQ(empty.getRows(), 1);
    EXPECT_EQ(empty.getColumns(), 1);

    auto two = placeholders(2);
    GridLayout<>(0, 0).arrange(two);
    // A 1 x 1 grid gives every receiver the whole window, each cell stacked one window height
    // below the last.
    expectPlacements(two, {{0, 0, fullWidth, fullHeight}, {0, 768, fullWidth, fullHeight}});

    // 0 columns with 2 rows and 3 receivers: a one-column grid of 384-pixel rows.
    auto three = placeholders(3);
    GridLayout<>(2, 0).arrange(three);
    const float sy = fullHeight * 0.5f;
    // The third receiver goes past the 2 rows, to y 768.
    expectPlacements(three, {{0, 0, fullWidth, sy}, {0, 384, fullWidth, sy}, {0, 768, fullWidth, sy}});
}

TEST(Layouts, ScalesFollowEachReceiversOwnTexture) {
    const std::string name = "Sized1";
    RunningSender sender({"--name", name, "--size", "640x480"});
    std::vector<Receiver> receivers = placeholders(1);
    receivers.emplace_back(name, GL_RGB, ofColor(50, 50, 50));
    // The receiver has taken the sender's 640-pixel width before arrange runs, so the layout sees
    // the real texture.
    ASSERT_EQ(receivers[1].getTexture().getWidth(), 640);
    HorizontallyEquallySpacedLayout<>().arrange(receivers);
    // Each cell is 512 x 768, and the scale is the cell size over the receiver's own texture size:
    // 512 / 640 = 0.8 across and 768 / 480 = 1.6 down for the sender, against 512 / 1920 for the
    // placeholder.
    expectPlacements(receivers, {{0, 0, fullWidth * 0.5f, fullHeight}, {512, 0, (1024.0f / 640.0f) * 0.5f, 768.0f / 480.0f}});
}

TEST(MakeLayout, ChoosesByTheLowEightBitsOfTheIndex) {
    using Base = ofxTextureShare::Layout<>;
    // The kind of layout is told apart by dynamic_cast, as the Layout base exposes nothing else to
    // check.
    auto isHorizontal = [](const Base* l) { return dynamic_cast<const HorizontallyEquallySpacedLayout<>*>(l) != nullptr; };
    auto isVertical = [](const Base* l) { return dynamic_cast<const VerticallyEquallySpacedLayout<>*>(l) != nullptr; };
    // The low byte of each index is 0, 4 or 255; for example 256 is 0x100, and -256 in two's
    // complement also ends in 0x00.
    for (int32_t index : {0, 4, 255, 256, -256, 512}) EXPECT_EQ(makeLayout(index), nullptr) << index;
    // -255 in two's complement ends in byte 0x01, the same low byte as 1 and 257.
    for (int32_t index : {1, 257, -255}) EXPECT_TRUE(isHorizontal(makeLayout(index).get())) << index;
    for (int32_t index : {2, 258}) EXPECT_TRUE(isVertical(makeLayout(index).get())) << index;
    // Low byte 3 gives the 2-row, 5-column grid.
    for (int32_t index : {3, 259}) {
        auto layout = makeLayout(index);
        auto* grid = dynamic_cast<const GridLayout<>*>(layout.get());
        ASSERT_NE(grid, nullptr) << index;
        EXPECT_EQ(grid->getRows(), 2);
        EXPECT_EQ(grid->getColumns(), 5);
    }
}

TEST(Normalize, IsTheUnclampedFraction) {
    // Gives (value - min) / (max - min) without clamping: (5 - 10) / 10 = -0.5 and (30 - 10) / 10
    // = 2.
    EXPECT_FLOAT_EQ(normalize(341, 0, 1024), 0.3330078125f);
    EXPECT_FLOAT_EQ(normalize(5, 10, 20), -0.5f);
    EXPECT_FLOAT_EQ(normalize(30, 10, 20), 2.0f);
}

}  // namespace
