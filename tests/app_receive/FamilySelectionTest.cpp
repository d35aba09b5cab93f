// Family selection of the application object against real senders in other processes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PreviewDriver.h"
#include "TestSupport.h"
#include "VexalPreview.h"
// After the toolkit's headers: GLEW must come before any other GL header.
#include <GLFW/glfw3.h>

namespace {

using ofxTextureShare::GridLayout;
using ofxTextureShare::HorizontallyEquallySpacedLayout;
using ofxTextureShare::VerticallyEquallySpacedLayout;

// The registration runs during static initialisation, before main, so gtest sets this environment
// up before the first test and tears it down after the last.
const auto* const senderScope = ::testing::AddGlobalTestEnvironment(new SenderScopeEnvironment);
// One shared GL window of 1024 by 768 serves every test, which is why the tests restore its size
// when they finish.
const auto* const glWindow = ::testing::AddGlobalTestEnvironment(new GlWindowEnvironment(1024, 768));

// The equality and stream operators let EXPECT_EQ compare sizes and print them on failure.
struct WindowSize {
    int width, height;
    bool operator==(const WindowSize& other) const { return width == other.width && height == other.height; }
};
std::ostream& operator<<(std::ostream& out, const WindowSize& size) { return out << size.width << "x" << size.height; }

WindowSize windowSize() { return {ofGetWidth(), ofGetHeight()}; }

// eventually retries the check, and polling GLFW events on each try lets the resize reach the
// window before ofGetWidth is read again.
bool windowBecomes(WindowSize size) {
    return eventually([&] {
        glfwPollEvents();
        return windowSize() == size;
    });
}

void resizeWindow(WindowSize size) {
    ofSetWindowShape(size.width, size.height);
    // An ASSERT in a void helper only returns from the helper; the failure is recorded, but the
    // calling test keeps running.
    ASSERT_TRUE(windowBecomes(size)) << windowSize();
}

// A receiver that was created, and whether its sender ran at that moment.
struct Created {
    std::string name;
    // True expects a notice on stdout; false expects an error on stderr, though the receiver is
    // still created.
    bool found;
};

// Each receiver's own line, then the application's.
CapturedOutput expectedLog(const std::vector<Created>& receivers) {
    CapturedOutput log;
    for (const Created& receiver : receivers) {
        // A found sender is reported as a notice on out, a missing one as an error on err.
        if (receiver.found)
            log.out += "[notice] ofxTextureShare: Receiver " + receiver.name + " Found and Created\n";
        else
            log.err += "[error] ofxTextureShare: Receiver " + receiver.name + " NOT Found BUT Created\n";
        // The application's own notice follows each receiver's line on out, whether or not the
        // sender was found.
        log.out += "[notice] Added External Application Receiver " + receiver.name + "\n";
    }
    return log;
}

// The size each case starts from and is restored to.
const WindowSize startSize{1024, 768};
// Matches the --size 1280x720 given to the senders, and is the texture size of a found receiver.
const WindowSize senderSize{1280, 720};
// Texture size of a receiver whose sender was not running.
const WindowSize placeholderSize{1920, 1080};

struct SelectionCase {
    std::vector<std::string> senders;
    std::string target;
    // Passed straight to selectReceiverFamily; the cases try -1, 0 and positive counts.
    int count;
    std::vector<Created> receivers;
    WindowSize window;   // sized to the first name's receiver when there is one
};

TEST(FamilySelection, WorkedExamplesAgainstRunningSenders) {
    // The cases show how receivers are named. With -1 and Cam1 and Cam3 running, the receivers are
    // Cam1 and Cam2: names are numbered from 1, not copied from the senders. With 0, the target
    // itself is the single name ("Main"). With 2 and no Cam1 sender, Cam1 is still made, as a
    // placeholder.
    const std::vector<SelectionCase> cases = {
        {{"Cam1", "Cam2", "Cam3"}, "Cam", -1, {{"Cam1", true}, {"Cam2", true}, {"Cam3", true}}, senderSize},
        {{"Cam1", "Cam3"}, "Cam", -1, {{"Cam1", true}, {"Cam2", false}}, senderSize},
        {{"Cam2", "Cam12"}, "Cam", 2, {{"Cam1", false}, {"Cam2", true}}, placeholderSize},
        {{"Cam", "Cam1"}, "Cam", -1, {{"Cam1", true}, {"Cam2", false}}, senderSize},
        {{"Main"}, "Main", -1, {{"Main1", false}}, placeholderSize},
        {{"Main"}, "Main", 0, {{"Main", true}}, senderSize},
        {{"Cam1"}, "Cam1", -1, {}, startSize},   // the first name, Cam11, has no receiver
        {{"Cam1"}, "Cam1", 0, {{"Cam1", true}}, senderSize},
        {{}, "Cam", 3, {{"Cam1", false}, {"Cam2", false}, {"Cam3", false}}, placeholderSize},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const SelectionCase& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.target + " " + std::to_string(c.count));
        // Held in a unique_ptr scoped to the loop body, so each case's senders are destroyed
        // before the next case starts.
        std::unique_ptr<RunningSender> senders;
        if (!c.senders.empty())
            senders = std::make_unique<RunningSender>(senderArguments(c.senders, {"--size", "1280x720"}));
        // The previous case may have resized the window, so each case starts from the same size.
        resizeWindow(startSize);
        VexalPreview app;
        app.WindowSizeAutomatic = true;
        // Even cases invert and odd cases do not, so the check on isInvert covers both settings.
        app.YAxisInverted = i % 2 == 0;

        const CapturedOutput log = captureOutput([&] { app.selectReceiverFamily(c.target, c.count); });

        const CapturedOutput expected = expectedLog(c.receivers);
        EXPECT_EQ(log.out, expected.out);
        EXPECT_EQ(log.err, expected.err);
        const auto& receivers = app.receiverSet.getReceivers();
        // Asserted so the loop below never indexes past the shorter list.
        ASSERT_EQ(receivers.size(), c.receivers.size());
        for (size_t r = 0; r < receivers.size(); ++r) {
            const WindowSize texture{static_cast<int>(receivers[r].getTexture().getWidth()),
                                     static_cast<int>(receivers[r].getTexture().getHeight())};
            EXPECT_EQ(texture, c.receivers[r].found ? senderSize : placeholderSize) << receivers[r].getName();
            EXPECT_FALSE(receivers[r].isFlipX());
            EXPECT_EQ(receivers[r].isInvert(), app.YAxisInverted);
            EXPECT_TRUE(receivers[r].isEnabled());
        }
        // The configured layout is installed also when nothing was created.
        EXPECT_NE(dynamic_cast<HorizontallyEquallySpacedLayout<>*>(app.receiverSet.getLayout()), nullptr);
        // The window follows the first receiver's texture asynchronously, so this waits rather
        // than reading the size once.
        EXPECT_TRUE(windowBecomes(c.window)) << windowSize() << " instead of " << c.window;
    }
    // The window is shared with later tests through the environment, so it is put back.
    resizeWindow(startSize);
}

TEST(FamilySelection, InstallsTheLayoutOfTheSettings) {
    enum Kind { None, Horizontal, Vertical, Grid };
    struct LayoutCase {
        int receiverLayout, gridRow, gridColumn;
        Kind kind;
        int rows, columns;
    };
    // Values outside a byte wrap in these cases: 258 rows gives 2, -1 gives 255, 261 columns gives
    // 5. Any layout value that is not 1, 2 or 3, such as 7, installs no layout.
    const std::vector<LayoutCase> cases = {
        {0, 2, 5, None, 0, 0},       {1, 2, 5, Horizontal, 0, 0}, {2, 2, 5, Vertical, 0, 0},
        {3, 3, 4, Grid, 3, 4},       {3, 258, 5, Grid, 2, 5},     {3, -1, 261, Grid, 255, 5},
        {3, 0, 256, Grid, 1, 1},     // a count of 0 makes one row or column
        {259, 7, 7, Grid, 2, 5},     // not 3: the layout factory's grid
        {7, 2, 5, None, 0, 0},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.receiverLayout) + " " + std::to_string(c.gridRow) + " " +
                     std::to_string(c.gridColumn));
        VexalPreview app;
        app.ReceiverLayout = c.receiverLayout;
        app.GridRow = c.gridRow;
        app.GridColumn = c.gridColumn;
        // A vertical layout is installed first, so every case proves the selection replaces it;
        // for None the layout must become null.
        app.receiverSet.setLayout(std::make_unique<VerticallyEquallySpacedLayout<>>());
        captureOutput([&] { app.selectReceiverFamily("Solo", 0); });

        auto* layout = app.receiverSet.getLayout();
        // For each case exactly one of these four checks expects true.
        EXPECT_EQ(layout == nullptr, c.kind == None);
        EXPECT_EQ(dynamic_cast<HorizontallyEquallySpacedLayout<>*>(layout) != nullptr, c.kind == Horizontal);
        EXPECT_EQ(dynamic_cast<VerticallyEquallySpacedLayout<>*>(layout) != nullptr, c.kind == Vertical);
        const auto* grid = dynamic_cast<GridLayout<>*>(layout);
        ASSERT_EQ(grid != nullptr, c.kind == Grid);
        if (grid) {
            EXPECT_EQ(grid->getRows(), c.rows);
            EXPECT_EQ(grid->getColumns(), c.columns);
        }
        EXPECT_EQ(app.GridRow, c.gridRow);   // the settings keep what they held
    }
}

TEST(FamilySelection, EachNewReceiverIsArrangedByTheLayoutInstalledBefore) {
    VexalPreview app;
    // 0 means no layout, but the horizontal one set just below is still in place while the
    // receivers are added.
    app.ReceiverLayout = 0;
    app.receiverSet.setLayout(std::make_unique<HorizontallyEquallySpacedLayout<>>());
    captureOutput([&] { app.selectReceiverFamily("Solo", 2); });
    EXPECT_EQ(app.receiverSet.getLayout(), nullptr);
    // Placed by the side-by-side layout as they were added, and left there by "none".
    ASSERT_EQ(receiverNames(app), (std::vector<std::string>{"Solo1", "Solo2"}));
    EXPECT_FLOAT_EQ(app.receiverSet.getReceivers()[0].getPosition().x, 0);
    // 512 is half of the 1024-pixel start width: the side-by-side layout placed the second
    // receiver there.
    EXPECT_FLOAT_EQ(app.receiverSet.getReceivers()[1].getPosition().x, 512);
}

TEST(FamilySelection, EmptyTargetChangesNothingAndTheSameFamilyIsMadeAnew) {
    RunningSender senders(senderArguments({"Cam1", "Cam2"}, {"--size", "64x48"}));
    resizeWindow(startSize);
    VexalPreview app;
    captureOutput([&] { app.selectReceiverFamily("Cam", -1); });
    // Keeping the storage address shows whether the receiver vector was rebuilt or only left as it
    // was.
    const auto* receiversBefore = app.receiverSet.getReceivers().data();
    const auto* layoutBefore = app.receiverSet.getLayout();
    ASSERT_NE(layoutBefore, nullptr);

    // Settings that would visibly take effect if the empty target did anything.
    app.WindowSizeAutomatic = true;
    app.ReceiverLayout = 2;
    const CapturedOutput nothing = captureOutput([&] { app.selectReceiverFamily("", -1); });
    EXPECT_EQ(nothing.out + nothing.err, "");
    EXPECT_EQ(receiverNames(app), (std::vector<std::string>{"Cam1", "Cam2"}));
    EXPECT_EQ(app.receiverSet.getReceivers().data(), receiversBefore);
    EXPECT_EQ(app.receiverSet.getLayout(), layoutBefore);
    EXPECT_EQ(windowSize(), startSize);

    // Selected again, the family gets new receivers that connect afresh.
    const CapturedOutput again = captureOutput([&] { app.selectReceiverFamily("Cam", -1); });
    EXPECT_EQ(again.out, expectedLog({{"Cam1", true}, {"Cam2", true}}).out);
    EXPECT_EQ(receiverNames(app), (std::vector<std::string>{"Cam1", "Cam2"}));
    EXPECT_NE(dynamic_cast<VerticallyEquallySpacedLayout<>*>(app.receiverSet.getLayout()), nullptr);
    // Automatic sizing now follows the senders' 64x48 texture.
    EXPECT_TRUE(windowBecomes({64, 48})) << windowSize();
    resizeWindow(startSize);
}

TEST(FamilySelection, FamiliesAndTheirFirstSendersComeFromTheProbe) {
    VexalPreview app;
    // With no senders running, the probe finds no families.
    EXPECT_TRUE(app.senderFamilies().empty());
    EXPECT_TRUE(app.firstSenderByFamily().empty());

    RunningSender senders(senderArguments({"Cam2", "12", "Cam12", "Main", "7", "Cam1a", "Cam1"}, {"--size", "16x16"}));
    using Families = std::vector<std::pair<std::string, int32_t>>;
    // In the order of each family's smallest name: 12, 7, Cam1, Cam12, Cam1a, Cam2, Main.
    EXPECT_EQ(app.senderFamilies(), (Families{{"", 2}, {"Cam", 3}, {"Cam1a", 1}, {"Main", 1}}));
    // Each family's first sender is its smallest name in string order: "Cam1" sorts before "Cam12"
    // and "Cam2", and "12" before "7".
    EXPECT_EQ(app.firstSenderByFamily(), (std::map<std::string, std::string>{
                                             {"", "12"}, {"Cam", "Cam1"}, {"Cam1a", "Cam1a"}, {"Main", "Main"}}));
    // Probing creates no receivers.
    EXPECT_TRUE(app.receiverSet.getReceivers().empty());
}

}  // namespace
