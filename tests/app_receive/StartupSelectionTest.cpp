// The saved family selected again at start-up, and the update hook arranging every frame.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PreviewDriver.h"
#include "TestHelpers.h"
#include "TestSupport.h"

namespace {

// Registered during static initialisation, so gtest sets it up before any test in this file starts
// a sender.
const auto* const senderScope = ::testing::AddGlobalTestEnvironment(new SenderScopeEnvironment);

using Names = std::vector<std::string>;

// Runs the application on a settings file that holds only the given keys.
void runWithSettings(const std::string& keys, const MakeSteps& makeSteps) {
    TemporaryFolder folder;
    // Written before the application starts, since the saved values are read only at start-up.
    writeWholeFile(folder / "data/settings.xml", "<VexalPreview>" + keys + "</VexalPreview>\n");
    runPreview(makeSteps, folder / "data/");
}

TEST(StartupSelection, TheSavedNameIsSelectedAgainAsAFamily) {
    struct StartupCase {
        std::string saved;
        Names receivers;
        bool layout;
    };
    const std::vector<StartupCase> cases = {
        {"Cam", {"Cam1", "Cam2", "Cam3"}, true},
        {"Cam1", {}, true},   // an exact sender name with trailing digits lists nothing
        {"", {}, false},      // nothing saved: nothing selected, no layout
    };
    // Started once, outside the loop, so every case starts a fresh application against the same
    // three live senders.
    RunningSender senders({"--size", "64x48", "--name", "Cam1", "--name", "Cam2", "--name", "Cam3"});
    for (const StartupCase& c : cases) {
        SCOPED_TRACE("saved \"" + c.saved + "\"");
        // Each case gets its own settings file holding only SelectedReceiverFamily.
        runWithSettings("<SelectedReceiverFamily>" + c.saved + "</SelectedReceiverFamily>", [&](DrivenPreview& app) {
            return std::vector<Step>{act([&] {
                EXPECT_EQ(receiverNames(app), c.receivers);
                // For "Cam1" a layout is installed even though no receiver is listed.
                EXPECT_EQ(app.receiverSet.getLayout() != nullptr, c.layout);
                EXPECT_EQ(app.SelectedReceiverFamily, c.saved);
            })};
        });
    }
}

TEST(StartupSelection, EveryFrameArrangesFromTheWindowSizeUnlessTheLayoutIsNone) {
    RunningSender senders({"--size", "64x48", "--name", "Cam1", "--name", "Cam2", "--name", "Cam3"});
    const auto secondX = [](VexalPreview& app) { return app.receiverSet.getReceivers().at(1).getPosition().x; };
    // ReceiverLayout 1 with the Cam family gives three receivers spaced across the window's width.
    runWithSettings("<SelectedReceiverFamily>Cam</SelectedReceiverFamily><ReceiverLayout>1</ReceiverLayout>",
                    [&](DrivenPreview& app) {
                        return std::vector<Step>{
                            act([&] {
                                // 1024 / 3 is 341.33; the expected 341 shows the position is a
                                // whole number with the fraction dropped.
                                EXPECT_FLOAT_EQ(secondX(app), 341);   // 1024 / 3
                                // The next step waits for the resize and for the hook to
                                // rearrange: 600 / 3 = 200 for the second receiver.
                                ofSetWindowShape(600, 400);
                            }),
                            [&] { return ofGetWidth() == 600 && secondX(app) == 200; },
                            act([&] {
                                // With ReceiverLayout 0 the hook stops arranging, so at width 900
                                // the second receiver stays at 200 instead of moving to 300.
                                app.ReceiverLayout = 0;   // the layout object stays installed
                                ofSetWindowShape(900, 400);
                            }),
                            [] { return ofGetWidth() == 900; },
                            waitFrames(3),
                            act([&] {
                                EXPECT_NE(app.receiverSet.getLayout(), nullptr);
                                EXPECT_FLOAT_EQ(secondX(app), 200);
                            }),
                        };
                    });
}

}  // namespace
