// ofxTextureShare::Receiver against real senders in a GL window: connecting, the placeholder,
// drawing, resizing, listing, names and moves.
#include <gtest/gtest.h>

#include <algorithm>

#include "Receiver.h"
#include "TestSupport.h"
#include "TextureShareSender.h"
#include "ofFbo.h"
#include "ofGraphics.h"

namespace {

using ofxTextureShare::Receiver;
using ofxTextureShare::ReceiverNotFoundException;

const auto* const senderScope = ::testing::AddGlobalTestEnvironment(new SenderScopeEnvironment);
const auto* const glWindow = ::testing::AddGlobalTestEnvironment(new GlWindowEnvironment(1024, 768));
// The fill colour, which shows in placeholders only.
const ofColor darkGrey(50, 50, 50, 255);

using Rgb = std::vector<int>;
const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255}, black{0, 0, 0};

// Compares only the first value.size() channels of each pixel, stepping by the image's channel
// count. An empty image passes.
bool allPixelsAre(const Image& image, const std::vector<int>& value) {
    for (size_t i = 0; i < image.pixels.size(); i += image.channels)
        if (!std::equal(value.begin(), value.end(), image.pixels.begin() + static_cast<long>(i))) return false;
    return true;
}

// Updates until the receiver has received (or not) and `also` holds. A receive can succeed
// before the sender's first frame has arrived, so image checks go into `also`.
bool updateUntil(Receiver& receiver, bool received, const std::function<bool()>& also = [] { return true; }) {
    // Calls update on every try of eventually, so each check sees a fresh receive.
    return eventually([&] {
        receiver.update();
        return receiver.isReceived() == received && also();
    });
}

bool updateUntilTextureIs(Receiver& receiver, const std::vector<int>& value) {
    // Fails while the placeholder or an older frame is still shown, and passes only once every
    // pixel has the sender's colour.
    return updateUntil(receiver, true, [&] { return allPixelsAre(readTexture(receiver.getTexture()), value); });
}

// Centres of the quadrants of a w x h image: top-left, top-right, bottom-left, bottom-right
// in row-0-first memory order.
std::vector<Rgb> quadrants(const Image& image) {
    // For example, 640 x 480 gives the points (160, 120), (480, 120), (160, 360) and (480, 360).
    const int w = image.width, h = image.height;
    return {image.at(w / 4, h / 4), image.at(3 * w / 4, h / 4), image.at(w / 4, 3 * h / 4), image.at(3 * w / 4, 3 * h / 4)};
}

// What `receiver` draws into a black w x h buffer, read back top row first.
Image drawn(const Receiver& receiver, int w, int h) {
    ofFbo fbo;
    fbo.allocate(w, h, GL_RGBA);
    fbo.begin();
    // Cleared opaque black, so any pixel the receiver does not draw reads back as 0, 0, 0.
    ofClear(0, 0, 0, 255);
    // A white draw colour keeps the texture from being tinted by a colour left set from before.
    ofSetColor(255);
    receiver.draw();
    fbo.end();
    ofPixels pixels;
    fbo.readToPixels(pixels);
    // Keeps only the red, green and blue bytes of each RGBA pixel read back from the buffer.
    Image image{w, h, 3, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.pixels.insert(image.pixels.end(), pixels.at(x, y), pixels.at(x, y) + 3);
    return image;
}

TEST(Receiver, FoundSenderGivesItsSizeAndTheNoticeButIsNotDrawnBeforeAnUpdate) {
    RunningSender sender({"--name", "Cam1", "--size", "1280x720", "--pattern", "solid:FFFFFF"});
    std::unique_ptr<Receiver> receiver;
    const CapturedOutput log = captureOutput([&] { receiver = std::make_unique<Receiver>("Cam1", GL_RGB, darkGrey); });
    EXPECT_EQ(log.out, "[notice] ofxTextureShare: Receiver Cam1 Found and Created\n");
    EXPECT_EQ(log.err, "");
    // The texture takes the sender's size at construction, before any update has run.
    EXPECT_EQ(receiver->getTexture().getWidth(), 1280);
    EXPECT_EQ(receiver->getTexture().getHeight(), 720);
    EXPECT_EQ(receiver->getTexture().getTextureData().glInternalFormat, GL_RGB);
    EXPECT_FALSE(receiver->isReceived());
    // A quarter scale maps 1280 x 720 onto the 320 x 180 buffer exactly, so any drawing would
    // cover it.
    receiver->setScale(ofVec2f(0.25f, 0.25f));
    EXPECT_TRUE(allPixelsAre(drawn(*receiver, 320, 180), black));

    ASSERT_TRUE(updateUntilTextureIs(*receiver, white));
    EXPECT_TRUE(allPixelsAre(drawn(*receiver, 320, 180), white));
}

TEST(Receiver, MissingSenderGetsAPlaceholderOfTheFillColourAndTheErrorLine) {
    std::unique_ptr<Receiver> receiver;
    const CapturedOutput log = captureOutput([&] { receiver = std::make_unique<Receiver>("Cam1", GL_RGB, darkGrey); });
    EXPECT_EQ(log.out, "");
    EXPECT_EQ(log.err, "[error] ofxTextureShare: Receiver Cam1 NOT Found BUT Created\n");
    const Image placeholder = readTexture(receiver->getTexture());
    // A missing sender gets a 1920 x 1080 placeholder of the fill colour.
    EXPECT_EQ(placeholder.width, 1920);
    EXPECT_EQ(placeholder.height, 1080);
    EXPECT_TRUE(allPixelsAre(placeholder, {50, 50, 50}));
    EXPECT_FALSE(receiver->isReceived());
    receiver->update();
    EXPECT_FALSE(receiver->isReceived());
    receiver->setScale(ofVec2f(0.1f, 0.1f));
    // 1920 * 0.1 by 1080 * 0.1 fills the 192 x 108 buffer, yet it stays black: an unreceived
    // placeholder is never drawn.
    EXPECT_TRUE(allPixelsAre(drawn(*receiver, 192, 108), black));

    // An RGBA placeholder keeps the fill colour's alpha of 128 as well.
    const Receiver rgba("Cam2", GL_RGBA, ofColor(10, 20, 30, 128));
    EXPECT_TRUE(allPixelsAre(readTexture(rgba.getTexture(), GL_RGBA), {10, 20, 30, 128}));
}

TEST(Receiver, OnlyTheExactProbeNameIsSilentWhenMissing) {
    const CapturedOutput probe = captureOutput([] { Receiver r(probeSenderName, GL_RGB, darkGrey); });
    EXPECT_EQ(probe.out + probe.err, "");
    // Near misses of the probe name, one '#' short, one character longer or in lower case, each
    // log the error line.
    for (const std::string name : {"##FAKE#", "##FAKE##1", "##fake##"}) {
        const CapturedOutput log = captureOutput([&] { Receiver r(name, GL_RGB, darkGrey); });
        EXPECT_EQ(log.err, "[error] ofxTextureShare: Receiver " + name + " NOT Found BUT Created\n");
    }
}

TEST(Receiver, InvertShowsTheSenderUprightAndWithoutItFlipped) {
    RunningSender sender({"--name", "Quad", "--pattern", "quadrants"});
    Receiver receiver("Quad", GL_RGB, darkGrey);
    auto quadrantsAre = [&](const std::vector<Rgb>& expected) {
        return updateUntil(receiver, true, [&] { return quadrants(readTexture(receiver.getTexture())) == expected; });
    };
    receiver.setInvert(true);
    // With invert on, the quadrants come out red, green over blue, white. Without it the rows
    // swap, and switching back restores them.
    EXPECT_TRUE(quadrantsAre({red, green, blue, white}));
    receiver.setInvert(false);
    EXPECT_TRUE(quadrantsAre({blue, white, red, green}));
    receiver.setInvert(true);
    EXPECT_TRUE(quadrantsAre({red, green, blue, white}));
}

TEST(Receiver, DrawsScaledAtItsPositionAndMirrorsWithFlipX) {
    RunningSender sender({"--name", "Quad", "--pattern", "quadrants"});
    Receiver receiver("Quad", GL_RGB, darkGrey);
    receiver.setInvert(true);
    receiver.setPosition(ofVec3f(100, 50, 0));
    receiver.setScale(ofVec2f(0.5f, 1.0f));
    // Waits until the top-left texel is red, that is, until an upright frame has arrived.
    ASSERT_TRUE(updateUntil(receiver, true, [&] { return readTexture(receiver.getTexture()).at(0, 0) == red; }));

    // 640 x 480 at half width: x 100 to 420, y 50 to 530.
    const Image upright = drawn(receiver, 640, 600);
    // Each sample lies 10 pixels inside a corner of the drawn rectangle.
    EXPECT_EQ(upright.at(110, 60), red);
    EXPECT_EQ(upright.at(410, 60), green);
    EXPECT_EQ(upright.at(110, 520), blue);
    EXPECT_EQ(upright.at(410, 520), white);
    // These points lie 2 pixels outside each edge of the rectangle, where nothing may be drawn.
    for (auto [x, y] : {std::pair{98, 300}, {422, 300}, {200, 48}, {200, 532}}) EXPECT_EQ(upright.at(x, y), black) << x << "," << y;

    receiver.setFlipX(true);
    const Image mirrored = drawn(receiver, 640, 600);
    // flipX mirrors the image left to right within the same rectangle.
    EXPECT_EQ(mirrored.at(110, 60), green);
    EXPECT_EQ(mirrored.at(410, 60), red);
    EXPECT_EQ(mirrored.at(110, 520), white);
    EXPECT_EQ(mirrored.at(98, 300), black);
    EXPECT_EQ(mirrored.at(422, 300), black);
}

TEST(Receiver, FollowsASenderThatResizes) {
    RunningSender sender({"--name", "Grow", "--size", "640x480", "--pattern", "solid:336699", "--resize-to", "800x600",
                          "--resize-after", "1"});
    Receiver receiver("Grow", GL_RGB, darkGrey);
    // The texture starts at the sender's first size.
    ASSERT_EQ(receiver.getTexture().getWidth(), 640);
    ASSERT_TRUE(updateUntilTextureIs(receiver, {0x33, 0x66, 0x99}));
    // Waits for the width to follow the resize; the height and the format are checked after it.
    ASSERT_TRUE(updateUntil(receiver, true, [&] { return receiver.getTexture().getWidth() == 800; }));
    EXPECT_EQ(receiver.getTexture().getHeight(), 600);
    EXPECT_EQ(receiver.getTexture().getTextureData().glInternalFormat, GL_RGB);
    // Waits for the sender's pixels at the new size, not just the new size.
    EXPECT_TRUE(updateUntilTextureIs(receiver, {0x33, 0x66, 0x99}));
    EXPECT_EQ(receiver.getTexture().getWidth(), 800);
}

TEST(Receiver, StopsShowingAStoppedSenderAndShowsItAgainWhenItReturns) {
    auto sender = std::make_unique<RunningSender>(std::vector<std::string>{"--name", "Cam1", "--pattern", "solid:FF0000"});
    Receiver receiver("Cam1", GL_RGB, darkGrey);
    receiver.setScale(ofVec2f(0.25f, 0.25f));
    ASSERT_TRUE(updateUntilTextureIs(receiver, red));

    sender.reset();
    ASSERT_TRUE(updateUntil(receiver, false));
    // With the sender gone, the texture keeps the size of the last frames received.
    EXPECT_EQ(receiver.getTexture().getWidth(), 640);
    EXPECT_EQ(receiver.getTexture().getHeight(), 480);
    // A receiver whose sender has gone is not drawn.
    EXPECT_TRUE(allPixelsAre(drawn(receiver, 160, 120), black));

    RunningSender again({"--name", "Cam1", "--size", "320x240", "--pattern", "solid:00FF00"});
    // The returning sender's new 320 x 240 size is taken up on the same receiver object.
    ASSERT_TRUE(updateUntil(receiver, true, [&] { return receiver.getTexture().getWidth() == 320; }));
    ASSERT_TRUE(updateUntilTextureIs(receiver, green));
    // 320 * 0.5 by 240 * 0.5 fills the 160 x 120 buffer.
    receiver.setScale(ofVec2f(0.5f, 0.5f));
    EXPECT_TRUE(allPixelsAre(drawn(receiver, 160, 120), green));
}

TEST(Receiver, DisabledMakesNoReceiveAndDrawsNothing) {
    auto sender = std::make_unique<RunningSender>(std::vector<std::string>{"--name", "Cam1", "--pattern", "solid:FF0000"});
    Receiver receiver("Cam1", GL_RGB, darkGrey);
    receiver.setScale(ofVec2f(0.25f, 0.25f));
    ASSERT_TRUE(updateUntilTextureIs(receiver, red));
    receiver.setEnabled(false);
    // A disabled receiver draws nothing, even with a frame in its texture.
    EXPECT_TRUE(allPixelsAre(drawn(receiver, 160, 120), black));
    sender.reset();
    receiver.update();
    EXPECT_TRUE(receiver.isReceived());   // no receive took place to notice the sender gone
}

// Frames published from this thread, so each update meets a known state.
TEST(Receiver, SaysWhetherAnUpdateMayHaveChangedItsImage) {
    texshare::TextureShareSender sender;
    ASSERT_TRUE(sender.create("Still", 8, 8)) << sender.lastError();
    auto publish = [&](uint8_t r, uint8_t g, uint8_t b) {
        std::vector<uint8_t> pixels;
        // One RGBA pixel of the given colour for each of width * height.
        for (uint32_t i = 0; i < sender.width() * sender.height(); ++i) pixels.insert(pixels.end(), {r, g, b, 255});
        ASSERT_TRUE(sender.publish(pixels.data())) << sender.lastError();
    };
    publish(255, 0, 0);
    // Built after the first publish, so its first update finds a frame waiting.
    Receiver receiver("Still", GL_RGB, darkGrey);
    const std::function<void()> nothing = [] {};
    const struct {
        const char* before;
        std::function<void()> action;
        bool frameNew;
    } updates[] = {
        {"the first frame", nothing, true},
        {"no frame since", nothing, false},
        {"no frame since, again", nothing, false},
        {"the same pixels published again", [&] { publish(255, 0, 0); }, true},
        {"no frame since", nothing, false},
        {"another colour", [&] { publish(0, 0, 255); }, true},
        {"the orientation changed", [&] { receiver.setInvert(true); }, true},
        {"no frame since", nothing, false},
        {"a new size", [&] { ASSERT_TRUE(sender.resize(16, 8)); }, true},
        {"its first frame", [&] { publish(0, 255, 0); }, true},
        {"no frame since", nothing, false},
        // Its image stays; that it is no longer drawn is the receiver set's to notice.
        {"the sender gone", [&] { sender.release(); }, false},
        {"still gone", nothing, false},
    };
    // Any publish counts as new, even of the same pixels, and so does a change of orientation. An
    // update that finds nothing new reports false.
    for (const auto& update : updates) {
        update.action();
        receiver.update();
        EXPECT_EQ(receiver.isFrameNew(), update.frameNew) << update.before;
    }
    EXPECT_FALSE(receiver.isReceived());
}

// A sender publishing far faster than the updates come, so frames land during receives: no
// update that changed the texture may say it did not.
TEST(Receiver, AnUpdateThatChangedTheImageSaysSo) {
    RunningSender sender({"--name", "Fast", "--size", "64x64", "--pattern", "counter", "--fps", "1000"});
    Receiver receiver("Fast", GL_RGB, darkGrey);
    ASSERT_TRUE(updateUntil(receiver, true));
    Image before = readTexture(receiver.getTexture());
    int changes = 0;
    for (int i = 0; i < 400; ++i) {
        receiver.update();
        Image after = readTexture(receiver.getTexture());
        // Only changed updates are checked; an update may also say new while its pixels stay the
        // same.
        if (after.pixels != before.pixels) {
            ++changes;
            EXPECT_TRUE(receiver.isFrameNew()) << "update " << i;
        }
        before = std::move(after);
    }
    // At least one change must have been seen, or the check above never ran.
    EXPECT_GT(changes, 0);
}

TEST(Receiver, ListsRunningSendersUniqueInByteOrderAndByFamily) {
    const Receiver probe(probeSenderName, GL_RGB, darkGrey);
    // With no sender running, the list is empty.
    EXPECT_TRUE(probe.listSenderNames("").empty());

    const std::string accented = "Cam\xc3\xa9" "1", spaced = "Cam 2/3";
    RunningSender senders({"--name", "Main", "--name", "Cam2", "--name", "Cam10", "--name", accented, "--name", spaced,
                           "--name", "Cam", "--name", "cam3"});
    RunningSender more({"--name", "B1", "--name", "a1"});
    // Ordered by unsigned bytes: upper case before lower case, space before digits, "Cam10" before
    // "Cam2", and the 0xC3 byte after "Cam2" but before "Main".
    const std::vector<std::string> all = {"B1", "Cam", "Cam 2/3", "Cam10", "Cam2", accented, "Main", "a1", "cam3"};
    EXPECT_EQ(probe.listSenderNames(""), all);
    // A family takes in the name itself and the name followed by digits only, so "Cam 2/3" and the
    // accented name stay out of "Cam".
    EXPECT_EQ(probe.listSenderNames("Cam"), (std::vector<std::string>{"Cam", "Cam10", "Cam2"}));
    EXPECT_TRUE(probe.listSenderNames("Cam ").empty());
    EXPECT_EQ(probe.listSenderNames("Cam 2/"), (std::vector<std::string>{"Cam 2/3"}));
    EXPECT_EQ(probe.listSenderNames("Cam\xc3\xa9"), (std::vector<std::string>{accented}));
    // "Cam1" does not take in "Cam10".
    EXPECT_TRUE(probe.listSenderNames("Cam1").empty());
    EXPECT_TRUE(probe.listSenderNames("Nothing").empty());
}

TEST(Receiver, ReceivesSendersWithAwkwardNames) {
    // 255 bytes is the longest name received here.
    const std::string longest(255, 'n');
    const std::string names[] = {"Cam 2/3", "Cam\xc3\xa9" "1", longest};
    RunningSender senders({"--name", names[0], "--name", names[1], "--name", names[2], "--pattern", "solid:0000FF"});
    for (const std::string& name : names) {
        Receiver receiver(name, GL_RGB, darkGrey);
        EXPECT_EQ(receiver.getName(), name);
        EXPECT_TRUE(updateUntilTextureIs(receiver, blue)) << name;
    }
}

// A family of 254 bytes: its tenth receiver's name has 256 bytes, and cut to 255 it would be
// the first sender's name.
TEST(Receiver, NameOver255BytesNeverStandsForTheSenderOfItsCutName) {
    const std::string family(254, 'n');
    RunningSender sender({"--name", family + "1"});
    std::unique_ptr<Receiver> receiver;
    const CapturedOutput log = captureOutput([&] { receiver = std::make_unique<Receiver>(family + "10", GL_RGB, darkGrey); });
    // family + "10" is cut to 255 bytes, giving the name of the running sender. Still, the
    // receiver logs the error, holds the placeholder and never receives.
    EXPECT_EQ(receiver->getName(), family + "1");
    EXPECT_EQ(log.err, "[error] ofxTextureShare: Receiver " + family + "1 NOT Found BUT Created\n");
    EXPECT_EQ(receiver->getTexture().getWidth(), 1920);
    receiver->update();
    EXPECT_FALSE(receiver->isReceived());
}

TEST(Receiver, MovesHandOverTheSdkReceiverAndTexture) {
    RunningSender senders({"--name", "Cam1", "--name", "Cam2", "--name", "Cam3", "--name", "Cam4", "--name", "Cam5",
                           "--pattern", "solid:FFFFFF"});
    std::vector<Receiver> receivers;   // grows, moving its elements, as receivers are added
    for (int i = 1; i <= 5; ++i) {
        // As the vector grows, emplace_back moves the earlier receivers; the checks below show
        // each keeps its name, invert, position and frames.
        receivers.emplace_back("Cam" + std::to_string(i), GL_RGB, darkGrey);
        receivers.back().setInvert(true);
        receivers.back().setPosition(ofVec3f(10.0f * i, 0, 0));
    }
    for (int i = 1; i <= 5; ++i) {
        Receiver& receiver = receivers[i - 1];
        EXPECT_EQ(receiver.getName(), "Cam" + std::to_string(i));
        EXPECT_TRUE(receiver.isInvert());
        EXPECT_FLOAT_EQ(receiver.getPosition().x, 10.0f * i);
        EXPECT_TRUE(updateUntilTextureIs(receiver, white));
    }

    auto source = std::make_unique<Receiver>("Cam1", GL_RGB, darkGrey);
    source->setFlipX(true);
    Receiver moved(std::move(*source));
    EXPECT_EQ(moved.getName(), "Cam1");
    EXPECT_TRUE(moved.isFlipX());
    // The moved-from receiver keeps its name and flip, but it holds no texture, lists no senders
    // and never receives.
    EXPECT_EQ(source->getName(), "Cam1");
    EXPECT_TRUE(source->isFlipX());
    EXPECT_FALSE(source->getTexture().isAllocated());
    EXPECT_TRUE(source->listSenderNames("").empty());
    source->update();
    EXPECT_FALSE(source->isReceived());
    source.reset();   // must release nothing that `moved` uses
    EXPECT_TRUE(updateUntilTextureIs(moved, white));
    // The moved receiver still lists all five running senders.
    EXPECT_EQ(moved.listSenderNames("Cam").size(), 5u);
}

TEST(ReceiverNotFoundException, MessageNamesTheSender) {
    const ReceiverNotFoundException error("Cam3");
    EXPECT_STREQ(error.what(), "Sender: Cam3 not found");
    const ReceiverNotFoundException copy(error);
    EXPECT_STREQ(copy.what(), "Sender: Cam3 not found");
    // An empty name leaves two spaces in the message.
    EXPECT_STREQ(ReceiverNotFoundException("").what(), "Sender:  not found");
    const std::exception& base = error;
    // The same message comes through a std::exception reference.
    EXPECT_STREQ(base.what(), "Sender: Cam3 not found");
}

}  // namespace
