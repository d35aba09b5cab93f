// The data path, folder and path helpers, on std::filesystem.
#include "ofFileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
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

// The file that writing to `path` in place would change: the end of a chain of links.
std::string fileBehind(const std::string& path) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error)))
        return path;
    const fs::path resolved = fs::weakly_canonical(path, error);
    return error ? path : resolved.string();
}

// Creates a file of a unique name beside `target`, with the target's permissions when it
// exists, and read and write for the owner in any case: whatever the old file's mode or the
// umask, the program can read back the file it wrote. Gives its descriptor (or -1, errno set)
// and its name.
int createBeside(const std::string& target, std::string& name) {
    static std::atomic<unsigned> counter{0};
    struct stat existing {};
    const bool keepMode = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + "." + std::to_string(getpid()) + "." + std::to_string(counter++) + ".tmp";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            struct stat created {};
            ::fstat(fd, &created);
            ::fchmod(fd, ((keepMode ? existing.st_mode : created.st_mode) & 07777) | S_IRUSR | S_IWUSR);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

std::string folderOf(const std::string& path) {
    const std::string folder = fs::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

}  // namespace

ofFileReplacement::ofFileReplacement(const std::string& path) : target(fileBehind(path)) {
    descriptor = createBeside(target, temporary);
    if (descriptor < 0) {
        fail("cannot create a file in " + folderOf(target), errno);
        return;
    }
    // Written through our own calls, so that the reason of the first failed write is kept: a
    // later flush that succeeds would leave errno saying nothing went wrong.
    stream = fopencookie(this, "wb", cookie_io_functions_t{nullptr, writeToFile, nullptr, closeFile});
    if (!stream) {
        fail("cannot write " + temporary, errno);
        ::close(descriptor);
        descriptor = -1;
        ::unlink(temporary.c_str());
    }
}

ofFileReplacement::~ofFileReplacement() {
    discard();
}

// All of it or 0, the stream's sign of an error, whose reason is kept here. Never negative: the
// stream would take that for a huge count and read on past the caller's data.
ssize_t ofFileReplacement::writeToFile(void* self, const char* data, size_t size) {
    auto* replacement = static_cast<ofFileReplacement*>(self);
    size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(replacement->descriptor, data + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (replacement->writeError == 0)
                replacement->writeError = written < 0 ? errno : EIO;
            return 0;
        }
        done += static_cast<size_t>(written);
    }
    return static_cast<ssize_t>(size);
}

int ofFileReplacement::closeFile(void* self) {
    auto* replacement = static_cast<ofFileReplacement*>(self);
    const int closed = ::close(replacement->descriptor);
    replacement->descriptor = -1;
    return closed;
}

bool ofFileReplacement::fail(const std::string& what, int error) {
    if (failure.empty())
        failure = what + ": " + std::strerror(error);
    return false;
}

void ofFileReplacement::discard() {
    if (!stream)
        return;
    std::fclose(stream);
    stream = nullptr;
    ::unlink(temporary.c_str());
}

// A second name for the target's file, given under a name of our own and then moved to the kept
// name, so that the target stays in place throughout and an earlier kept file is replaced whole.
// What cannot have a second name (a folder, a file on a filesystem without hard links) is itself
// moved to the kept name, just before the new file takes its place. A target already gone leaves
// nothing to keep.
bool ofFileReplacement::keepTarget() {
    const std::string kept = target + keepSuffix;
    const std::string link = temporary + ".old";
    if (::link(target.c_str(), link.c_str()) != 0) {
        if (errno == ENOENT || std::rename(target.c_str(), kept.c_str()) != 0)
            return errno == ENOENT || fail("cannot keep " + target + " as " + kept, errno);
        keptPath = kept;
        return true;
    }
    if (std::rename(link.c_str(), kept.c_str()) != 0) {
        const int error = errno;
        ::unlink(link.c_str());
        return fail("cannot keep " + target + " as " + kept, error);
    }
    keptPath = kept;
    return true;
}

bool ofFileReplacement::commit(bool durable) {
    keptPath.clear();
    if (!stream)
        return false;
    bool ok = true;
    // A write that failed earlier left the error flag behind, and its reason in writeError.
    if (std::fflush(stream) != 0 || std::ferror(stream))
        ok = fail("cannot write " + temporary, writeError != 0 ? writeError : errno);
    if (ok && durable && ::fsync(descriptor) != 0)
        ok = fail("cannot write " + temporary + " to the disk", errno);
    // Closing can be where a delayed write error is reported.
    const int closed = std::fclose(stream);
    const int closeError = errno;
    stream = nullptr;
    if (ok && closed != 0)
        ok = fail("cannot write " + temporary, writeError != 0 ? writeError : closeError);
    if (ok && !keepSuffix.empty())
        ok = keepTarget();
    if (ok && std::rename(temporary.c_str(), target.c_str()) != 0)
        ok = fail("cannot replace " + target, errno);
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (!durable)
        return true;
    // The rename lives in the folder: synced too, or a power cut could undo it.
    const std::string folder = folderOf(target);
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return fail("replaced " + target + " but cannot open its folder to write it to the disk", errno);
    const bool synced = ::fsync(handle) == 0;
    const int syncError = errno;
    ::close(handle);
    return synced || fail("replaced " + target + " but cannot write its folder to the disk", syncError);
}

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
