#include "ProcessIdentity.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace texshare {
namespace {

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
        length = read(fd, text, sizeof text - 1);
    } while (length < 0 && errno == EINTR);
    close(fd);
    if (length <= 0) return false;
    text[length] = '\0';
    // The command name in parentheses may hold spaces and ')': fields start after the last ')'.
    const char* cursor = std::strrchr(text, ')');
    if (!cursor) return false;
    ++cursor;
    // Field 3 is the state, field 22 the start time.
    for (int field = 3; field <= 22; ++field) {
        while (*cursor == ' ') ++cursor;
        if (*cursor == '\0') return false;
        if (field == 3) status.state = *cursor;
        if (field == 22) {
            char* end = nullptr;
            status.startTime = std::strtoull(cursor, &end, 10);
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
    if (readStatus(self.pid, status)) self.startTime = status.startTime;
    return self;
}

bool isRunning(const ProcessIdentity& process) {
    ProcessStatus status;
    if (!readStatus(process.pid, status)) return false;
    if (status.state == 'Z' || status.state == 'X') return false;
    return status.startTime == process.startTime;
}

}  // namespace texshare
