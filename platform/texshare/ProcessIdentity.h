// ProcessIdentity and ProcessWatch: telling whether a registered sender's process still runs,
// for the sender registry.
#pragma once
#include <cstdint>
#include <map>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace texshare {

// A process told apart from a later one that reuses its id: the id and its start time
// (clock ticks after boot, from /proc/<pid>/stat).
struct ProcessIdentity {
    pid_t pid = 0;
    uint64_t startTime = 0;
};

ProcessIdentity currentProcess();
// False when the process has ended (a zombie counts as ended) or its id now names another.
bool isRunning(const ProcessIdentity& process);

// Tells which of a set of processes run, as isRunning does. It keeps a handle (pidfd) on each
// process it has seen running, so checking processes seen before costs one poll for all of
// them; handles of processes no longer asked about are closed.
class ProcessWatch {
public:
    ProcessWatch() = default;
    ~ProcessWatch();
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;

    std::vector<bool> running(const std::vector<ProcessIdentity>& processes);

private:
    using Key = std::pair<pid_t, uint64_t>;
    int handleOf(const ProcessIdentity& process);   // -1: ended; -2: no handle, checked now

    std::map<Key, int> handles;
};

}  // namespace texshare
