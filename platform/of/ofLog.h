// Toolkit subset: the log stream and its levels. The whole program logs through it.
#pragma once
#include <sstream>
#include <string>

enum ofLogLevel {
    OF_LOG_VERBOSE,
    OF_LOG_NOTICE,
    OF_LOG_WARNING,
    OF_LOG_ERROR,
    OF_LOG_FATAL_ERROR,
    OF_LOG_SILENT
};

// Messages below this level are dropped (default: notice).
void ofSetLogLevel(ofLogLevel level);
ofLogLevel ofGetLogLevel();

// The console channel: "[level] module: message" (no "module: " for an empty module),
// to standard output below error level, to standard error from error level up.
// Usable as a statement, `ofLog(OF_LOG_ERROR, "text");`, or as a stream,
// `ofLogNotice("module") << "text" << value;` The line is written when the object dies.
class ofLog {
public:
    ofLog();                                        // notice level, no module
    ofLog(ofLogLevel level);                        // stream form, no module
    ofLog(ofLogLevel level, const std::string& message);
    ofLog(const ofLog&) = delete;
    ofLog& operator=(const ofLog&) = delete;
    virtual ~ofLog();

    template <class T>
    ofLog& operator<<(const T& value) {
        stream << value;
        return *this;
    }

protected:
    ofLog(ofLogLevel level, const std::string& module, bool);
    ofLogLevel level;
    std::string module;
    std::ostringstream stream;
    bool printed = false;
};

class ofLogVerbose : public ofLog {
public:
    explicit ofLogVerbose(const std::string& module = "") : ofLog(OF_LOG_VERBOSE, module, true) {}
};
class ofLogNotice : public ofLog {
public:
    explicit ofLogNotice(const std::string& module = "") : ofLog(OF_LOG_NOTICE, module, true) {}
};
class ofLogWarning : public ofLog {
public:
    explicit ofLogWarning(const std::string& module = "") : ofLog(OF_LOG_WARNING, module, true) {}
};
class ofLogError : public ofLog {
public:
    explicit ofLogError(const std::string& module = "") : ofLog(OF_LOG_ERROR, module, true) {}
};
class ofLogFatalError : public ofLog {
public:
    explicit ofLogFatalError(const std::string& module = "") : ofLog(OF_LOG_FATAL_ERROR, module, true) {}
};
