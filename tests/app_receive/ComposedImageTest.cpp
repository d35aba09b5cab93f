// The window image of selected families: every receiver upright in its cell of the layout,
// 17 rows below the top for the menu bar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PreviewDriver.h"
#include "TestSupport.h"

namespace {

const auto* const senderScope = ::testing::AddGlobalTestEnvironment(new SenderScopeEnvironment);

const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255};
const int menuBarShift = 17;

struct Cell {
    int x, y, width, height;
};

// The quadrants pattern: red top left, green top right, blue bottom left, white bottom right.
void expectQuadrants(const Cell& cell, bool upright) {
    const int left = cell.x + cell.width / 4, right = cell.x + 3 * cell.width / 4;
    const int top = menuBarShift + cell.y + cell.height / 4, bottom = menuBarShift + cell.y + 3 * cell.height / 4;
    EXPECT_EQ(windowPixel(left, top), upright ? red : blue);
    EXPECT_EQ(windowPixel(right, top), upright ? green : white);
    EXPECT_EQ(windowPixel(left, bottom), upright ? blue : red);
    EXPECT_EQ(windowPixel(right, bottom), upright ? white : green);
}

// Selects the family with the layout, then checks the image once every receiver has its frame.
std::vector<Step> showFamily(VexalPreview& app, int layout, int count, bool inverted, std::vector<Cell> cells) {
    return {act([=, &app] {
                app.ReceiverLayout = layout;
                app.GridRow = 2;
                app.GridColumn = 5;
                app.YAxisInverted = inverted;
                app.selectReceiverFamily("Quad", count);
            }),
            [=, &app] {
                const auto& receivers = app.receiverSet.getReceivers();
                for (const auto& receiver : receivers)
                    if (!receiver.isReceived()) return false;
                SCOPED_TRACE("layout " + std::to_string(layout));
                EXPECT_EQ(receivers.size(), cells.size());
                for (const Cell& cell : cells) expectQuadrants(cell, inverted);
                return true;
            }};
}

std::vector<Cell> gridCells() {
    std::vector<Cell> cells;
    for (int i = 0; i < 10; ++i) cells.push_back({(i % 5) * 204, (i / 5) * 384, 204, 384});
    return cells;
}

TEST(ComposedImage, SideBySideStackedAndInAGridEachUpright) {
    std::vector<std::string> names;
    for (int i = 1; i <= 10; ++i) names.push_back("Quad" + std::to_string(i));
    RunningSender senders(senderArguments(names, {"--size", "160x120", "--pattern", "quadrants"}));
    runPreview([](DrivenPreview& app) {
        return join({
            showFamily(app, 1, 2, true, {{0, 0, 512, 768}, {512, 0, 512, 768}}),
            showFamily(app, 2, 2, true, {{0, 0, 1024, 384}, {0, 384, 1024, 384}}),
            showFamily(app, 3, -1, true, gridCells()),
            // Without the vertical invert the shared frames show bottom row first.
            showFamily(app, 1, 2, false, {{0, 0, 512, 768}, {512, 0, 512, 768}}),
        });
    });
}

}  // namespace
