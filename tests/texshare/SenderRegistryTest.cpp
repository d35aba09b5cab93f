// The per-user registry of senders, seen across processes.
#include "FrameSegment.h"
#include "ObjectNames.h"
#include "SenderRegistry.h"
#include "SpoutReceiver.h"
#include "TexshareTestSupport.h"
#include "TextureShareSender.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using Names = std::vector<std::string>;

namespace {

// Copies the name into a zeroed 256-byte buffer, at most 255 bytes, so the last byte always ends
// the string. It is true only when the receiver connects and reports 32 by 16, the size the tool
// in NamesAreDataOfAnyBytes is given.
bool findsSender(const std::string& name) {
    char buffer[256] = {};
    name.copy(buffer, sizeof buffer - 1);
    unsigned int width = 0, height = 0;
    SpoutReceiver receiver;
    return receiver.CreateReceiver(buffer, width, height) && width == 32 && height == 16;
}

// The object name is appended straight to "/dev/shm", so it must carry its own leading slash. If
// stat fails the zeroed status gives 0, which fails any 0600 check.
mode_t modeOf(const std::string& objectName) {
    struct stat status {};
    stat(("/dev/shm" + objectName).c_str(), &status);
    return status.st_mode & 0777;
}

}  // namespace

// Checks three empty states: no registry at all, and a registry emptied by a released sender. It
// also checks that a failed CreateReceiver leaves width and height at the caller's 7 and 9, and
// that index 0 has no name.
TEST(SenderRegistry, NoSendersListsNone) {
    SenderScope scope;
    EXPECT_TRUE(listedSenders().empty()) << "no registry at all";
    {
        texshare::TextureShareSender sender;
        ASSERT_TRUE(sender.create("Only", 8, 8)) << sender.lastError();
        EXPECT_EQ(listedSenders(), Names{"Only"});
    }
    EXPECT_TRUE(listedSenders().empty()) << "registry left empty by a released sender";
    char name[256] = "Only";
    unsigned int width = 7, height = 9;
    SpoutReceiver receiver;
    EXPECT_FALSE(receiver.CreateReceiver(name, width, height));
    EXPECT_EQ(width, 7u);
    EXPECT_EQ(height, 9u);
    EXPECT_FALSE(receiver.GetSenderName(0, name, sizeof name));
}

TEST(SenderRegistry, ListsSendersOfOtherProcessesInSlotOrder) {
    SenderScope scope;
    // One tool registers Zeta and then Alpha, and a second tool registers Mid. The listing follows
    // slot order, not alphabetical order.
    RunningSender first({"--name", "Zeta", "--name", "Alpha", "--fps", "5"});
    RunningSender second({"--name", "Mid", "--fps", "5"});
    EXPECT_EQ(listedSenders(), (Names{"Zeta", "Alpha", "Mid"}));

    // Names beyond the listing are refused without touching the buffer's end.
    SpoutReceiver receiver;
    ASSERT_EQ(receiver.GetSenderCount(), 3);
    // The buffer starts with no terminator. A 4-byte buffer gets "Zet" and a terminator, and with
    // a count of 3, indices 3 and -1 are out of range.
    char small[4] = {'x', 'x', 'x', 'x'};
    ASSERT_TRUE(receiver.GetSenderName(0, small, sizeof small));
    EXPECT_STREQ(small, "Zet");
    EXPECT_FALSE(receiver.GetSenderName(3, small, sizeof small));
    EXPECT_FALSE(receiver.GetSenderName(-1, small, sizeof small));
}

// A sender killed with SIGKILL skips its cleanup, so its segment object stays behind.
TEST(SenderRegistry, KilledSenderDisappearsAndItsSlotIsReused) {
    SenderScope scope;
    RunningSender doomed({"--name", "Doomed", "--fps", "5"});
    RunningSender survivor({"--name", "Survivor", "--fps", "5"});
    texshare::SenderRegistry registry;
    texshare::SenderEntry doomedEntry;
    ASSERT_EQ(registry.find("Doomed", doomedEntry), texshare::SenderRegistry::Lookup::Found);
    const std::string staleSegment = texshare::frameSegmentObjectName(doomedEntry.segmentId);

    doomed.stop(SIGKILL);
    EXPECT_EQ(listedSenders(), Names{"Survivor"});
    EXPECT_TRUE(SenderScope::objectExists(staleSegment)) << "a killed sender cannot clean up";

    // Taking the dead sender's name reuses its slot, the first one, so Doomed is listed before
    // Survivor again, and the stale segment is removed as part of creating the newcomer.
    texshare::TextureShareSender newcomer;
    ASSERT_TRUE(newcomer.create("Doomed", 8, 8)) << "the name of a dead sender is free again";
    EXPECT_EQ(listedSenders(), (Names{"Doomed", "Survivor"})) << "the first slot is reused";
    EXPECT_FALSE(SenderScope::objectExists(staleSegment)) << "the dead sender's segment is removed";
}

TEST(SenderRegistry, NamesAreDataOfAnyBytes) {
    SenderScope scope;
    // The names include slashes, a path, bytes that are not valid UTF-8, and a 255-byte name, the
    // longest accepted; a 256-byte name is refused below.
    const Names names = {"Cam 1 left", "a/b/../c", "/dev/shm/x", "Kamera \xc3\xa9 \xff\x01", std::string(255, 'N')};
    RunningSender tool(senderArguments(names, {"--size", "32x16", "--fps", "5"}));
    EXPECT_EQ(listedSenders(), names);
    for (const std::string& name : names) EXPECT_TRUE(findsSender(name)) << name;
    EXPECT_FALSE(findsSender("Cam 1")) << "no prefix match";
    // A 254-byte name does not find the 255-byte sender: lookup is by the whole name.
    EXPECT_FALSE(findsSender(std::string(254, 'N')));
    // Only the registry and one segment per sender exist: no object is named after a sender.
    EXPECT_EQ(scope.objects().size(), names.size() + 1);
}

// Refused: an empty name, a 256-byte name, a zero width, and a height one past maxFrameDimension.
TEST(SenderRegistry, RefusesBadAndDuplicateNames) {
    SenderScope scope;
    texshare::TextureShareSender sender;
    EXPECT_FALSE(sender.create("", 8, 8));
    EXPECT_FALSE(sender.create(std::string(256, 'L'), 8, 8));
    EXPECT_FALSE(sender.create("Size", 0, 8));
    EXPECT_FALSE(sender.create("Size", 8, texshare::maxFrameDimension + 1));

    RunningSender running({"--name", "Taken", "--fps", "5"});
    EXPECT_FALSE(sender.create("Taken", 8, 8));
    EXPECT_NE(sender.lastError().find("already running"), std::string::npos) << sender.lastError();
    EXPECT_EQ(listedSenders(), Names{"Taken"});
    // The two objects are the registry and the running tool's one segment.
    EXPECT_EQ(scope.objects().size(), 2u) << "the refused sender leaves no segment behind";
}

TEST(SenderRegistry, ObjectsAreTheUsersAloneWhateverTheUmask) {
    // Under umask 0377 a plain creation with mode 0600 would lose the owner's write bit, so a 0600
    // result shows the mode is set whatever the umask.
    for (const mode_t mask : {mode_t(0), mode_t(0022), mode_t(0377)}) {
        SCOPED_TRACE(mask);
        SenderScope scope;
        const mode_t previous = umask(mask);
        texshare::TextureShareSender sender;
        const bool created = sender.create("Private", 8, 8);
        umask(previous);
        ASSERT_TRUE(created) << sender.lastError();
        EXPECT_EQ(modeOf(texshare::registryObjectName()), 0600u);
        EXPECT_EQ(modeOf(texshare::frameSegmentObjectName(sender.segmentId())), 0600u);
        // The segment is checked again after resize, which may give a new segment id, so the id is
        // read afresh. The umask has already been restored by then.
        ASSERT_TRUE(sender.resize(16, 16));
        EXPECT_EQ(modeOf(texshare::frameSegmentObjectName(sender.segmentId())), 0600u);
    }
}

TEST(SenderRegistry, RefusesObjectsOfAnotherUser) {
    // Only root can give an object away with fchown. The stranger id is assumed to belong to no
    // one running the test.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give an object away";
    const uid_t stranger = 54321;
    {
        SenderScope scope;
        texshare::TextureShareSender sender;
        ASSERT_TRUE(sender.create("Theirs", 32, 16));
        const int segment = shm_open(texshare::frameSegmentObjectName(sender.segmentId()).c_str(), O_RDWR, 0);
        ASSERT_GE(segment, 0);
        ASSERT_EQ(fchown(segment, stranger, stranger), 0);
        close(segment);
        // A segment owned by another user makes its sender unfindable. A registry owned by another
        // user lists nothing and refuses new senders, with an error naming another user.
        EXPECT_FALSE(findsSender("Theirs")) << "segment of another user";
        const int registry = shm_open(texshare::registryObjectName().c_str(), O_RDWR, 0);
        ASSERT_GE(registry, 0);
        ASSERT_EQ(fchown(registry, stranger, stranger), 0);
        close(registry);
        EXPECT_TRUE(listedSenders().empty()) << "registry of another user";
        texshare::TextureShareSender another;
        EXPECT_FALSE(another.create("Mine", 8, 8));
        EXPECT_NE(another.lastError().find("another user"), std::string::npos) << another.lastError();
    }
}

TEST(SenderRegistry, BrokenRegistryListsNothingAndTakesNoSender) {
    SenderScope scope;
    // Creates the registry object first, with O_EXCL, and fills it with 33 bytes of text (the
    // terminator included).
    const int fd = shm_open(texshare::registryObjectName().c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    const char garbage[] = "not a registry of senders at all";
    ASSERT_EQ(write(fd, garbage, sizeof garbage), ssize_t(sizeof garbage));
    close(fd);
    EXPECT_TRUE(listedSenders().empty()) << "too small to hold the table";
    texshare::TextureShareSender sender;
    EXPECT_FALSE(sender.create("Cam", 8, 8));
    EXPECT_NE(sender.lastError().find("smaller"), std::string::npos) << sender.lastError();
}

// A FIFO under an object's name would block a plain open until a writer came: it is opened
// without waiting and refused, as an unreadable registry or a missing segment is. Each check
// runs in a child process, so that an open that blocks fails the test instead of hanging it.
TEST(SenderRegistry, FifoInPlaceOfAnObjectIsRefusedWithoutWaiting) {
    // Shared by both cases: the refusal must name the FIFO as not a regular file.
    const auto refusedAsNotAFile = [](const std::string& error) {
        return error.find("is not a regular file") != std::string::npos;
    };
    {
        SCOPED_TRACE("registry");
        SenderScope scope;
        // A FIFO at the registry's path, created before any sender exists.
        ASSERT_EQ(mkfifo(objectPath(texshare::registryObjectName()).c_str(), 0600), 0);
        EXPECT_TRUE(holdsInChildProcess([&] {
            texshare::TextureShareSender sender;
            return listedSenders().empty() && !findsSender("Cam") && !sender.create("Cam", 32, 16) &&
                   refusedAsNotAFile(sender.lastError());
        }));
    }
    {
        SCOPED_TRACE("segment");
        SenderScope scope;
        texshare::TextureShareSender sender;
        ASSERT_TRUE(sender.create("Cam", 32, 16)) << sender.lastError();
        const std::string segment = texshare::frameSegmentObjectName(sender.segmentId());
        // Unlinking the real segment and putting a FIFO in its place keeps the registry entry.
        // Listing therefore still shows Cam, while opening its segment is refused.
        ASSERT_EQ(shm_unlink(segment.c_str()), 0);
        ASSERT_EQ(mkfifo(objectPath(segment).c_str(), 0600), 0);
        EXPECT_TRUE(holdsInChildProcess([&] {
            std::string error;
            return listedSenders() == Names{"Cam"} && !findsSender("Cam") &&
                   !texshare::FrameSegment::open(sender.segmentId(), error) && refusedAsNotAFile(error);
        }));
    }
}
