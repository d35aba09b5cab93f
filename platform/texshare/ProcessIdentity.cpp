// ProcessIdentity over /proc/<pid>/stat and ProcessWatch over pidfds; see ProcessIdentity.h.
#include "ProcessIdentity.h"

#include <poll.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace texshare {
namespace {

// These are the two stat fields that isRunning needs. Both stay zero until a read fills them.
struct ProcessStatus {
    char state = 0;
    uint64_t startTime = 0;
};

bool readStatus(pid_t pid, ProcessStatus& status) {
    if (pid <= 0) return false;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[1024];
    ssize_t length;
    do {
        // One read of at most 1023 bytes is retried on EINTR. It leaves room for the terminating
        // NUL that strrchr and the field scan rely on.
        length = read(fd, text, sizeof text - 1);
    } while (length < 0 && errno == EINTR);
    close(fd);
    // A failed or empty read reports failure, and isRunning then counts the process as not
    // running.
    if (length <= 0) return false;
    text[length] = '\0';
    // The command name in parentheses may hold spaces and ')': fields start after the last ')'.
    const char* cursor = std::strrchr(text, ')');
    if (!cursor) return false;
    ++cursor;
    // Field 3 is the state, field 22 the start time.
    for (int field = 3; field <= 22; ++field) {
        while (*cursor == ' ') ++cursor;
        // Text that ends before field 22 is refused rather than read as a start time of 0.
        if (*cursor == '\0') return false;
        if (field == 3) status.state = *cursor;
        if (field == 22) {
            char* end = nullptr;
            status.startTime = std::strtoull(cursor, &end, 10);
            // If no digits were parsed, end equals cursor and the whole read fails.
            return end != cursor;
        }
        while (*cursor != ' ' && *cursor != '\0') ++cursor;
    }
    return false;
}

}  // namespace

ProcessIdentity currentProcess() {
    ProcessIdentity self;
    self.pid = getpid();
    ProcessStatus status;
    // When /proc cannot be read, startTime stays 0 and only the pid is filled in.
    if (readStatus(self.pid, status)) self.startTime = status.startTime;
    return self;
}

bool isRunning(const ProcessIdentity& process) {
    ProcessStatus status;
    if (!readStatus(process.pid, status)) return false;
    // Z is a zombie and X a dead task. Their id still has a stat file, but the process has ended.
    if (status.state == 'Z' || status.state == 'X') return false;
    // A different start time means a later process has reused the id.
    return status.startTime == process.startTime;
}

ProcessWatch::~ProcessWatch() {
    // Closes the handles still cached, which running() limits to the processes it last found
    // running.
    for (const auto& entry : handles) close(entry.second);
}

int ProcessWatch::handleOf(const ProcessIdentity& process) {
    // The key holds both pid and start time, so a reused id never finds the earlier process's
    // handle.
    const Key key{process.pid, process.startTime};
    const auto known = handles.find(key);
    if (known != handles.end()) return known->second;
    if (process.pid <= 0) return -1;
    const int handle = int(syscall(SYS_pidfd_open, process.pid, 0));
    if (handle < 0) {
        // ESRCH means no process has the id. Other failures fall back to /proc, and -2 tells the
        // caller the answer is already known and nothing needs polling.
        if (errno == ESRCH) return -1;
        return isRunning(process) ? -2 : -1;
    }
    // The handle holds on to whatever process has the id now: it must be the registered one.
    if (!isRunning(process)) {
        close(handle);
        return -1;
    }
    // A handle is cached only after the start-time check, so later calls rely on it without
    // reading /proc.
    handles.emplace(key, handle);
    return handle;
}

std::vector<bool> ProcessWatch::running(const std::vector<ProcessIdentity>& processes) {
    // Each entry starts as not running. It is then set from the -2 fallback or from the poll.
    std::vector<bool> result(processes.size(), false);
    std::vector<pollfd> polled;
    std::vector<size_t> polledIndex;
    // These are the handles to keep after this call: the ones asked about now that have not ended.
    std::map<Key, int> asked;
    for (size_t i = 0; i < processes.size(); ++i) {
        const int handle = handleOf(processes[i]);
        if (handle == -2) result[i] = true;
        if (handle < 0) continue;
        asked.emplace(Key{processes[i].pid, processes[i].startTime}, handle);
        polled.push_back(pollfd{handle, POLLIN, 0});
        polledIndex.push_back(i);
    }
    // A pidfd becomes readable when its process ends.
    int ready;
    do {
        // A zero timeout makes poll report at once. Any revents on a pidfd, including POLLHUP or
        // POLLERR, counts as ended.
        ready = poll(polled.data(), nfds_t(polled.size()), 0);
    } while (ready < 0 && errno == EINTR);
    for (size_t p = 0; p < polled.size(); ++p) {
        // If poll itself fails, each polled process is checked through /proc instead.
        const bool ended = ready < 0 ? !isRunning(processes[polledIndex[p]]) : polled[p].revents != 0;
        result[polledIndex[p]] = !ended;
        // An ended process's handle leaves the kept set, so the loop below closes it.
        if (ended) asked.erase(Key{processes[polledIndex[p]].pid, processes[polledIndex[p]].startTime});
    }
    for (const auto& entry : handles)
        if (asked.find(entry.first) == asked.end()) close(entry.second);
    handles = std::move(asked);
    return result;
}

}  // namespace texshare
