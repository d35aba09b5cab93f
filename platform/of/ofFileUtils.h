// Toolkit subset: the data folder (ofToDataPath), folders (ofDirectory) and path helpers
// (ofFilePath). Used by the settings file, image saving and the app runner.
#pragma once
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
