// The console channel of ofLog: the level filter and one write per line.
#include "ofLog.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<ofLogLevel> currentLevel{OF_LOG_NOTICE};

const char* levelName(ofLogLevel level) {
    switch (level) {
    case OF_LOG_VERBOSE: return "verbose";
    case OF_LOG_NOTICE: return "notice";
    case OF_LOG_WARNING: return "warning";
    case OF_LOG_ERROR: return "error";
    case OF_LOG_FATAL_ERROR: return "fatal";
    case OF_LOG_SILENT: break;
    }
    return "silent";
}

// The whole line goes out in one call so that lines of different threads never interleave.
void writeLine(ofLogLevel level, const std::string& module, const std::string& message) {
    std::string line = "[";
    line += levelName(level);
    line += "] ";
    if (!module.empty()) {
        line += module;
        line += ": ";
    }
    line += message;
    line += '\n';
    FILE* out = level >= OF_LOG_ERROR ? stderr : stdout;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
}

}  // namespace

void ofSetLogLevel(ofLogLevel level) { currentLevel = level; }

ofLogLevel ofGetLogLevel() { return currentLevel; }

ofLog::ofLog() : ofLog(OF_LOG_NOTICE, "", true) {}

ofLog::ofLog(ofLogLevel level_) : ofLog(level_, "", true) {}

ofLog::ofLog(ofLogLevel level_, const std::string& message) : ofLog(level_, "", true) {
    stream << message;
}

ofLog::ofLog(ofLogLevel level_, const std::string& module_, bool) : level(level_), module(module_) {}

ofLog::~ofLog() {
    if (printed || level == OF_LOG_SILENT || level < currentLevel.load())
        return;
    printed = true;
    writeLine(level, module, stream.str());
}
