// The toolkit's window and main loop: window set-up, the run of the app's hooks, frame rate,
// window size and clock. Used by the program's entry point, the interface binding and tests.
#pragma once
#include <functional>
#include <string>
#include "ofBaseApp.h"
#include "ofConstants.h"

struct GLFWwindow;

// Opens the window (GLFW, OpenGL 2.1 context, vertical sync on, alpha blending on) and
// makes its context current; GLEW is initialised. Makes the executable's folder the working
// directory. May be called again after ofRunApp has returned. Without a display or an OpenGL
// 2.1 context the program cannot run: the error is logged and the process ends with status 1.
void ofSetupOpenGL(int width, int height, ofWindowMode mode);

// Takes ownership of the app, runs setup, then the loop (update, draw, swap, events) until
// ofExit, the close box, the Escape key, or SIGINT, SIGTERM or SIGHUP (unless ignored when
// the loop started; a signal also closes an open dialog as cancelled); then calls exit,
// destroys the app and the window, and returns the exit status (0 after a signal). Repeats
// do not cut that ending short: SIGHUP is ignored from then on, and so are SIGINT and SIGTERM
// within a second of the first signal; one later ends the process at once, by that signal.
// SIGXFSZ is ignored while the loop runs, so a write past a file-size limit fails (EFBIG).
int ofRunApp(ofBaseApp* app);

// Ends the loop after the current frame.
void ofExit(int status = 0);

// 0: no limit, paced by vertical sync; where the swap does not wait for the display (a
// virtual display, a software renderer), the loop holds the display's refresh rate itself.
// n > 0: the loop sleeps to hold n frames per second.
void ofSetFrameRate(int targetRate);
int ofGetTargetFrameRate();
float ofGetFrameRate();            // measured
uint64_t ofGetFrameNum();
void ofSetWindowTitle(const std::string& title);
void ofSetWindowShape(int width, int height);
int ofGetWidth();
int ofGetHeight();
uint64_t ofGetElapsedTimeMillis();

// The window's image between frames. A frame whose drawing would give exactly the image the
// window shows may leave the window alone: ofKeepWindowImage, called in the draw hook instead
// of drawing, makes the loop skip this frame's buffer swap, so the window goes on showing the
// last frame swapped. Allowed only while ofWindowShowsLastFrame: a frame has been swapped and
// the window has been neither exposed nor resized since. ofIsWindowImageKept tells, until the
// frame ends, that this frame keeps the image (its back buffer then holds nothing defined).
bool ofWindowShowsLastFrame();
void ofKeepWindowImage();
bool ofIsWindowImageKept();

// Runs the callback once when the window's GL context is about to go: after the app was
// destroyed at the end of ofRunApp, while the context is still current. For program-wide
// objects that hold GL resources and outlive the app.
void ofAddContextReleaseCallback(std::function<void()> callback);

// The window, for the interface binding and tests.
GLFWwindow* ofGetGLFWWindow();

// Identifies the window's GL context while it is current on the calling thread; 0 when no
// window context is current. Every ofSetupOpenGL gives a new value, so GL objects can tell
// whether the context they were made in still exists.
uint64_t ofGetCurrentGLContextId();
// True while the context an object was made in (its ofGetCurrentGLContextId then) is current,
// so its GL names can be deleted. An object made with no context current never is.
inline bool ofIsGLContextCurrent(uint64_t madeIn) {
    return madeIn != 0 && madeIn == ofGetCurrentGLContextId();
}
