// Toolkit subset: ofThread, a thread with a virtual body and a stop request. The recorder's writer
// thread derives from it.
#pragma once
#include <atomic>
#include <thread>

// A thread whose body is the virtual threadedFunction. isThreadRunning is true from
// startThread until the body has returned. An exception escaping the body is logged
// at fatal level under the module "ofThread".
class ofThread {
public:
    ofThread();
    virtual ~ofThread();               // joins a thread that is still running
    ofThread(const ofThread&) = delete;
    ofThread& operator=(const ofThread&) = delete;

    void startThread();                // no effect while running
    bool isThreadRunning() const;
    void stopThread();                 // raises the stop request read by isThreadStopRequested
    bool isThreadStopRequested() const;
    void waitForThread(bool callStopThread = true);   // joins; returns at once when not started
    static void sleep(long milliseconds);

protected:
    virtual void threadedFunction() = 0;

private:
    void run();
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<bool> stopRequested{false};
};
