// The receiver set: its probe, clearing, lookup by name and layouts.
#include <gtest/gtest.h>

#include "ReceiverSet.h"
#include "TestSupport.h"

namespace {

using ofxTextureShare::Receiver;

const auto* const senderScope = ::testing::AddGlobalTestEnvironment(new SenderScopeEnvironment);
const auto* const glWindow = ::testing::AddGlobalTestEnvironment(new GlWindowEnvironment(1024, 768));

// Adds the receiver straight into the set's vector. With no sender of that name, it gets the dark
// grey placeholder.
void addReceiver(ReceiverSet& set, const std::string& name) { set.getReceivers().emplace_back(name, GL_RGB, ofColor(50, 50, 50)); }

TEST(ReceiverSet, StartsWithASilentProbeAndNothingElse) {
    std::unique_ptr<ReceiverSet> set;
    // Building the set writes nothing to stdout or stderr, because its probe carries the one name
    // that stays silent when missing.
    const CapturedOutput log = captureOutput([&] { set = std::make_unique<ReceiverSet>(); });
    EXPECT_EQ(log.out + log.err, "");
    EXPECT_EQ(set->getProbe().getName(), "##FAKE##");
    EXPECT_EQ(set->getProbe().getTexture().getTextureData().glInternalFormat, GL_RGB);
    EXPECT_TRUE(set->getReceivers().empty());
    EXPECT_EQ(set->getLayout(), nullptr);
    EXPECT_FALSE(set->hasReceiver("##FAKE##"));   // the probe is no active receiver

    RunningSender sender({"--name", "Cam1", "--name", "Cam2", "--name", "Main"});
    // The probe lists running senders by family, so "Main" is left out of the "Cam" list.
    EXPECT_EQ(set->getProbe().listSenderNames("Cam"), (std::vector<std::string>{"Cam1", "Cam2"}));
}

TEST(ReceiverSet, FindsReceiversByExactName) {
    ReceiverSet set;
    addReceiver(set, "Cam1");
    addReceiver(set, "Cam2");
    addReceiver(set, "Cam2");
    set.getReceivers()[2].setFlipX(true);

    for (const char* name : {"Cam1", "Cam2"}) EXPECT_TRUE(set.hasReceiver(name)) << name;
    // Lookup needs the exact bytes. A different case, a space before or after, a shorter or longer
    // name, the empty name and the probe's name all miss.
    for (const char* name : {"cam1", "Cam1 ", " Cam1", "Cam", "Cam12", "", "##FAKE##"}) EXPECT_FALSE(set.hasReceiver(name)) << name;

    EXPECT_EQ(&set.getReceiver("Cam1"), &set.getReceivers()[0]);
    EXPECT_EQ(&set.getReceiver("Cam2"), &set.getReceivers()[1]);   // the first of that name
    // Without a match, getReceiver throws rather than returning a reference, and the message
    // carries the name exactly as asked.
    try {
        set.getReceiver("cam1");
        FAIL() << "no exception";
    } catch (const ofxTextureShare::ReceiverNotFoundException& error) {
        EXPECT_STREQ(error.what(), "Sender: cam1 not found");
    }
}

TEST(ReceiverSet, NewLayoutArrangesAtOnceAndNoneKeepsTheLastPlacement) {
    ReceiverSet set;
    addReceiver(set, "Cam1");
    addReceiver(set, "Cam2");
    // setLayout arranges at once. Horizontally, the second of two receivers starts at x 512.
    set.setLayout(std::make_unique<ofxTextureShare::HorizontallyEquallySpacedLayout<>>());
    ASSERT_NE(set.getLayout(), nullptr);
    EXPECT_FLOAT_EQ(set.getReceivers()[1].getPosition().x, 512);

    // The new vertical layout moves it to x 0, y 384, half of 768.
    set.setLayout(std::make_unique<ofxTextureShare::VerticallyEquallySpacedLayout<>>());
    EXPECT_FLOAT_EQ(set.getReceivers()[1].getPosition().x, 0);
    EXPECT_FLOAT_EQ(set.getReceivers()[1].getPosition().y, 384);

    set.setLayout(nullptr);
    EXPECT_EQ(set.getLayout(), nullptr);
    addReceiver(set, "Cam3");
    // With no layout, arrange leaves every receiver where it is, so the new Cam3 stays at its
    // starting y of 0.
    set.arrange();
    EXPECT_FLOAT_EQ(set.getReceivers()[1].getPosition().y, 384);
    EXPECT_FLOAT_EQ(set.getReceivers()[2].getPosition().y, 0);   // never arranged
}

TEST(ReceiverSet, ClearEmptiesTheReceiversAndKeepsLayoutAndProbe) {
    RunningSender sender({"--name", "Cam1"});
    ReceiverSet set;
    addReceiver(set, "Cam1");
    addReceiver(set, "Cam2");
    // makeLayout(3) gives the 2-row, 5-column grid.
    set.setLayout(makeLayout(3));
    // A raw pointer is kept so the check below sees that clear leaves the very same layout object.
    ofxTextureShare::Layout<>* layout = set.getLayout();
    set.clear();
    EXPECT_TRUE(set.getReceivers().empty());
    EXPECT_FALSE(set.hasReceiver("Cam1"));
    EXPECT_EQ(set.getLayout(), layout);
    EXPECT_EQ(set.getProbe().listSenderNames(""), std::vector<std::string>{"Cam1"});

    // Receivers made again after a clear connect afresh.
    const CapturedOutput log = captureOutput([&] { addReceiver(set, "Cam1"); });
    // The notice line shows the new receiver found its sender again after the clear.
    EXPECT_EQ(log.out, "[notice] ofxTextureShare: Receiver Cam1 Found and Created\n");
    set.arrange();
    // One receiver in a 2-row grid has fewer receivers than rows, so it keeps its texture's own
    // height.
    EXPECT_FLOAT_EQ(set.getReceivers()[0].getScale().y, 1.0f);   // the 2 x 5 grid's one-row case
}

// Notes, when destroyed, how many active receivers the set still holds.
class WatchingLayout : public ofxTextureShare::Layout<> {
public:
    // Holds references, so both the set and the counter must outlive the layout.
    WatchingLayout(const ReceiverSet& set, size_t& seen) : set(set), seen(seen) {}
    // Reads the set's receiver count at the moment of destruction, showing what the set still held
    // then.
    ~WatchingLayout() override { seen = set.getReceivers().size(); }
    void arrange(std::vector<Receiver>&) override {}

private:
    const ReceiverSet& set;
    size_t& seen;
};

TEST(ReceiverSet, DestroysTheLayoutBeforeAnyReceiver) {
    size_t seen = 0;
    {
        ReceiverSet set;
        addReceiver(set, "Cam1");
        addReceiver(set, "Cam2");
        set.setLayout(std::make_unique<WatchingLayout>(set, seen));
    }
    // 2 means the layout went while both receivers were still in the set.
    EXPECT_EQ(seen, 2u);

    // Replacing a layout destroys the previous one.
    ReceiverSet set;
    set.setLayout(std::make_unique<WatchingLayout>(set, seen));
    addReceiver(set, "Cam1");
    set.setLayout(nullptr);
    // Replacing the layout with null destroyed the old one while the one receiver added was still
    // held.
    EXPECT_EQ(seen, 1u);
}

}  // namespace
