// The toolkit's window and main loop over GLFW: opens the window, drives the app's hooks each
// frame, paces the loop, and ends it on ofExit, the close box, Escape or a terminal's signals.
// Used by the program's entry point and by every test that needs a window.
#include "ofAppRunner.h"

#include <GLFW/glfw3.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <thread>
#include <utility>
#include <vector>
#include "FrameSchedule.h"
#include "ofFileUtils.h"
#include "ofGraphics.h"
#include "ofLog.h"
#include "ofSystemUtils.h"

#include <signal.h>
#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;

const Clock::time_point programStart = Clock::now();

struct RunnerState {
    GLFWwindow* window = nullptr;
    uint64_t contextId = 0;
    ofBaseApp* app = nullptr;
    bool exitRequested = false;
    int exitStatus = 0;
    int targetFrameRate = 0;
    int refreshRate = 60;   // of the display, for the loop's pace when no frame rate is set
    float measuredFrameRate = 0;
    uint64_t frameNum = 0;
    Clock::time_point lastFrameTime;
    Clock::time_point nextFrameDeadline;
    bool windowShowsLastFrame = false;   // swapped, and neither exposed nor resized since
    bool keepWindowImage = false;        // this frame skips its swap
    std::vector<std::function<void()>> contextReleaseCallbacks;
};

// Made on first use and never destroyed: program-wide instances may register callbacks while
// statics are built and ask for the current context while statics are destroyed.
RunnerState& runner() {
    static RunnerState* const state = new RunnerState;
    return *state;
}
uint64_t lastContextId = 0;
int buttonsDown = 0;   // mouse buttons held, to tell a drag from a move

// A swap that waited for the display's refresh took at least this share of a refresh period;
// a swap that does not wait (Xvfb, llvmpipe) returns at once.
constexpr double waitingSwapShare = 0.25;

// SIGINT, SIGTERM and SIGHUP end the loop like the close box. The handler only records the
// first one, which the loop reads once a frame and an open dialog a few times a second.
// A repeat must not cut the ending short: a closing terminal sends SIGHUP twice, a signal sent
// to a process group may come twice. So SIGHUP never ends the process at once, and neither
// does a SIGINT or SIGTERM within a second of the first; one after that does, by that signal
// (a person's second Ctrl-C).
std::atomic<int> endSignal{0};
std::atomic<int64_t> firstEndSignalTime{0};   // CLOCK_MONOTONIC nanoseconds; 0 before one came
static_assert(std::atomic<int64_t>::is_always_lock_free, "the signal handler needs lock-free atomics");
constexpr int64_t repeatGraceNanoseconds = 1000000000;
const int endSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void onEndSignal(int signal) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);   // async-signal-safe
    const int64_t nanoseconds = std::max<int64_t>(1, int64_t{now.tv_sec} * 1000000000 + now.tv_nsec);
    // The time is taken before the signal is published, so a repeat handled on another thread
    // meanwhile finds the first one's time.
    int64_t first = 0;
    if (firstEndSignalTime.compare_exchange_strong(first, nanoseconds)) {
        endSignal = signal;
        return;
    }
    if (signal == SIGHUP || nanoseconds - first < repeatGraceNanoseconds) {
        return;
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

bool endSignalReceived() {
    return endSignal != 0;
}

// Installs the handler for the loop's run and gives back the earlier dispositions after it.
// A signal ignored by whoever started the program (nohup, a background job) stays ignored.
// SIGXFSZ is ignored meanwhile: a write past a file-size limit then fails (EFBIG) and is
// reported as a full disk is, instead of ending the program with its movie and settings lost.
// While the loop runs, an open dialog closes as cancelled once an end signal came.
class EndSignals {
public:
    EndSignals() {
        endSignal = 0;
        firstEndSignalTime = 0;
        struct sigaction action {};
        action.sa_handler = onEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (size_t i = 0; i < std::size(endSignals); ++i) {
            sigaction(endSignals[i], nullptr, &earlier[i]);
            installed[i] = earlier[i].sa_handler != SIG_IGN;
            if (installed[i]) sigaction(endSignals[i], &action, nullptr);
        }
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &earlierFileSize);
        ofSetDialogCancelRequest(endSignalReceived);
    }
    ~EndSignals() {
        ofSetDialogCancelRequest(nullptr);
        sigaction(SIGXFSZ, &earlierFileSize, nullptr);
        for (size_t i = 0; i < std::size(endSignals); ++i) {
            if (installed[i]) sigaction(endSignals[i], &earlier[i], nullptr);
        }
    }
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

private:
    struct sigaction earlier[std::size(endSignals)] {};
    bool installed[std::size(endSignals)] {};
    struct sigaction earlierFileSize {};
};

void onGlfwError(int code, const char* description) {
    ofLogError("ofAppRunner") << "GLFW error " << code << ": " << description;
}

// The window's contents were lost (exposed) or no longer fit it (resized).
void onWindowDamaged(GLFWwindow*) {
    runner().windowShowsLastFrame = false;
}

void onWindowSize(GLFWwindow* window, int width, int height) {
    onWindowDamaged(window);
    if (ofBaseApp* app = runner().app) {
        app->windowResized(width, height);
    }
}

void onKey(GLFWwindow* window, int key, int, int action, int) {
    // Escape closes the window, as the close box does.
    if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS) {
        glfwSetWindowShouldClose(window, GLFW_TRUE);
    }
    ofBaseApp* app = runner().app;
    if (!app) {
        return;
    }
    if (action == GLFW_PRESS || action == GLFW_REPEAT) {
        app->keyPressed(key);
    } else if (action == GLFW_RELEASE) {
        app->keyReleased(key);
    }
}

void onCursorPos(GLFWwindow*, double x, double y) {
    ofBaseApp* app = runner().app;
    if (!app) {
        return;
    }
    app->mouseX = static_cast<int>(x);
    app->mouseY = static_cast<int>(y);
    if (buttonsDown != 0) {
        app->mouseDragged(app->mouseX, app->mouseY, 0);
    } else {
        app->mouseMoved(app->mouseX, app->mouseY);
    }
}

void onMouseButton(GLFWwindow*, int button, int action, int) {
    if (action == GLFW_PRESS) {
        ++buttonsDown;
    } else if (buttonsDown > 0) {
        --buttonsDown;
    }
    ofBaseApp* app = runner().app;
    if (!app) {
        return;
    }
    if (action == GLFW_PRESS) {
        app->mousePressed(app->mouseX, app->mouseY, button);
    } else {
        app->mouseReleased(app->mouseX, app->mouseY, button);
    }
}

void onScroll(GLFWwindow*, double dx, double dy) {
    if (ofBaseApp* app = runner().app) {
        app->mouseScrolled(app->mouseX, app->mouseY, static_cast<float>(dx), static_cast<float>(dy));
    }
}

void onCursorEnter(GLFWwindow*, int entered) {
    ofBaseApp* app = runner().app;
    if (!app) {
        return;
    }
    if (entered) {
        app->mouseEntered(app->mouseX, app->mouseY);
    } else {
        app->mouseExited(app->mouseX, app->mouseY);
    }
}

void installCallbacks(GLFWwindow* window) {
    glfwSetWindowSizeCallback(window, onWindowSize);
    glfwSetWindowRefreshCallback(window, onWindowDamaged);
    glfwSetKeyCallback(window, onKey);
    glfwSetCursorPosCallback(window, onCursorPos);
    glfwSetMouseButtonCallback(window, onMouseButton);
    glfwSetScrollCallback(window, onScroll);
    glfwSetCursorEnterCallback(window, onCursorEnter);
}

void setupWindowScreen() {
    int width = 0, height = 0;
    glfwGetFramebufferSize(runner().window, &width, &height);
    ofSetupScreenOrtho(static_cast<float>(width), static_cast<float>(height), true);
}

// The toolkit's default drawing state: alpha blending on, y-down window coordinates.
void setDefaultGLState() {
    ofEnableAlphaBlending();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    setupWindowScreen();
    ofSetColor(255);
}

// Window size in screen coordinates (pixels on X11); 0 x 0 without a window.
void getWindowSize(int& width, int& height) {
    width = 0;
    height = 0;
    if (runner().window) {
        glfwGetWindowSize(runner().window, &width, &height);
    }
}

void measureFrame() {
    RunnerState& state = runner();
    const Clock::time_point now = Clock::now();
    if (state.frameNum > 0) {
        const double seconds = std::chrono::duration<double>(now - state.lastFrameTime).count();
        if (seconds > 0) {
            const float rate = static_cast<float>(1.0 / seconds);
            state.measuredFrameRate = state.frameNum == 1 ? rate : state.measuredFrameRate * 0.9f + rate * 0.1f;
        }
    }
    state.lastFrameTime = now;
    ++state.frameNum;
}

// The display's refresh rate from GLFW's video mode; 60 Hz when it reports none.
int displayRefreshRate(GLFWwindow* window) {
    GLFWmonitor* monitor = glfwGetWindowMonitor(window);
    if (!monitor) monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    return mode && mode->refreshRate > 0 ? mode->refreshRate : 60;
}

// Sleeps until the next frame is due on a fixed schedule of `rate` frames a second.
void sleepToSchedule(int rate) {
    RunnerState& state = runner();
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    const frameschedule::NextFrame next = frameschedule::next(state.nextFrameDeadline, Clock::now(), period);
    state.nextFrameDeadline = next.deadline;
    if (next.sleep > Clock::duration::zero()) {
        std::this_thread::sleep_until(next.deadline);
    }
}

// A set frame rate is held by sleeping. Without one the loop is paced by vertical sync; where
// the swap did not wait for the display, the loop holds the refresh rate itself. A swap that
// waited restarts that schedule, so a display that syncs is never slowed further.
void paceFrame(Clock::duration swapTime) {
    RunnerState& state = runner();
    if (state.targetFrameRate > 0) {
        sleepToSchedule(state.targetFrameRate);
        return;
    }
    const double refreshPeriod = 1.0 / state.refreshRate;
    if (std::chrono::duration<double>(swapTime).count() >= waitingSwapShare * refreshPeriod) {
        state.nextFrameDeadline = Clock::now();
        return;
    }
    sleepToSchedule(state.refreshRate);
}

void destroyWindow() {
    RunnerState& state = runner();
    std::vector<std::function<void()>> callbacks;
    callbacks.swap(state.contextReleaseCallbacks);
    for (auto& callback : callbacks) {
        callback();
    }
    glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(state.window);
    state.window = nullptr;
    state.contextId = 0;
}

}  // namespace

void ofSetupOpenGL(int width, int height, ofWindowMode mode) {
    RunnerState& state = runner();
    ofSetWorkingDirectoryToDefault();
    if (state.window) {
        ofLogError("ofAppRunner") << "a window is already open; closing it";
        destroyWindow();
    }
    glfwSetErrorCallback(onGlfwError);
    if (!glfwInit()) {
        ofLogFatalError("ofAppRunner") << "cannot initialise GLFW (no display?)";
        std::exit(1);
    }
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    GLFWmonitor* monitor = mode == OF_FULLSCREEN ? glfwGetPrimaryMonitor() : nullptr;
    state.window = glfwCreateWindow(width, height, "", monitor, nullptr);
    if (!state.window) {
        ofLogFatalError("ofAppRunner") << "cannot open a " << width << " x " << height << " window with OpenGL 2.1";
        std::exit(1);
    }
    glfwMakeContextCurrent(state.window);
    const GLenum glewStatus = glewInit();
    if (glewStatus != GLEW_OK) {
        ofLogFatalError("ofAppRunner") << "cannot initialise GLEW: "
                                       << reinterpret_cast<const char*>(glewGetErrorString(glewStatus));
        std::exit(1);
    }
    glfwSwapInterval(1);
    state.refreshRate = displayRefreshRate(state.window);
    installCallbacks(state.window);
    state.contextId = ++lastContextId;
    state.exitRequested = false;
    state.exitStatus = 0;
    state.frameNum = 0;
    state.measuredFrameRate = 0;
    state.targetFrameRate = 0;
    state.windowShowsLastFrame = false;
    state.keepWindowImage = false;
    buttonsDown = 0;
    setDefaultGLState();
}

int ofRunApp(ofBaseApp* app) {
    RunnerState& state = runner();
    std::unique_ptr<ofBaseApp> owned(app);
    if (!state.window) {
        ofLogError("ofAppRunner") << "ofRunApp without a window: call ofSetupOpenGL first";
        return 1;
    }
    state.app = owned.get();
    const EndSignals endSignals;
    setupWindowScreen();
    owned->setup();
    state.nextFrameDeadline = Clock::now();
    while (!state.exitRequested && !glfwWindowShouldClose(state.window) && endSignal == 0) {
        setupWindowScreen();
        owned->update();
        owned->draw();
        Clock::duration swapTime{};
        if (!state.keepWindowImage) {
            const Clock::time_point swapStart = Clock::now();
            glfwSwapBuffers(state.window);
            swapTime = Clock::now() - swapStart;
            state.windowShowsLastFrame = true;
        }
        state.keepWindowImage = false;
        glfwPollEvents();
        paceFrame(swapTime);
        measureFrame();
    }
    owned->exit();
    owned.reset();
    state.app = nullptr;
    const int status = state.exitStatus;
    destroyWindow();
    return status;
}

void ofExit(int status) {
    runner().exitStatus = status;
    runner().exitRequested = true;
}

void ofSetFrameRate(int targetRate) {
    runner().targetFrameRate = targetRate > 0 ? targetRate : 0;
}

bool ofWindowShowsLastFrame() {
    return runner().windowShowsLastFrame;
}

void ofKeepWindowImage() {
    runner().keepWindowImage = runner().windowShowsLastFrame;
}

bool ofIsWindowImageKept() {
    return runner().keepWindowImage;
}

int ofGetTargetFrameRate() {
    return runner().targetFrameRate;
}

float ofGetFrameRate() {
    return runner().measuredFrameRate;
}

uint64_t ofGetFrameNum() {
    return runner().frameNum;
}

void ofSetWindowTitle(const std::string& title) {
    if (runner().window) {
        glfwSetWindowTitle(runner().window, title.c_str());
    }
}

void ofSetWindowShape(int width, int height) {
    if (runner().window) {
        glfwSetWindowSize(runner().window, width, height);
    }
}

int ofGetWidth() {
    int width, height;
    getWindowSize(width, height);
    return width;
}

int ofGetHeight() {
    int width, height;
    getWindowSize(width, height);
    return height;
}

uint64_t ofGetElapsedTimeMillis() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - programStart).count());
}

void ofAddContextReleaseCallback(std::function<void()> callback) {
    if (callback) {
        runner().contextReleaseCallbacks.push_back(std::move(callback));
    }
}

GLFWwindow* ofGetGLFWWindow() {
    return runner().window;
}

uint64_t ofGetCurrentGLContextId() {
    if (runner().window && glfwGetCurrentContext() == runner().window) {
        return runner().contextId;
    }
    return 0;
}
