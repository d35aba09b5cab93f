// The recorder error report's values and its locked steps (writer thread and Recording popup).
#include "RecorderErrorReport.h"

std::mutex recorderErrorLock;
bool recorderErrorFlag = false;
std::string recorderErrorText;

bool readRecorderError(std::string& text) {
    std::lock_guard<std::mutex> lock(recorderErrorLock);
    if (recorderErrorFlag)
        text = recorderErrorText;
    return recorderErrorFlag;
}

void clearRecorderError() {
    std::lock_guard<std::mutex> lock(recorderErrorLock);
    recorderErrorFlag = false;
    recorderErrorText.clear();
}

void setRecorderError(const std::string& text) {
    std::lock_guard<std::mutex> lock(recorderErrorLock);
    recorderErrorText = text;
    recorderErrorFlag = true;
}
