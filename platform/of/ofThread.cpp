// ofThread on std::thread: start, stop request, join, and exceptions of the body logged.
#include "ofThread.h"

#include <chrono>
#include <exception>

#include "ofLog.h"

ofThread::ofThread() = default;

ofThread::~ofThread() { waitForThread(true); }

void ofThread::startThread() {
    if (running)
        return;
    // A body that has already returned leaves a finished thread to reap first.
    if (thread.joinable())
        thread.join();
    stopRequested = false;
    running = true;
    try {
        thread = std::thread(&ofThread::run, this);
    } catch (...) {
        running = false;
        throw;
    }
}

bool ofThread::isThreadRunning() const { return running; }

void ofThread::stopThread() { stopRequested = true; }

bool ofThread::isThreadStopRequested() const { return stopRequested; }

void ofThread::waitForThread(bool callStopThread) {
    if (callStopThread)
        stopThread();
    // A body waiting for itself would deadlock.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
}

void ofThread::sleep(long milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void ofThread::run() {
    try {
        threadedFunction();
    } catch (const std::exception& e) {
        ofLogFatalError("ofThread") << "exception in threadedFunction: " << e.what();
    } catch (...) {
        ofLogFatalError("ofThread") << "unknown exception in threadedFunction";
    }
    running = false;
}
