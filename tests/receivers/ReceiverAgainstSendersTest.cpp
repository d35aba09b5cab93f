// Receivers against senders that break, stop or tamper with their shared objects: the
// receivers never crash or hang, keep their last image and go on drawing the others.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "ObjectNames.h"
#include "Receiver.h"
#include "SenderRegistry.h"
#include "TestSupport.h"
#include "TextureShareSender.h"

namespace {

using ofxTextureShare::Receiver;

const auto* const senderScope = ::testing::AddGlobalTestEnvironment(new SenderScopeEnvironment);
const auto* const glWindow = ::testing::AddGlobalTestEnvironment(new GlWindowEnvironment(1024, 768));
const ofColor darkGrey(50, 50, 50, 255);

bool sameImage(const Image& a, const Image& b) { return a.width == b.width && a.pixels == b.pixels; }

// Updates until the receiver shows a frame other than `before`.
bool showsANewFrame(Receiver& receiver, const Image& before) {
    return eventually([&] {
        receiver.update();
        return receiver.isReceived() && !sameImage(readTexture(receiver.getTexture()), before);
    });
}

// Updates until the receiver holds a frame of its sender (anything but the fill colour).
Image firstFrame(Receiver& receiver) {
    const Image fill = readTexture(receiver.getTexture());
    EXPECT_TRUE(showsANewFrame(receiver, fill));
    return readTexture(receiver.getTexture());
}

// True when every pixel of the image has the colour of its first, which it gives.
bool oneColour(const Image& image, std::vector<int>& colour) {
    colour = image.at(0, 0);
    const size_t channels = size_t(image.channels);
    for (size_t i = 0; i < image.pixels.size(); i += channels)
        if (!std::equal(colour.begin(), colour.end(), image.pixels.begin() + long(i))) return false;
    return true;
}

// Returns the size the object had.
off_t truncateObject(const std::string& objectName, off_t size) {
    const int fd = shm_open(objectName.c_str(), O_RDWR, 0);
    EXPECT_GE(fd, 0) << objectName;
    struct stat status {};
    fstat(fd, &status);
    EXPECT_EQ(ftruncate(fd, size), 0);
    close(fd);
    return status.st_size;
}

// A process that takes the registry's lock and stops (SIGSTOP) with it held, as a sender
// stopped in a debugger would; killed on destruction.
class StoppedLockHolder {
public:
    StoppedLockHolder() {
        child = fork();
        if (child == 0) {
            const int fd = shm_open(texshare::registryObjectName().c_str(), O_RDWR, 0);
            if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
            raise(SIGSTOP);
            _exit(0);
        }
        int status = 0;
        stopped = child > 0 && waitpid(child, &status, WUNTRACED) == child && WIFSTOPPED(status);
    }
    ~StoppedLockHolder() {
        if (child <= 0) return;
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    bool stopped = false;

private:
    pid_t child = -1;
};

}  // namespace

// A sender's segment or the registry cut short by another process after the receivers mapped
// them: the cut sender's receiver keeps its last image, the other receiver keeps receiving.
// The cut sender lives in this process, which publishes nothing after the cut.
TEST(ReceiverAgainstSenders, ObjectsCutShortAfterMappingKeepTheLastImage) {
    struct Case {
        const char* what;
        bool registry;   // else the frame segment of the sender "Cut"
        off_t size;
    };
    const Case cases[] = {
        {"segment emptied", false, 0},
        {"segment cut inside the header", false, 16},
        {"segment cut to its header", false, 64},
        {"segment cut to half", false, 64 * 48 * 2},
        {"registry emptied", true, 0},
        {"registry cut to 64 bytes", true, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunningSender other({"--name", "Other", "--pattern", "counter", "--fps", "60"});
        texshare::TextureShareSender cutSender;
        ASSERT_TRUE(cutSender.create("Cut", 64, 48));
        const std::vector<uint8_t> white(64 * 48 * 4, 255);
        ASSERT_TRUE(cutSender.publish(white.data()));
        Receiver cut("Cut", GL_RGB, darkGrey), otherReceiver("Other", GL_RGB, darkGrey);
        const Image cutFrame = firstFrame(cut);
        const Image otherFrame = firstFrame(otherReceiver);
        const std::string object =
            c.registry ? texshare::registryObjectName() : texshare::frameSegmentObjectName(cutSender.segmentId());
        const off_t size = truncateObject(object, c.size);
        for (int frame = 0; frame < 30; ++frame) cut.update();
        EXPECT_TRUE(cut.isReceived());
        EXPECT_TRUE(sameImage(readTexture(cut.getTexture()), cutFrame)) << "the last image stays";
        EXPECT_TRUE(showsANewFrame(otherReceiver, otherFrame)) << "the other receiver goes on";
        // The sender in this process frees its slot through its mapping of the registry.
        if (c.registry) truncateObject(object, size);
    }
}

// A sender of large frames, each a colour other than the last, sixty a second: many reads meet
// a frame being written over. Each image shown is one whole frame, one colour edge to edge.
TEST(ReceiverAgainstSenders, FramesWrittenOverDuringTheReadAreNeverShown) {
    RunningSender sender(
        {"--name", "Fast", "--size", "3840x2160", "--fps", "60", "--pattern", "alternate:FF0000:0000FF"});
    Receiver receiver("Fast", GL_RGB, darkGrey);
    const std::vector<int> red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    std::vector<int> colour;
    ASSERT_TRUE(eventually([&] {
        receiver.update();
        return oneColour(readTexture(receiver.getTexture(), GL_RGBA), colour) && (colour == red || colour == blue);
    }));
    for (int i = 0; i < 100; ++i) {
        receiver.update();
        ASSERT_TRUE(receiver.isReceived());
        ASSERT_TRUE(oneColour(readTexture(receiver.getTexture(), GL_RGBA), colour)) << "receive " << i;
        ASSERT_TRUE(colour == red || colour == blue) << "receive " << i;
    }
}

// A segment cut short after the receive checked its size, while it waits for the frame being
// written to be done: its read of the pixels faults, and the image shown stays the one before.
TEST(ReceiverAgainstSenders, SegmentCutDuringTheReadKeepsTheImageBefore) {
    constexpr uint32_t width = 512, height = 512;
    constexpr size_t sequenceOffset = 32;
    std::vector<uint8_t> redPixels(size_t(width) * height * 4, 0);
    for (size_t i = 0; i < redPixels.size(); i += 4) redPixels[i] = redPixels[i + 3] = 255;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        texshare::TextureShareSender sender;
        ASSERT_TRUE(sender.create("Cut while read", width, height));
        ASSERT_TRUE(sender.publish(redPixels.data()));
        Receiver receiver("Cut while read", GL_RGB, darkGrey);
        const Image before = firstFrame(receiver);
        const int fd = shm_open(texshare::frameSegmentObjectName(sender.segmentId()).c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        void* header = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ASSERT_NE(header, MAP_FAILED);
        auto* sequence = reinterpret_cast<std::atomic<uint64_t>*>(static_cast<uint8_t*>(header) + sequenceOffset);
        const uint64_t last = sequence->load();
        sequence->store(last + 1);   // a frame being written
        std::atomic<bool> receiving{false};
        std::thread cutter([&] {
            while (!receiving) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            EXPECT_EQ(ftruncate(fd, 64 * 1024), 0);
            sequence->store(last + 2);   // and done: the receive goes on to read it
        });
        receiving = true;
        receiver.update();
        cutter.join();
        munmap(header, 4096);
        close(fd);
        for (int frame = 0; frame < 3; ++frame) receiver.update();
        EXPECT_TRUE(receiver.isReceived());
        EXPECT_TRUE(sameImage(readTexture(receiver.getTexture()), before));
        // The sender's own mapping now lies past the end of the segment: drop it unused.
        sender.release();
    }
}

// The registry's lock held by a stopped process: frames of a sender already found keep
// coming, and listing gives the last names it read, without waiting for the lock.
TEST(ReceiverAgainstSenders, StoppedHolderOfTheRegistryLockStopsNoFrame) {
    RunningSender sender({"--name", "Live", "--pattern", "counter", "--fps", "60"});
    Receiver receiver("Live", GL_RGB, darkGrey);
    const Receiver probe(probeSenderName, GL_RGB, darkGrey);
    Image frame = firstFrame(receiver);
    ASSERT_EQ(probe.listSenderNames(), (std::vector<std::string>{"Live"}));

    const StoppedLockHolder holder;
    ASSERT_TRUE(holder.stopped);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(showsANewFrame(receiver, frame));
        frame = readTexture(receiver.getTexture());
    }
    EXPECT_EQ(probe.listSenderNames(), (std::vector<std::string>{"Live"}));
}

// A registry removed while the preview runs, and created again by the next sender.
TEST(ReceiverAgainstSenders, RegistryCreatedAgainIsListedAndReceived) {
    const Receiver probe(probeSenderName, GL_RGB, darkGrey);
    {
        RunningSender first({"--name", "Before"});
        ASSERT_EQ(probe.listSenderNames(), (std::vector<std::string>{"Before"}));
        ASSERT_EQ(shm_unlink(texshare::registryObjectName().c_str()), 0);
        EXPECT_TRUE(probe.listSenderNames().empty());
    }
    RunningSender second({"--name", "After", "--pattern", "solid:00FF00"});
    EXPECT_EQ(probe.listSenderNames(), (std::vector<std::string>{"After"}));
    Receiver receiver("After", GL_RGB, darkGrey);
    receiver.setInvert(true);
    EXPECT_EQ(firstFrame(receiver).at(10, 10), (std::vector<int>{0, 255, 0}));
}

// A sender that died while setting the registry up left it empty or zero-filled: the next
// sender sets it up.
TEST(ReceiverAgainstSenders, UnfinishedRegistryIsSetUpByTheNextSender) {
    for (const off_t size : {off_t(0), off_t(24), off_t(1 << 20)}) {
        SCOPED_TRACE(size);
        const Receiver probe(probeSenderName, GL_RGB, darkGrey);
        shm_unlink(texshare::registryObjectName().c_str());
        const int fd = shm_open(texshare::registryObjectName().c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
        EXPECT_TRUE(probe.listSenderNames().empty());
        {
            RunningSender sender({"--name", "Next"});
            EXPECT_EQ(probe.listSenderNames(), (std::vector<std::string>{"Next"}));
        }
        ASSERT_EQ(shm_unlink(texshare::registryObjectName().c_str()), 0);
    }
}

// Before the sender's first frame the receiver shows its fill colour, never undefined memory;
// after it, that frame until another comes.
TEST(ReceiverAgainstSenders, FillColourUntilTheFirstFrame) {
    texshare::TextureShareSender sender;
    ASSERT_TRUE(sender.create("Silent", 64, 48));
    Receiver receiver("Silent", GL_RGB, ofColor(10, 20, 30, 255));
    receiver.update();
    EXPECT_TRUE(receiver.isReceived());
    const Image shown = readTexture(receiver.getTexture());
    ASSERT_EQ(shown.width, 64);
    for (size_t i = 0; i < shown.pixels.size(); i += 3)
        ASSERT_EQ((std::vector<int>{shown.pixels[i], shown.pixels[i + 1], shown.pixels[i + 2]}),
                  (std::vector<int>{10, 20, 30}));
    const std::vector<uint8_t> white(64 * 48 * 4, 255);
    ASSERT_TRUE(sender.publish(white.data()));
    EXPECT_TRUE(showsANewFrame(receiver, shown));
    EXPECT_EQ(readTexture(receiver.getTexture()).at(5, 5), (std::vector<int>{255, 255, 255}));
    // Receives that find no new frame keep showing that one.
    for (int frame = 0; frame < 3; ++frame) receiver.update();
    EXPECT_EQ(readTexture(receiver.getTexture()).at(5, 5), (std::vector<int>{255, 255, 255}));
}

// A name with control characters reaches the log escaped.
TEST(ReceiverAgainstSenders, ControlCharactersInNamesAreEscapedInLogLines) {
    const std::string name = "Cam\x1b[2J\x7f";
    RunningSender sender({"--name", name});
    const CapturedOutput log = captureOutput([&] { Receiver receiver(name, GL_RGB, darkGrey); });
    EXPECT_EQ(log.out, "[notice] ofxTextureShare: Receiver Cam\\x1B[2J\\x7F Found and Created\n");
}
