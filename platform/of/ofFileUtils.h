// Toolkit subset: the data folder (ofToDataPath), folders (ofDirectory), path helpers
// (ofFilePath) and files written whole or not at all (ofFileReplacement). Used by the settings
// file, image saving and the app runner.
#pragma once
#include <sys/types.h>

#include <cstdio>
#include <string>

// The data folder is "data/" beside the executable; start-up (ofSetupOpenGL) makes the
// executable's folder the working directory. ofToDataPath("") gives "data/".
// A path that is already absolute is returned unchanged.
std::string ofToDataPath(const std::string& path, bool makeAbsolute = false);
void ofSetDataPathRoot(const std::string& root);   // "data/" by default; must end with '/'
std::string ofGetDataPathRoot();
// Makes the folder of /proc/self/exe the working directory.
void ofSetWorkingDirectoryToDefault();

class ofDirectory {
public:
    ofDirectory() = default;
    explicit ofDirectory(const std::string& path);
    void open(const std::string& path);
    const std::string& path() const { return originalPath; }
    bool exists() const;
    // Creates the folder (and missing parents when recursive); true when it exists afterwards.
    bool create(bool recursive = false);
    // Absolute path without a trailing separator.
    std::string getAbsolutePath() const;

    static bool doesDirectoryExist(const std::string& path, bool relativeToData = true);
    static bool createDirectory(const std::string& path, bool relativeToData = true, bool recursive = false);

private:
    std::string originalPath;
};

namespace ofFilePath {
std::string getAbsolutePath(const std::string& path, bool relativeToData = true);
std::string getFileExt(const std::string& path);          // "png" for "a/b.png"
std::string getEnclosingDirectory(const std::string& path, bool relativeToData = true);
std::string join(const std::string& a, const std::string& b);
bool isAbsolute(const std::string& path);
}

// A new file beside the target, under a name of its own, that takes the target's place only
// once it is whole, so a full disk or a crash never leaves half a file. The caller writes it
// through file(); commit() flushes it and renames it into place. A file never committed, or
// one whose commit failed before the rename, is removed and the target stays as it was. A
// target that is a symbolic link has the file it names replaced; a target that exists keeps
// its permissions, with read and write for the owner added when missing.
class ofFileReplacement {
public:
    explicit ofFileReplacement(const std::string& target);
    ~ofFileReplacement();
    ofFileReplacement(const ofFileReplacement&) = delete;
    ofFileReplacement& operator=(const ofFileReplacement&) = delete;

    // Null when the new file could not be created (error() says why).
    FILE* file() const { return stream; }
    // The commit keeps the file it replaces under the target's name followed by `suffix`
    // (an earlier file of that name is replaced); a folder at the target is moved there whole
    // (over an empty folder of that name). Without the old one kept, nothing is replaced.
    void keepReplaced(const std::string& suffix) { keepSuffix = suffix; }
    // With `durable`, the file and then its folder are synced to the disk before this returns,
    // so the new contents survive a power cut. False on any failure, with error() set; when
    // only the folder's sync failed, the new file is in place but may not survive a power cut.
    bool commit(bool durable);
    // What failed first and why, once a step has failed; empty before.
    const std::string& error() const { return failure; }
    // Where the replaced file was kept by the last commit; empty when none was.
    const std::string& kept() const { return keptPath; }

private:
    static ssize_t writeToFile(void* self, const char* data, size_t size);
    static int closeFile(void* self);
    bool fail(const std::string& what, int error);
    bool keepTarget();
    void discard();

    std::string target;
    std::string temporary;
    int descriptor = -1;
    FILE* stream = nullptr;
    int writeError = 0;   // errno of the first write that failed
    std::string keepSuffix;
    std::string keptPath;
    std::string failure;
};
