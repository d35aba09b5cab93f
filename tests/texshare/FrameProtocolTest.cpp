// Frames between a sender process and readers in other processes: a reader stopped in the
// middle of its copy holds the sender up only once, for a bounded time.
#include "FrameSegment.h"
#include "SenderRegistry.h"
#include "TexshareTestSupport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::unique_ptr<texshare::FrameSegment> openSegment(const std::string& senderName) {
    texshare::SenderRegistry registry;
    texshare::SenderEntry entry;
    std::string error;
    if (registry.find(senderName, entry) != texshare::SenderRegistry::Lookup::Found) return nullptr;
    return texshare::FrameSegment::open(entry.segmentId, error);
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
