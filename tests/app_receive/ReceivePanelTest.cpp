// The Receive panel in the real application frame, driven by mouse input handed to Dear ImGui,
// with real senders in other processes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PreviewDriver.h"
#include "TestSupport.h"

namespace {

using ofxTextureShare::GridLayout;

const auto* const senderScope = ::testing::AddGlobalTestEnvironment(new SenderScopeEnvironment);

const Rgb highlight{171, 48, 72};

using Names = std::vector<std::string>;

// Colour of an item's background, away from its text.
Rgb itemBackground(int index) {
    const ImVec2 centre = familyItem(index)();
    const ImGuiWindow* list = familyListBox();
    return windowPixel(static_cast<int>(list->Pos.x + list->Size.x - 12), static_cast<int>(centre.y));
}

Rgb listBackground() { return itemBackground(12); }

// The list's labels, read back item by item through the item under the mouse.
std::vector<Step> expectLabels(InterfaceDriver& driver, const Names& labels) {
    std::vector<Step> steps;
    for (size_t i = 0; i < labels.size(); ++i) {
        steps.push_back(moveTo(driver, familyItem(static_cast<int>(i))));
        steps.push_back(act([label = labels[i]] {
            EXPECT_EQ(hoveredItem(), itemId(familyListBox(), label.c_str())) << label;
        }));
    }
    steps.push_back(moveTo(driver, familyItem(static_cast<int>(labels.size()))));
    steps.push_back(act([] { EXPECT_EQ(hoveredItem(), 0u) << "an item below the last"; }));
    return steps;
}

// True when the properties region shows its checkbox.
std::vector<Step> expectProperties(InterfaceDriver& driver, bool shown) {
    return {moveTo(driver, invertCheckbox()), act([shown] {
                const ImGuiID checkbox = itemId(propertiesRegion(), "Invert Y Axis");
                EXPECT_EQ(hoveredItem() == checkbox, shown);
            })};
}

// Picks the item, then moves the mouse off the list so that its colours show.
std::vector<Step> pick(InterfaceDriver& driver, int index) {
    return join({click(driver, familyItem(index)), {moveTo(driver, belowFamilyItems()), waitFrames(1)}});
}

Step waitForFamily(VexalPreview& app, const std::string& family, int count) {
    return [&app, family, count] {
        for (const auto& [name, n] : app.senderFamilies())
            if (name == family) return n == count;
        return false;
    };
}

TEST(ReceivePanel, PicksFamiliesOnMouseDownByTheirRules) {
    RunningSender cam1({"--size", "64x48", "--name", "Cam1"});
    auto cam2and3 = std::make_unique<RunningSender>(std::vector<std::string>{"--size", "64x48", "--name", "Cam2", "--name", "Cam3"});
    RunningSender others({"--size", "64x48", "--name", "Main", "--name", "Solo7", "--name", "12"});
    auto seven = std::make_unique<RunningSender>(std::vector<std::string>{"--size", "64x48", "--name", "7"});
    const ofxTextureShare::Layout<>* layout = nullptr;

    runPreview([&](DrivenPreview& app) {
        InterfaceDriver& driver = app.driver;
        return join({
            openReceiveMenu(driver),
            // Names 12, 7, Cam1, Cam2, Cam3, Main, Solo7: four families in order of their smallest name.
            expectLabels(driver, {": 2", "Cam: 3", "Main: 1", "Solo: 1"}),
            expectProperties(driver, false),

            pick(driver, 1),
            {act([&] {
                EXPECT_EQ(app.SelectedReceiverFamily, "Cam");
                EXPECT_EQ(receiverNames(app), (Names{"Cam1", "Cam2", "Cam3"}));
                EXPECT_EQ(itemBackground(1), highlight);
                EXPECT_EQ(itemBackground(0), listBackground());   // no receiver is named like the empty family
            })},
            expectProperties(driver, true),

            // The active family again: made anew once while the button is held, released elsewhere.
            {act([] { ::testing::internal::CaptureStdout(); }), moveTo(driver, familyItem(1)), press(driver),
             waitFrames(3), moveTo(driver, belowFamilyItems()), waitFrames(2), release(driver), waitFrames(2),
             act([&] {
                 const std::string out = ::testing::internal::GetCapturedStdout();
                 EXPECT_EQ(out,
                           "[notice] ofxTextureShare: Receiver Cam1 Found and Created\n"
                           "[notice] Added External Application Receiver Cam1\n"
                           "[notice] ofxTextureShare: Receiver Cam2 Found and Created\n"
                           "[notice] Added External Application Receiver Cam2\n"
                           "[notice] ofxTextureShare: Receiver Cam3 Found and Created\n"
                           "[notice] Added External Application Receiver Cam3\n");
                 EXPECT_EQ(receiverNames(app), (Names{"Cam1", "Cam2", "Cam3"}));
             })},

            // One sender without trailing digits: received and stored under its name, highlighted.
            pick(driver, 2),
            {act([&] {
                EXPECT_EQ(app.SelectedReceiverFamily, "Main");
                EXPECT_EQ(receiverNames(app), (Names{"Main"}));
                EXPECT_EQ(itemBackground(2), highlight);
                EXPECT_EQ(itemBackground(1), listBackground());
            })},

            // One sender with trailing digits: stored as Solo7, so the item Solo is no longer current.
            pick(driver, 3),
            {act([&] {
                EXPECT_EQ(app.SelectedReceiverFamily, "Solo7");
                EXPECT_EQ(receiverNames(app), (Names{"Solo7"}));
                EXPECT_EQ(itemBackground(3), listBackground());
                EXPECT_EQ(itemBackground(2), listBackground());
            })},

            // A one-sender family whose receiver is left over from when the family had three senders.
            pick(driver, 1),
            {act([&] { cam2and3.reset(); }), waitForFamily(app, "Cam", 1)},
            expectLabels(driver, {": 2", "Cam: 1", "Main: 1", "Solo: 1"}),
            {act([] { ::testing::internal::CaptureStdout(); })},
            pick(driver, 1),
            {act([&] {
                EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
                EXPECT_EQ(app.SelectedReceiverFamily, "Cam1");
                EXPECT_EQ(receiverNames(app), (Names{"Cam1", "Cam2", "Cam3"}));
                EXPECT_EQ(itemBackground(1), listBackground());
                layout = app.receiverSet.getLayout();
                EXPECT_NE(layout, nullptr);
            })},

            // The empty family of two digit-only names: everything goes, the layout stays.
            pick(driver, 0),
            {act([&] {
                EXPECT_EQ(app.SelectedReceiverFamily, "");
                EXPECT_TRUE(app.receiverSet.getReceivers().empty());
                EXPECT_EQ(app.receiverSet.getLayout(), layout);
            })},
            expectProperties(driver, false),

            // Of one digit-only name: received under that name.
            {act([&] { seven.reset(); }), waitForFamily(app, "", 1)},
            pick(driver, 0),
            {act([&] {
                EXPECT_EQ(app.SelectedReceiverFamily, "12");
                EXPECT_EQ(receiverNames(app), (Names{"12"}));
            })},
        });
    });
}

const GridLayout<>* installedGrid(VexalPreview& app) {
    return dynamic_cast<const GridLayout<>*>(app.receiverSet.getLayout());
}

Step expectGrid(VexalPreview& app, int rows, int columns) {
    return act([&app, rows, columns] {
        const GridLayout<>* grid = installedGrid(app);
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->getRows(), rows);
        EXPECT_EQ(grid->getColumns(), columns);
        EXPECT_EQ(app.GridRow, rows);
        EXPECT_EQ(app.GridColumn, columns);
    });
}

TEST(ReceivePanel, InvertGridSlidersAndLayoutComboActAtOnce) {
    RunningSender senders({"--size", "64x48", "--name", "Quad1", "--name", "Quad2"});

    runPreview([&](DrivenPreview& app) {
        InterfaceDriver& driver = app.driver;
        return join({
            {act([&] {
                app.selectReceiverFamily("Quad", -1);
                app.SelectedReceiverFamily = "Quad";
                app.GridRow = 7;
                app.GridColumn = 9;
            })},
            openReceiveMenu(driver),

            click(driver, invertCheckbox()),
            {act([&] {
                EXPECT_FALSE(app.YAxisInverted);
                for (const auto& receiver : app.receiverSet.getReceivers()) EXPECT_FALSE(receiver.isInvert());
            })},
            click(driver, invertCheckbox()),
            {act([&] {
                EXPECT_TRUE(app.YAxisInverted);
                for (const auto& receiver : app.receiverSet.getReceivers()) EXPECT_TRUE(receiver.isInvert());
            })},

            // "Grid" installs 2 x 5 whatever the settings held; the sliders then show it.
            chooseLayout(driver, 3),
            {act([&] { EXPECT_EQ(app.ReceiverLayout, 3); }), expectGrid(app, 2, 5)},
            click(driver, gridSlider(0, 3)),
            {expectGrid(app, 3, 5)},
            click(driver, gridSlider(1, 4)),
            {expectGrid(app, 3, 4)},
            click(driver, gridSlider(0, 1)),
            {expectGrid(app, 1, 4)},
            click(driver, gridSlider(1, 10)),
            {expectGrid(app, 1, 10)},

            // Choosing the current entry again still counts.
            chooseLayout(driver, 3),
            {expectGrid(app, 2, 5)},

            chooseLayout(driver, 2),
            {act([&] {
                EXPECT_EQ(app.ReceiverLayout, 2);
                ASSERT_NE(dynamic_cast<ofxTextureShare::VerticallyEquallySpacedLayout<>*>(app.receiverSet.getLayout()),
                          nullptr);
                EXPECT_FLOAT_EQ(app.receiverSet.getReceivers()[1].getPosition().y, 384);
            })},
            chooseLayout(driver, 0),
            {act([&] {
                 EXPECT_EQ(app.ReceiverLayout, 0);
                 EXPECT_EQ(app.receiverSet.getLayout(), nullptr);
                 ofSetWindowShape(800, 600);
             }),
             [] { return ofGetWidth() == 800; }, waitFrames(2), act([&] {
                 // Left where the last arrangement put them.
                 EXPECT_FLOAT_EQ(app.receiverSet.getReceivers()[1].getPosition().x, 0);
                 EXPECT_FLOAT_EQ(app.receiverSet.getReceivers()[1].getPosition().y, 384);
             })},
        });
    });
}

TEST(ReceivePanel, WithoutSendersTheListIsEmptyAndTheComboStillWorks) {
    runPreview([](DrivenPreview& app) {
        InterfaceDriver& driver = app.driver;
        return join({
            openReceiveMenu(driver),
            expectLabels(driver, {}),
            expectProperties(driver, false),
            chooseLayout(driver, 2),
            {act([&] {
                EXPECT_EQ(app.ReceiverLayout, 2);
                EXPECT_NE(dynamic_cast<ofxTextureShare::VerticallyEquallySpacedLayout<>*>(app.receiverSet.getLayout()),
                          nullptr);
            })},
        });
    });
}

}  // namespace
