#include "ofAppRunner.h"

#include <GLFW/glfw3.h>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>
#include <vector>
#include "ofFileUtils.h"
#include "ofGraphics.h"
#include "ofLog.h"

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
    float measuredFrameRate = 0;
    uint64_t frameNum = 0;
    Clock::time_point lastFrameTime;
    Clock::time_point nextFrameDeadline;
    std::vector<std::function<void()>> contextReleaseCallbacks;
};

// Never destroyed: GL objects of program-wide instances ask for the current context while
// the program's statics are being destroyed.
RunnerState& state = *new RunnerState;
uint64_t lastContextId = 0;
int buttonsDown = 0;   // mouse buttons held, to tell a drag from a move

void onGlfwError(int code, const char* description) {
    ofLogError("ofAppRunner") << "GLFW error " << code << ": " << description;
}

void onWindowSize(GLFWwindow*, int width, int height) {
    if (state.app) {
        state.app->windowResized(width, height);
    }
}

void onKey(GLFWwindow* window, int key, int, int action, int) {
    // Escape closes the window, as the close box does.
    if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS) {
        glfwSetWindowShouldClose(window, GLFW_TRUE);
    }
    if (!state.app) {
        return;
    }
    if (action == GLFW_PRESS || action == GLFW_REPEAT) {
        state.app->keyPressed(key);
    } else if (action == GLFW_RELEASE) {
        state.app->keyReleased(key);
    }
}

void onCursorPos(GLFWwindow*, double x, double y) {
    if (!state.app) {
        return;
    }
    state.app->mouseX = static_cast<int>(x);
    state.app->mouseY = static_cast<int>(y);
    if (buttonsDown != 0) {
        state.app->mouseDragged(state.app->mouseX, state.app->mouseY, 0);
    } else {
        state.app->mouseMoved(state.app->mouseX, state.app->mouseY);
    }
}

void onMouseButton(GLFWwindow*, int button, int action, int) {
    if (action == GLFW_PRESS) {
        ++buttonsDown;
    } else if (buttonsDown > 0) {
        --buttonsDown;
    }
    if (!state.app) {
        return;
    }
    if (action == GLFW_PRESS) {
        state.app->mousePressed(state.app->mouseX, state.app->mouseY, button);
    } else {
        state.app->mouseReleased(state.app->mouseX, state.app->mouseY, button);
    }
}

void onScroll(GLFWwindow*, double dx, double dy) {
    if (state.app) {
        state.app->mouseScrolled(state.app->mouseX, state.app->mouseY, static_cast<float>(dx),
                                 static_cast<float>(dy));
    }
}

void onCursorEnter(GLFWwindow*, int entered) {
    if (!state.app) {
        return;
    }
    if (entered) {
        state.app->mouseEntered(state.app->mouseX, state.app->mouseY);
    } else {
        state.app->mouseExited(state.app->mouseX, state.app->mouseY);
    }
}

void installCallbacks(GLFWwindow* window) {
    glfwSetWindowSizeCallback(window, onWindowSize);
    glfwSetKeyCallback(window, onKey);
    glfwSetCursorPosCallback(window, onCursorPos);
    glfwSetMouseButtonCallback(window, onMouseButton);
    glfwSetScrollCallback(window, onScroll);
    glfwSetCursorEnterCallback(window, onCursorEnter);
}

// The toolkit's default drawing state: alpha blending on, y-down window coordinates.
void setDefaultGLState(GLFWwindow* window) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    ofSetupScreenOrtho(static_cast<float>(width), static_cast<float>(height), true);
    ofSetColor(255);
}

void setupWindowScreen() {
    int width = 0, height = 0;
    glfwGetFramebufferSize(state.window, &width, &height);
    ofSetupScreenOrtho(static_cast<float>(width), static_cast<float>(height), true);
}

void measureFrame() {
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

// Sleeps until the next frame is due when a frame rate is set.
void holdFrameRate() {
    if (state.targetFrameRate <= 0) {
        return;
    }
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / state.targetFrameRate));
    const Clock::time_point now = Clock::now();
    state.nextFrameDeadline += period;
    // After a stall (or the first frame), start the schedule again from now.
    if (state.nextFrameDeadline < now - period || state.nextFrameDeadline > now + period) {
        state.nextFrameDeadline = now + period;
    }
    std::this_thread::sleep_until(state.nextFrameDeadline);
}

void destroyWindow() {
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
    installCallbacks(state.window);
    state.contextId = ++lastContextId;
    state.exitRequested = false;
    state.exitStatus = 0;
    state.frameNum = 0;
    state.measuredFrameRate = 0;
    state.targetFrameRate = 0;
    buttonsDown = 0;
    setDefaultGLState(state.window);
}

int ofRunApp(ofBaseApp* app) {
    std::unique_ptr<ofBaseApp> owned(app);
    if (!state.window) {
        ofLogError("ofAppRunner") << "ofRunApp without a window: call ofSetupOpenGL first";
        return 1;
    }
    state.app = owned.get();
    setupWindowScreen();
    owned->setup();
    state.nextFrameDeadline = Clock::now();
    while (!state.exitRequested && !glfwWindowShouldClose(state.window)) {
        setupWindowScreen();
        owned->update();
        owned->draw();
        glfwSwapBuffers(state.window);
        glfwPollEvents();
        holdFrameRate();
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
    state.exitStatus = status;
    state.exitRequested = true;
}

void ofSetFrameRate(int targetRate) {
    state.targetFrameRate = targetRate > 0 ? targetRate : 0;
}

int ofGetTargetFrameRate() {
    return state.targetFrameRate;
}

float ofGetFrameRate() {
    return state.measuredFrameRate;
}

uint64_t ofGetFrameNum() {
    return state.frameNum;
}

void ofSetWindowTitle(const std::string& title) {
    if (state.window) {
        glfwSetWindowTitle(state.window, title.c_str());
    }
}

void ofSetWindowShape(int width, int height) {
    if (state.window) {
        glfwSetWindowSize(state.window, width, height);
    }
}

int ofGetWidth() {
    int width = 0, height = 0;
    if (state.window) {
        glfwGetWindowSize(state.window, &width, &height);
    }
    return width;
}

int ofGetHeight() {
    int width = 0, height = 0;
    if (state.window) {
        glfwGetWindowSize(state.window, &width, &height);
    }
    return height;
}

uint64_t ofGetElapsedTimeMillis() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - programStart).count());
}

void ofAddContextReleaseCallback(std::function<void()> callback) {
    if (callback) {
        state.contextReleaseCallbacks.push_back(std::move(callback));
    }
}

GLFWwindow* ofGetGLFWWindow() {
    return state.window;
}

uint64_t ofGetCurrentGLContextId() {
    if (state.window && glfwGetCurrentContext() == state.window) {
        return state.contextId;
    }
    return 0;
}
