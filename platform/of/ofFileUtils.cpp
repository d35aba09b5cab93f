// The data path, folder and path helpers, on std::filesystem.
#include "ofFileUtils.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string dataPathRoot = "data/";

std::string withoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string absoluteOf(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error)
        return path;
    return absolute.lexically_normal().string();
}

}  // namespace

std::string ofToDataPath(const std::string& path, bool makeAbsolute) {
    if (ofFilePath::isAbsolute(path))
        return path;
    // A path that already starts with the data folder is not put under it a second time,
    // so ofDirectory(ofToDataPath("")) names the data folder itself.
    const bool underData = !dataPathRoot.empty() && path.compare(0, dataPathRoot.size(), dataPathRoot) == 0;
    std::string joined = underData ? path : dataPathRoot + path;
    if (!makeAbsolute)
        return joined;
    std::string absolute = absoluteOf(joined);
    // Keep a folder path recognisable as one.
    if (!joined.empty() && joined.back() == '/' && absolute.back() != '/')
        absolute += '/';
    return absolute;
}

void ofSetDataPathRoot(const std::string& root) {
    dataPathRoot = root;
    if (!dataPathRoot.empty() && dataPathRoot.back() != '/')
        dataPathRoot += '/';
}

std::string ofGetDataPathRoot() { return dataPathRoot; }

void ofSetWorkingDirectoryToDefault() {
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return;
    fs::current_path(executable.parent_path(), error);
}

ofDirectory::ofDirectory(const std::string& path) { open(path); }

void ofDirectory::open(const std::string& path) { originalPath = path; }

bool ofDirectory::exists() const { return doesDirectoryExist(originalPath); }

bool ofDirectory::create(bool recursive) { return createDirectory(originalPath, true, recursive); }

std::string ofDirectory::getAbsolutePath() const {
    return withoutTrailingSeparators(ofFilePath::getAbsolutePath(originalPath));
}

bool ofDirectory::doesDirectoryExist(const std::string& path, bool relativeToData) {
    std::error_code error;
    return fs::is_directory(relativeToData ? ofToDataPath(path) : path, error);
}

bool ofDirectory::createDirectory(const std::string& path, bool relativeToData, bool recursive) {
    const fs::path folder = withoutTrailingSeparators(relativeToData ? ofToDataPath(path) : path);
    std::error_code error;
    if (recursive)
        fs::create_directories(folder, error);
    else
        fs::create_directory(folder, error);
    return fs::is_directory(folder, error);
}

namespace ofFilePath {

std::string getAbsolutePath(const std::string& path, bool relativeToData) {
    return relativeToData ? ofToDataPath(path, true) : absoluteOf(path);
}

std::string getFileExt(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return "";
    return name.substr(dot + 1);
}

std::string getEnclosingDirectory(const std::string& path, bool relativeToData) {
    const std::string full = relativeToData ? ofToDataPath(path) : path;
    const size_t slash = full.find_last_of('/');
    if (slash == std::string::npos)
        return "";
    return full.substr(0, slash + 1);
}

std::string join(const std::string& a, const std::string& b) {
    if (a.empty())
        return b;
    if (a.back() == '/')
        return a + b;
    return a + "/" + b;
}

bool isAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

}  // namespace ofFilePath
