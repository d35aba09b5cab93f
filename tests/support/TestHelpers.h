// Temporary folders, whole-file reads and writes, a small disk and a file-size limit, polling,
// captured output, forked children, shell commands and FFmpeg read-back.
#pragma once
// Helpers shared by the test areas; they use nothing of the project.
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// A private folder under the system's temporary folder, removed with everything in it when
// the object goes.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexal-test-XXXXXX").string();
        // Never an empty path: the test would write under the root instead.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
        path = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // A path inside the folder.
    std::string operator/(const std::string& name) const { return path + "/" + name; }

    std::string path;
};

inline std::string readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the missing folders on the way.
inline void writeWholeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A small filesystem over a folder for the fixture's life, when this process may mount one.
struct SmallDisk {
    SmallDisk(const std::string& where, size_t bytes) : path(where) {
        mounted = ::mount("tmpfs", where.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted)
            ::umount2(path.c_str(), MNT_DETACH);
    }
    std::string path;
    bool mounted = false;
};

// A limit on the size of the files this process writes; with SIGXFSZ ignored a write past it
// fails with EFBIG instead of ending the process.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    rlimit saved{};
    sighandler_t previousHandler = SIG_DFL;
};

// Polls every `interval` until the condition holds or `bound` has passed; true when it held.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound,
                       std::chrono::milliseconds interval) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

// Everything written to standard output and standard error while `action` runs.
struct CapturedOutput {
    std::string out, err;
};
inline CapturedOutput captureOutput(const std::function<void()>& action) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    action();
    CapturedOutput output;
    output.out = ::testing::internal::GetCapturedStdout();
    output.err = ::testing::internal::GetCapturedStderr();
    return output;
}

// Runs `body` in a forked child, for what must not reach the test's own process (lower
// privileges, a file-size limit, a system-call filter), and gives the text it returned,
// followed by a note when the child did not end by returning (a crash, say).
inline std::string inChild(const std::function<std::string()>& body) {
    int report[2];
    if (::pipe(report) != 0) return "[no pipe]";
    std::fflush(nullptr);   // or the child's output would repeat what the test has buffered
    const pid_t child = fork();
    if (child < 0) return "[no child]";
    if (child == 0) {
        ::close(report[0]);
        const std::string text = body();
        for (size_t done = 0; done < text.size();) {
            const ssize_t written = ::write(report[1], text.data() + done, text.size() - done);
            if (written <= 0) _exit(1);
            done += static_cast<size_t>(written);
        }
        _exit(0);
    }
    ::close(report[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = ::read(report[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(got));
    ::close(report[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child) return text + "[child lost]";
    if (WIFSIGNALED(status)) return text + "[child ended by signal " + std::to_string(WTERMSIG(status)) + "]";
    return WEXITSTATUS(status) == 0 ? text : text + "[child could not report]";
}

// Standard output of a shell command, and its exit status (-1 when it did not exit).
inline std::string runCommand(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status) *status = -1;
        return output;
    }
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int result = pclose(pipe);
    if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

// Whether FFmpeg's own error messages reach the test's standard error.
enum class FfmpegErrors { Shown, Dropped };

// A path as one shell word: the tests' own paths hold no quote, and spaces stay harmless.
inline std::string shellQuoted(const std::string& path) { return "'" + path + "'"; }

inline std::string ffmpegRedirection(FfmpegErrors errors) {
    return errors == FfmpegErrors::Dropped ? " 2>/dev/null" : "";
}

// The pictures FFmpeg decodes from a file, as packed RGBA rows from the top: at most
// `maxFrames` of them, every one when it is 0.
inline std::vector<uint8_t> decodeRgba(const std::string& path, int maxFrames = 0,
                                       FfmpegErrors errors = FfmpegErrors::Shown) {
    const std::string frames = maxFrames > 0 ? " -frames:v " + std::to_string(maxFrames) : "";
    const std::string raw = runCommand("ffmpeg -v error -i " + shellQuoted(path) + frames +
                                       " -f rawvideo -pix_fmt rgba -" + ffmpegRedirection(errors));
    return std::vector<uint8_t>(raw.begin(), raw.end());
}

// ffprobe's comma-separated line of the stream entries (such as "width,height") of the
// file's first video stream, with its newline; empty when ffprobe reads none.
inline std::string probeStream(const std::string& path, const std::string& entries,
                               FfmpegErrors errors = FfmpegErrors::Shown) {
    return runCommand("ffprobe -v error -select_streams v:0 -show_entries stream=" + entries + " -of csv=p=0 " +
                      shellQuoted(path) + ffmpegRedirection(errors));
}
