// texshare-send: publishes test patterns under one or more sender names until stopped (SIGINT,
// SIGTERM or SIGHUP). A demo sender for users and the senders of the tests.
#include "FrameSegment.h"
#include "SenderRegistry.h"
#include "TestPattern.h"
#include "TextureShareSender.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Printed after the specific error message.
const char* const usage =
    "usage: texshare-send --name NAME [--name NAME2 ...] [--size WxH] [--fps N]"
    " [--pattern bars|solid:RRGGBB|alternate:RRGGBB:RRGGBB|quadrants|counter]"
    " [--resize-to WxH --resize-after SECONDS]\n";

// At 1000 fps the frame period is 1 ms.
constexpr int maxFps = 1000;

// The defaults are 640x480 at 30 fps with TestPattern's default of bars. resizeAfter is -1 until
// --resize-after sets it.
struct Options {
    std::vector<std::string> names;
    uint32_t width = 640, height = 480;
    int fps = 30;
    TestPattern pattern;
    bool resize = false;
    uint32_t resizeWidth = 0, resizeHeight = 0;
    double resizeAfter = -1;
};

bool parseUnsigned(const std::string& text, unsigned long long maximum, unsigned long long& value) {
    // Digits only and at most ten of them, so strtoull cannot overflow before the maximum is
    // checked. "-4" fails here.
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return value <= maximum;
}

bool parseSize(const std::string& text, uint32_t& width, uint32_t& height) {
    // Splits at the first 'x'. For example, "640" has no 'x' and "0x480" fails the zero test.
    const size_t x = text.find('x');
    unsigned long long w = 0, h = 0;
    if (x == std::string::npos || !parseUnsigned(text.substr(0, x), texshare::maxFrameDimension, w) ||
        !parseUnsigned(text.substr(x + 1), texshare::maxFrameDimension, h) || w == 0 || h == 0)
        return false;
    width = uint32_t(w);
    height = uint32_t(h);
    return true;
}

bool parseSeconds(const std::string& text, double& seconds) {
    char* end = nullptr;
    errno = 0;
    seconds = std::strtod(text.c_str(), &end);
    // The whole text must be consumed. The value must also be in range, finite and not negative,
    // so "0.2" passes and "-1" fails.
    return !text.empty() && *end == '\0' && errno == 0 && std::isfinite(seconds) && seconds >= 0;
}

// Returns an error text, empty when the arguments are sound.
std::string parseArguments(int argc, char** argv, Options& options) {
    // Records whether --resize-after appeared, independently of its value.
    bool hasResizeAfter = false;
    // Every option takes exactly one value, so each step consumes two arguments.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return "missing value after " + option;
        const std::string value = argv[++i];
        unsigned long long number = 0;
        if (option == "--name") {
            if (value.empty()) return "a sender name cannot be empty";
            if (value.size() > texshare::maxSenderNameLength)
                return "a sender name has at most " + std::to_string(texshare::maxSenderNameLength) + " bytes";
            // A name given twice is accepted here and refused later, when its second sender is
            // created.
            options.names.push_back(value);
        } else if (option == "--size") {
            if (!parseSize(value, options.width, options.height)) return "bad size " + value;
        } else if (option == "--fps") {
            // parseUnsigned accepts 0, so 0 is rejected separately.
            if (!parseUnsigned(value, maxFps, number) || number == 0) return "bad frame rate " + value;
            options.fps = int(number);
        } else if (option == "--pattern") {
            if (!options.pattern.parse(value)) return "unknown pattern " + value;
        } else if (option == "--resize-to") {
            if (!parseSize(value, options.resizeWidth, options.resizeHeight)) return "bad size " + value;
            options.resize = true;
        } else if (option == "--resize-after") {
            if (!parseSeconds(value, options.resizeAfter)) return "bad number of seconds " + value;
            hasResizeAfter = true;
        } else {
            return "unknown option " + option;
        }
    }
    if (options.names.empty()) return "at least one --name is needed";
    // Exactly one of the two resize options given is an error.
    if (options.resize != hasResizeAfter) return "--resize-to and --resize-after go together";
    return {};
}

// SIGINT, SIGTERM and SIGHUP (its terminal closed) stay blocked and are taken by the frame
// wait, so a stop request ends the loop at once and the senders are released on the normal path.
sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

bool waitForStop(const sigset_t& signals, std::chrono::steady_clock::time_point until) {
    for (;;) {
        // The remaining time is recomputed on every pass. Once the deadline has passed, it waits
        // with a zero timeout.
        auto left = until - std::chrono::steady_clock::now();
        if (left < std::chrono::nanoseconds(0)) left = std::chrono::nanoseconds(0);
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        // Splits the nanoseconds into whole seconds and a remainder, as timespec needs.
        timespec timeout{time_t(nanoseconds / 1000000000), long(nanoseconds % 1000000000)};
        // Returns true when a stop signal is taken. EAGAIN means the time ran out. Any other
        // failure, such as an interrupt, loops again.
        if (sigtimedwait(&signals, nullptr, &timeout) >= 0) return true;
        if (errno == EAGAIN) return false;
    }
}

using Senders = std::vector<std::unique_ptr<texshare::TextureShareSender>>;

void publishAll(Senders& senders, const std::vector<uint8_t>& pixels) {
    // Every sender receives the same buffer.
    for (auto& sender : senders) sender->publish(pixels.data());
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const std::string problem = parseArguments(argc, argv, options);
    if (!problem.empty()) {
        std::fprintf(stderr, "texshare-send: %s\n%s", problem.c_str(), usage);
        return 2;
    }

    const sigset_t signals = stopSignals();
    // The signals are blocked before any sender exists. A stop request that arrives during setup
    // stays pending and is taken by the first frame wait.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    // A write to stdout after its reader has gone then fails instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    Senders senders;
    for (const std::string& name : options.names) {
        auto sender = std::make_unique<texshare::TextureShareSender>();
        if (!sender->create(name, options.width, options.height)) {
            std::fprintf(stderr, "texshare-send: cannot create sender \"%s\": %s\n",
                         texshare::printableSenderName(name).c_str(),
                         sender->lastError().c_str());
            return 1;  // the senders made so far are released on the way out
        }
        senders.push_back(std::move(sender));
    }

    uint32_t width = options.width, height = options.height;
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    uint64_t frameNumber = 0;
    // Frame 0 is published before "ready", so a reader that waits for that line finds a frame.
    options.pattern.draw(width, height, frameNumber, pixels.data());
    publishAll(senders, pixels);
    std::printf("ready\n");
    std::fflush(stdout);

    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    // For example, 30 fps gives 1000000000 / 30 = 33333333 ns.
    const auto period = std::chrono::nanoseconds(1000000000LL / options.fps);
    // When no resize is requested, the -1 s offset places this before start, and resizePending
    // keeps it unused.
    const auto resizeAt = start + std::chrono::duration_cast<clock::duration>(
                                      std::chrono::duration<double>(options.resizeAfter));
    bool resizePending = options.resize;
    auto nextFrame = start + period;
    for (;;) {
        // Wakes at the earlier of the pending resize and the next frame.
        const auto wake = resizePending && resizeAt < nextFrame ? resizeAt : nextFrame;
        if (waitForStop(signals, wake)) break;
        // Every sender is resized, and the frame is redrawn at the current frame number and
        // published before "resized" is printed. A reader that sees the line therefore finds the
        // new size.
        if (resizePending && clock::now() >= resizeAt) {
            resizePending = false;
            width = options.resizeWidth;
            height = options.resizeHeight;
            for (auto& sender : senders) {
                if (!sender->resize(width, height)) {
                    std::fprintf(stderr, "texshare-send: cannot resize \"%s\": %s\n",
                                 texshare::printableSenderName(sender->name()).c_str(),
                                 sender->lastError().c_str());
                    return 1;
                }
            }
            pixels.assign(size_t(width) * height * 4, 0);
            options.pattern.draw(width, height, frameNumber, pixels.data());
            publishAll(senders, pixels);
            std::printf("resized %ux%u\n", width, height);
            std::fflush(stdout);
            // Skips the frame step and leaves nextFrame unchanged, so the schedule continues as
            // before.
            continue;
        }
        ++frameNumber;
        // Static patterns keep the buffer and republish the same image each period.
        if (options.pattern.changesEveryFrame()) options.pattern.draw(width, height, frameNumber, pixels.data());
        publishAll(senders, pixels);
        // Advancing by a fixed step keeps the rate from drifting with the loop's own running time.
        nextFrame += period;
        // After a stall, carry on from now rather than publish a burst of late frames.
        if (nextFrame < clock::now()) nextFrame = clock::now() + period;
    }
    // Returning destroys the senders vector and with it each sender, as happens on the error
    // returns above.
    return 0;
}
