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

#include <memory>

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

// Before the sender's first frame the receiver shows its fill colour, never undefined memory.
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
}

// A name with control characters reaches the log escaped.
TEST(ReceiverAgainstSenders, ControlCharactersInNamesAreEscapedInLogLines) {
    const std::string name = "Cam\x1b[2J\x7f";
    RunningSender sender({"--name", name});
    const CapturedOutput log = captureOutput([&] { Receiver receiver(name, GL_RGB, darkGrey); });
    EXPECT_EQ(log.out, "[notice] ofxTextureShare: Receiver Cam\\x1B[2J\\x7F Found and Created\n");
}
