#pragma once
#include <cstdint>
#include <sys/types.h>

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

}  // namespace texshare
