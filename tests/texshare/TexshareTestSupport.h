// Support of the texture-sharing tests and benchmarks: a scope of senders of their own,
// texshare-send processes, polling, listing and reading frames.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "TestHelpers.h"

// Gives the test its own set of senders (VEXAL_TEXSHARE_SCOPE), apart from other test
// programs running at the same time; removes that set's shared-memory objects at the end.
class SenderScope {
public:
    SenderScope();
    ~SenderScope();
    SenderScope(const SenderScope&) = delete;
    SenderScope& operator=(const SenderScope&) = delete;

    // The names (without the leading '/') of this scope's objects now in /dev/shm.
    std::vector<std::string> objects() const;
    static bool objectExists(const std::string& objectName);

private:
    void removeObjects() const;
};

// A texshare-send process, killed and reaped on destruction if still running.
class SenderTool {
public:
    explicit SenderTool(const std::vector<std::string>& arguments);
    ~SenderTool();
    SenderTool(const SenderTool&) = delete;
    SenderTool& operator=(const SenderTool&) = delete;

    // Waits until a line of standard output equals `line`; false if the tool ends first.
    bool waitForLine(const std::string& line);
    // Sends the signal and reaps the process; returns the wait status.
    int stop(int signal);
    // Waits for the process to end by itself; returns the wait status.
    int wait();
    std::string standardError() const;
    pid_t pid() const { return child; }

private:
    std::string contents(int fd) const;

    pid_t child = -1;
    int out = -1;
    int err = -1;
};

// Waits for the tool's ready line; false when it does not come.
bool startAndWaitReady(SenderTool& tool);

// A texshare-send process whose senders are registered once it is constructed: throws, with
// the tool's standard error, when it does not get ready, which fails the test. Killed on
// destruction, as a sender that dies.
class RunningSender : public SenderTool {
public:
    explicit RunningSender(const std::vector<std::string>& arguments);
};

// The options, then "--name NAME" for each name.
std::vector<std::string> senderArguments(const std::vector<std::string>& names,
                                         std::vector<std::string> options);

// Polls every 5 ms, for up to a generous 20 s: the wait for senders and their frames.
bool eventually(const std::function<bool()>& condition);

// Runs `check` in a child process, so that a call that blocks cannot hang the test: true when
// the child ends by itself within the wait of eventually() and the check held. A child still
// running then is killed.
bool holdsInChildProcess(const std::function<bool()>& check);

// The path in /dev/shm of a shared-memory object.
std::string objectPath(const std::string& objectName);

// The number of the frame segment a running sender publishes into; 0 when it is not found.
uint64_t segmentIdOf(const std::string& senderName);

// The running senders as SpoutReceiver lists them, in its order.
std::vector<std::string> listedSenders();

// A sender's current frame with the top row first, read straight from its segment.
struct TopDownFrame {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* pixel(uint32_t x, uint32_t y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};
bool readFrame(const std::string& senderName, TopDownFrame& frame);
