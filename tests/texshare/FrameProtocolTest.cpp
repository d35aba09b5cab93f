// Frames between a sender and readers in other processes: a reader stopped in the middle of
// its copy holds the sender up only once, for a bounded time; a segment cut under a sender
// that publishes costs it frames, never its life.
#include "FrameSegment.h"
#include "ObjectNames.h"
#include "TexshareTestSupport.h"
#include "TextureShareSender.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace {

std::unique_ptr<texshare::FrameSegment> openSegment(const std::string& senderName) {
    const uint64_t segmentId = segmentIdOf(senderName);
    std::string error;
    return segmentId ? texshare::FrameSegment::open(segmentId, error) : nullptr;
}

// Waits for a child of the test to end; its wait status, or -1 when it did not end in time.
int waitForChild(pid_t child) {
    int status = 0;
    if (eventually([&] { return waitpid(child, &status, WNOHANG) == child; })) return status;
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

// The sequence of the segment's newest frame; 0 when it cannot be read.
uint64_t newestSequence(texshare::FrameSegment& segment) {
    texshare::FrameSegment::FrameState state;
    return segment.readState(state) ? state.sequence : 0;
}

}  // namespace

TEST(FrameProtocol, ReaderStoppedInTheMiddleOfACopyDoesNotHoldTheSenderUp) {
    SenderScope scope;
    RunningSender tool({"--name", "Busy", "--size", "640x480", "--fps", "1000", "--pattern", "counter"});
    // A reader that stops itself while it holds the newest frame's slot, and, once continued,
    // ends with 0 when it finds its copy torn (the sender wrote over the slot meanwhile) and
    // the frame it then tries whole.
    const pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        auto segment = openSegment("Busy");
        uint64_t sequence = 0;
        int copies = 0;
        const auto result = segment ? segment->readFrame(640, 480, sequence, [&](const uint8_t*) {
            if (copies++ == 0) raise(SIGSTOP);
        }) : texshare::FrameSegment::ReadResult::Invalid;
        _exit(result == texshare::FrameSegment::ReadResult::Read && copies >= 2 ? 0 : 1);
    }
    int status = 0;
    const bool stopped = eventually([&] { return waitpid(reader, &status, WUNTRACED | WNOHANG) == reader; });
    if (!stopped || !WIFSTOPPED(status)) {
        kill(reader, SIGKILL);
        waitpid(reader, &status, 0);
        FAIL() << "the reader did not stop in the middle of its copy";
    }

    auto segment = openSegment("Busy");
    ASSERT_TRUE(segment);
    const uint64_t first = newestSequence(*segment);
    EXPECT_TRUE(eventually([&] { return newestSequence(*segment) >= first + 2 * 50; }))
        << "the sender kept on publishing";
    uint64_t sequence = 0;
    EXPECT_TRUE(eventually([&] {
        return segment->readFrame(640, 480, sequence, [](const uint8_t*) {}) == texshare::FrameSegment::ReadResult::Read;
    })) << "another reader gets whole frames";

    kill(reader, SIGCONT);
    const bool ended = eventually([&] { return waitpid(reader, &status, WNOHANG) == reader; });
    if (!ended) {
        kill(reader, SIGKILL);
        waitpid(reader, &status, 0);
    }
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the stopped reader finds its copy torn and takes a later frame";
}

// A peer cuts a sender's segment to its header and grows it back, again and again, while the
// sender publishes large frames back to back: cuts meet it before and in the middle of its
// writes. The sender lives on, and once the peer is done a receiver gets a whole frame.
TEST(FrameProtocol, SenderLivesThroughItsSegmentCutAgainAndAgain) {
    SenderScope scope;
    RunningSender tool({"--name", "Cut", "--size", "1920x1080", "--fps", "1000", "--pattern", "alternate:FF0000:0000FF"});
    auto segment = openSegment("Cut");
    ASSERT_TRUE(segment);
    const std::string object = texshare::frameSegmentObjectName(segment->id());
    const off_t full = off_t(texshare::FrameSegment::objectSize(1920, 1080));
    const pid_t peer = fork();
    ASSERT_GE(peer, 0);
    if (peer == 0) {
        const int fd = shm_open(object.c_str(), O_RDWR, 0);
        for (int cycle = 0; fd >= 0 && cycle < 40; ++cycle) {
            if (ftruncate(fd, off_t(texshare::FrameSegment::pixelOffset)) != 0) _exit(1);
            usleep(10000);
            if (ftruncate(fd, full) != 0) _exit(1);
            usleep(20000);
        }
        _exit(fd >= 0 ? 0 : 1);
    }
    const int peerStatus = waitForChild(peer);
    ASSERT_TRUE(WIFEXITED(peerStatus) && WEXITSTATUS(peerStatus) == 0) << "the peer cut and grew the segment";
    int status = 0;
    ASSERT_EQ(waitpid(tool.pid(), &status, WNOHANG), 0) << "the sender ended: " << status << " " << tool.standardError();

    TopDownFrame frame;
    EXPECT_TRUE(eventually([&] {
        if (!readFrame("Cut", frame)) return false;
        const uint8_t* first = frame.pixel(0, 0);
        if (!(first[0] == 255 && first[2] == 0) && !(first[0] == 0 && first[2] == 255)) return false;
        for (size_t i = 0; i < frame.rgba.size(); i += 4)
            if (std::memcmp(&frame.rgba[i], first, 4) != 0) return false;
        return true;
    })) << "a whole frame, one colour edge to edge";
}

namespace {

// What the test's SIGSEGV handler needs: the segment to cut, and the page of the frame being
// published that the handler makes readable again.
int segmentToCut = -1;
void* guardedSourcePage = nullptr;
long pageSize = 0;

// The sender's copy reached the unreadable page: the segment is cut under it right then.
void cutSegmentMidCopy(int, siginfo_t* info, void*) {
    if (info->si_addr < guardedSourcePage ||
        info->si_addr >= static_cast<uint8_t*>(guardedSourcePage) + pageSize)
        _exit(3);
    if (ftruncate(segmentToCut, off_t(texshare::FrameSegment::pixelOffset)) != 0) _exit(4);
    mprotect(guardedSourcePage, size_t(pageSize), PROT_READ | PROT_WRITE);
}

}  // namespace

// A segment cut before a frame, or while the frame is written (here by the sender's own copy,
// at the worst moment): that publish fails and says why, the object keeps the size it was cut
// to, and once it is whole again the next frame is published and read whole.
TEST(FrameProtocol, PublishIntoACutSegmentFailsAndTheNextOneAfterItGrowsBackIsWhole) {
    SenderScope scope;
    constexpr uint32_t w = 1024, h = 1024;
    const size_t bytes = size_t(w) * h * 4;
    pageSize = sysconf(_SC_PAGESIZE);
    for (const bool duringTheWrite : {false, true}) {
        SCOPED_TRACE(duringTheWrite ? "cut while the frame is written" : "cut before the frame");
        texshare::TextureShareSender sender;
        ASSERT_TRUE(sender.create("Cut under the sender", w, h)) << sender.lastError();
        auto* pixels = static_cast<uint8_t*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(pixels, MAP_FAILED);
        for (size_t i = 0; i < bytes; ++i) pixels[i] = uint8_t(i * 7 + i / 4096);
        segmentToCut = shm_open(texshare::frameSegmentObjectName(sender.segmentId()).c_str(), O_RDWR, 0);
        ASSERT_GE(segmentToCut, 0);

        struct sigaction cutter {}, previous {};
        if (duringTheWrite) {
            guardedSourcePage = pixels + bytes / 2;
            ASSERT_EQ(mprotect(guardedSourcePage, size_t(pageSize), PROT_NONE), 0);
            cutter.sa_sigaction = cutSegmentMidCopy;
            cutter.sa_flags = SA_SIGINFO;
            sigaction(SIGSEGV, &cutter, &previous);
        } else {
            ASSERT_EQ(ftruncate(segmentToCut, off_t(texshare::FrameSegment::pixelOffset)), 0);
        }
        EXPECT_FALSE(sender.publish(pixels));
        if (duringTheWrite) sigaction(SIGSEGV, &previous, nullptr);
        EXPECT_NE(sender.lastError().find("cut short"), std::string::npos) << sender.lastError();
        EXPECT_EQ(sender.lastError().find("while the frame was written") != std::string::npos, duringTheWrite)
            << sender.lastError();
        struct stat status {};
        ASSERT_EQ(fstat(segmentToCut, &status), 0);
        EXPECT_EQ(status.st_size, off_t(texshare::FrameSegment::pixelOffset)) << "nothing written past the cut";

        const off_t full = off_t(texshare::FrameSegment::objectSize(w, h));
        ASSERT_EQ(ftruncate(segmentToCut, full), 0);
        close(segmentToCut);
        std::string error;
        auto reader = texshare::FrameSegment::open(sender.segmentId(), error);
        ASSERT_TRUE(reader) << error;
        uint64_t sequence = 0;
        const auto ignore = [](const uint8_t*) {};
        EXPECT_EQ(reader->readFrame(w, h, sequence, ignore), texshare::FrameSegment::ReadResult::NoFrameYet)
            << "the frame that failed is not published";

        ASSERT_TRUE(sender.publish(pixels)) << sender.lastError();
        bool same = false;
        EXPECT_EQ(reader->readFrame(w, h, sequence, [&](const uint8_t* got) { same = std::memcmp(got, pixels, bytes) == 0; }),
                  texshare::FrameSegment::ReadResult::Read);
        EXPECT_TRUE(same) << "the frame after is read whole";
        munmap(pixels, bytes);
    }
}
