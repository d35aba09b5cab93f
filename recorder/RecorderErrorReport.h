// The recorder error report: raised by the writer thread of the latest recording when its movie
// could not be set up or completed, or by its owner when its frames could not be held; read by
// the Recording popup. Guarded by its own lock.
#pragma once
#include <mutex>
#include <string>

extern std::mutex recorderErrorLock;
extern bool recorderErrorFlag;
extern std::string recorderErrorText;

// Main thread: true with a copy of the text while the report is raised.
bool readRecorderError(std::string& text);
// Writer thread (and the owner, for frames it cannot hold): lower the flag and empty the text /
// store the text and raise the flag.
void clearRecorderError();
void setRecorderError(const std::string& text);
