// Sender scopes, texshare-send processes and frame read-back for the texshare tests; see the header.
#include "TexshareTestSupport.h"

#include "FrameSegment.h"
#include "ObjectNames.h"
#include "SenderRegistry.h"
#include "SpoutReceiver.h"

#include <cstring>
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

// Combined with the pid, this makes each scope name unique across concurrent test programs and
// within one program.
std::atomic<int> scopeCounter{0};

// Assumes the name begins with the '/' that POSIX shared-memory names carry.
std::string withoutSlash(const std::string& objectName) { return objectName.substr(1); }

int makeOutputFile() {
    char path[] = "/tmp/texshare-test-output-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    // The file is unlinked at once, so it disappears when the last descriptor closes. The
    // descriptor itself stays usable for the child's writes and for pread.
    unlink(path);
    return fd;
}

}  // namespace

SenderScope::SenderScope() {
    // For example, "ts4321-0" and then "ts4321-1" in the same process.
    const std::string scope = "ts" + std::to_string(getpid()) + "-" + std::to_string(scopeCounter++);
    // Tools spawned later inherit the variable, because posix_spawn is passed this process's
    // environ.
    setenv("VEXAL_TEXSHARE_SCOPE", scope.c_str(), 1);
    // Removes objects that already exist under this scope's names, so object counts in a test
    // start from zero.
    removeObjects();
}

SenderScope::~SenderScope() {
    // Also removes the registry, which the senders leave behind when they exit.
    removeObjects();
    unsetenv("VEXAL_TEXSHARE_SCOPE");
}

std::vector<std::string> SenderScope::objects() const {
    const std::string registry = withoutSlash(texshare::registryObjectName());
    std::vector<std::string> found;
    // On Linux, POSIX shared-memory objects appear as files in /dev/shm. If the directory cannot
    // be opened, the scope reports no objects.
    DIR* dir = opendir("/dev/shm");
    if (!dir) return found;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The registry, and its segments, which carry its name and a dot.
        if (name == registry || name.rfind(registry + ".frame-", 0) == 0) found.push_back(name);
    }
    closedir(dir);
    return found;
}

bool SenderScope::objectExists(const std::string& objectName) {
    struct stat status {};
    // Any failure of stat, not only a missing file, counts as absent.
    return stat(objectPath(objectName).c_str(), &status) == 0;
}

void SenderScope::removeObjects() const {
    // objects() gives names without the leading slash, and shm_unlink needs it.
    for (const std::string& name : objects()) shm_unlink(("/" + name).c_str());
}

SenderTool::SenderTool(const std::vector<std::string>& arguments) {
    out = makeOutputFile();
    err = makeOutputFile();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    // The tool's path is argv[0], the given arguments follow, and the list ends with a null
    // pointer.
    std::vector<std::string> argv = {TEXSHARE_SEND_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    // The pointers refer into argv's strings, which stay alive until posix_spawn has returned.
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    const int spawned = posix_spawn(&child, TEXSHARE_SEND_PATH, &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // Setting -1 keeps the destructor from signalling an unrelated pid.
        child = -1;
        throw std::runtime_error("cannot start " TEXSHARE_SEND_PATH);
    }
}

SenderTool::~SenderTool() {
    // A tool still running is killed and reaped. wait() sets child to -1 afterwards.
    if (child > 0) stop(SIGKILL);
    close(out);
    close(err);
}

// The child writes at the file offset it shares with this descriptor through dup2. pread reads
// from explicit offsets and does not move that shared offset, so reading here cannot disturb where
// the child's next write lands.
std::string SenderTool::contents(int fd) const {
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    ssize_t got;
    while ((got = pread(fd, buffer, sizeof buffer, offset)) > 0) {
        text.append(buffer, size_t(got));
        offset += got;
    }
    return text;
}

std::string SenderTool::standardError() const { return contents(err); }

bool SenderTool::waitForLine(const std::string& line) {
    bool ended = false;
    const auto hasLine = [&] {
        // The whole output is read again on every poll, so a line split across two writes is still
        // found once it is complete.
        std::istringstream lines(contents(out));
        for (std::string got; std::getline(lines, got);)
            if (got == line) return true;
        int status = 0;
        // waitpid returns nonzero either when it reaps the child or when it fails, and both count
        // as ended. A reaped child is marked -1 so it is not waited on again.
        ended = child <= 0 || waitpid(child, &status, WNOHANG) != 0;
        if (ended && child > 0) child = -1;
        return false;
    };
    // A line that is found wins even if the child ended in the same poll. Otherwise the wait fails
    // on an ended child or at the 20-second limit.
    return eventually([&] { return hasLine() || ended; }) && !ended;
}

int SenderTool::stop(int signal) {
    if (child <= 0) return -1;
    kill(child, signal);
    return wait();
}

int SenderTool::wait() {
    int status = -1;
    // Retries only when a signal interrupts waitpid. The status stays -1 if the child was already
    // reaped.
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    child = -1;
    return status;
}

// texshare-send prints "ready" only after every sender exists and has published its first frame.
bool startAndWaitReady(SenderTool& tool) { return tool.waitForLine("ready"); }

RunningSender::RunningSender(const std::vector<std::string>& arguments) : SenderTool(arguments) {
    // The tool's standard error goes into the exception so the failing test shows why.
    if (!startAndWaitReady(*this)) throw std::runtime_error("texshare-send did not get ready: " + standardError());
}

std::vector<std::string> senderArguments(const std::vector<std::string>& names, std::vector<std::string> options) {
    for (const std::string& name : names) {
        options.push_back("--name");
        options.push_back(name);
    }
    return options;
}

bool eventually(const std::function<bool()>& condition) {
    // Up to 20 s, checked every 5 ms.
    return eventually(condition, std::chrono::seconds(20), std::chrono::milliseconds(5));
}

bool holdsInChildProcess(const std::function<bool()>& check) {
    const pid_t child = fork();
    if (child < 0) return false;
    // _exit skips atexit handlers and stream flushing, so the child cannot run the test
    // framework's teardown.
    if (child == 0) _exit(check() ? 0 : 1);
    int status = 0;
    // Polls without blocking. On timeout the child is killed and then reaped, so it does not
    // linger.
    const bool ended = eventually([&] { return waitpid(child, &status, WNOHANG) == child; });
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string objectPath(const std::string& objectName) { return "/dev/shm/" + withoutSlash(objectName); }

std::vector<std::string> listedSenders() {
    SpoutReceiver receiver;
    std::vector<std::string> names;
    const int count = receiver.GetSenderCount();
    for (int i = 0; i < count; ++i) {
        // The buffer is zeroed, and a name the receiver cannot give for an index is skipped.
        char name[256] = {};
        if (receiver.GetSenderName(i, name, sizeof name)) names.push_back(name);
    }
    return names;
}

uint64_t segmentIdOf(const std::string& senderName) {
    texshare::SenderRegistry registry;
    texshare::SenderEntry entry;
    return registry.find(senderName, entry) == texshare::SenderRegistry::Lookup::Found ? entry.segmentId : 0;
}

bool readFrame(const std::string& senderName, TopDownFrame& frame) {
    const uint64_t segmentId = segmentIdOf(senderName);
    std::string error;
    // 0 means the registry has no such sender.
    if (segmentId == 0) return false;
    auto segment = texshare::FrameSegment::open(segmentId, error);
    texshare::FrameSegment::FrameState state;
    if (!segment || !segment->readState(state)) return false;
    frame.width = state.width;
    frame.height = state.height;
    const size_t rowBytes = size_t(frame.width) * 4;
    frame.rgba.resize(rowBytes * frame.height);
    uint64_t sequence = 0;
    // Frames are stored bottom row first.
    return segment->readFrame(frame.width, frame.height, sequence, [&](const uint8_t* pixels) {
        for (uint32_t row = 0; row < frame.height; ++row)
            std::memcpy(&frame.rgba[size_t(frame.height - 1 - row) * rowBytes], pixels + row * rowBytes, rowBytes);
    }) == texshare::FrameSegment::ReadResult::Read;
}
