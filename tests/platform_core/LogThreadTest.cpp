// The log's line format, level filter and whole lines across threads; ofThread's start, stop,
// restart and escaped exceptions.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestHelpers.h"
#include "ofLog.h"
#include "ofThread.h"

using namespace std::chrono_literals;

// Each case names one logging call and the exact line it must print, with the module before a
// colon and a space when one is given; error and fatal go to stderr, notice and warning to stdout.
TEST(Log, LineFormatAndStreamByLevel) {
    struct Case {
        const char* name;
        void (*write)();
        const char* line;
        bool toStderr;
    };
    const Case cases[] = {
        {"notice with module", [] { ofLogNotice("ofxTextureShare") << "Receiver " << "Cam1" << " Found and Created"; },
         "[notice] ofxTextureShare: Receiver Cam1 Found and Created\n", false},
        {"notice without module", [] { ofLogNotice() << "Added External Application Receiver " << 3; },
         "[notice] Added External Application Receiver 3\n", false},
        {"warning", [] { ofLogWarning("m") << "w"; }, "[warning] m: w\n", false},
        {"statement form", [] { ofLog(OF_LOG_ERROR, "Application Settings xml file not loaded. Check file path"); },
         "[error] Application Settings xml file not loaded. Check file path\n", true},
        {"error with module", [] { ofLogError("ofxTextureShare") << "Receiver x NOT Found BUT Created"; },
         "[error] ofxTextureShare: Receiver x NOT Found BUT Created\n", true},
        {"fatal", [] { ofLogFatalError() << "Hap recorder error - " << "x"; }, "[fatal] Hap recorder error - x\n", true},
        {"stream form with level", [] { ofLog(OF_LOG_FATAL_ERROR) << "f"; }, "[fatal] f\n", true},
    };
    for (const Case& c : cases) {
        const CapturedOutput got = captureOutput(c.write);
        // A line on the wrong stream fails twice: once where it is missing and once where it
        // should be empty.
        EXPECT_EQ(c.toStderr ? got.err : got.out, c.line) << c.name;
        EXPECT_EQ(c.toStderr ? got.out : got.err, "") << c.name;
    }
}

// Verbose must be dropped at the level in force when the test starts, and a message at the silent
// level is never printed.
TEST(Log, LevelFilterDropsLowerLevelsAndSilentPrintsNothing) {
    const CapturedOutput byDefault = captureOutput([] {
        ofLogVerbose() << "hidden";
        ofLog(OF_LOG_SILENT, "never");
    });
    EXPECT_EQ(byDefault.out + byDefault.err, "");

    const CapturedOutput raised = captureOutput([] {
        ofSetLogLevel(OF_LOG_ERROR);
        ofLogNotice() << "hidden";
        ofLogError() << "shown";
        // Lowering the level afterwards shows the filter is read on each call: verbose appears as
        // soon as it is allowed.
        ofSetLogLevel(OF_LOG_VERBOSE);
        ofLogVerbose("v") << "now shown";
        // Leaves the level at notice for tests that run later in the same process.
        ofSetLogLevel(OF_LOG_NOTICE);
    });
    EXPECT_EQ(raised.out, "[verbose] v: now shown\n");
    EXPECT_EQ(raised.err, "[error] shown\n");
}

// Each writer has its own digit in the module and its own letter, a to d, repeated 200 times; the
// back-reference \2{199} demands that one letter throughout, so a line broken into by another
// thread fails the match.
TEST(Log, LinesOfConcurrentThreadsNeverInterleave) {
    constexpr int threads = 4, lines = 500;
    const CapturedOutput got = captureOutput([] {
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t)
            writers.emplace_back([t] {
                for (int i = 0; i < lines; ++i)
                    ofLogNotice("writer" + std::to_string(t)) << "line " << i << " " << std::string(200, 'a' + t);
            });
        for (std::thread& w : writers)
            w.join();
    });
    const std::regex whole(R"(\[notice\] writer([0-9]): line [0-9]+ ([a-d])\2{199})");
    std::istringstream in(got.out);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
        ++count;
    }
    // 4 writers of 500 lines give 2000; a merged or lost line changes the count even when every
    // line present matches.
    EXPECT_EQ(count, threads * lines);
}

namespace {

// Runs until asked to stop; counts its passes so the test sees the body did run.
class LoopingThread : public ofThread {
public:
    // Waits for the body before the object and its passes counter are destroyed.
    ~LoopingThread() override { waitForThread(true); }
    std::atomic<int> passes{0};

protected:
    // The stop request is checked on every pass, so stopThread takes effect after at most one
    // sleep.
    void threadedFunction() override {
        while (!isThreadStopRequested()) {
            ++passes;
            sleep(1);
        }
    }
};

class ThrowingThread : public ofThread {
protected:
    // The exception leaves threadedFunction; the test below expects ofThread to log it at fatal
    // level and end the thread.
    void threadedFunction() override { throw std::runtime_error("writer crashed"); }
};

// Polls isThreadRunning until it turns false, giving up after 10 s; true means the thread ended in
// time.
bool becomesFalse(const ofThread& thread) {
    return eventually([&] { return !thread.isThreadRunning(); }, 10s, 1ms);
}

}  // namespace

TEST(Thread, RunsFromStartUntilStopAndCanStartAgain) {
    LoopingThread thread;
    EXPECT_FALSE(thread.isThreadRunning());
    thread.waitForThread();   // never started: returns at once

    // Two rounds show a stopped thread can be started again, with passes counted up from zero each
    // time.
    for (int round = 0; round < 2; ++round) {
        thread.startThread();
        EXPECT_TRUE(thread.isThreadRunning());
        EXPECT_FALSE(thread.isThreadStopRequested());
        thread.startThread();   // no second body while running
        // Waiting for three passes proves the body ran before it is stopped.
        while (thread.passes < 3)
            ofThread::sleep(1);
        thread.stopThread();
        EXPECT_TRUE(thread.isThreadStopRequested());
        // stopThread only asks; the running flag drops later, once the body sees the request and
        // returns.
        EXPECT_TRUE(becomesFalse(thread));
        // Joins so the next round's startThread begins on a finished thread.
        thread.waitForThread();
        thread.passes = 0;
    }
}

TEST(Thread, EscapedExceptionIsLoggedFatalAndEndsTheThread) {
    ThrowingThread thread;
    // Start and join happen inside the capture, so the fatal line the thread logs lands in the
    // captured stderr.
    const CapturedOutput got = captureOutput([&] {
        thread.startThread();
        EXPECT_TRUE(becomesFalse(thread));
        thread.waitForThread();
    });
    // Nothing reaches stdout; the fatal line must carry the ofThread module and the exception's
    // own text.
    EXPECT_EQ(got.out, "");
    EXPECT_NE(got.err.find("[fatal] ofThread: "), std::string::npos) << got.err;
    EXPECT_NE(got.err.find("writer crashed"), std::string::npos) << got.err;
}
