// The movie's output file: the regular-file test before any open for writing, the lock, and the
// write and seek calls FFmpeg's I/O context makes on the descriptor (used by ofxHapRecorderThread).
#include "MovieFile.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace {

// As FFmpeg's own file output buffers.
constexpr int bufferSize = 32768;

int descriptorOf(void* opaque) { return *static_cast<const int*>(opaque); }

// The whole block or an error: the muxer takes any shorter result as a failure.
int writeBlock(void* opaque, uint8_t* data, int size) {
    int done = 0;
    while (done < size) {
        const ssize_t written = ::write(descriptorOf(opaque), data + done, static_cast<size_t>(size - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return AVERROR(errno);
        if (written == 0)
            return AVERROR(EIO);
        done += static_cast<int>(written);
    }
    return size;
}

int64_t seekTo(void* opaque, int64_t offset, int whence) {
    if (whence == AVSEEK_SIZE) {
        struct stat status {};
        return ::fstat(descriptorOf(opaque), &status) == 0 ? static_cast<int64_t>(status.st_size) : AVERROR(errno);
    }
    const off_t position = ::lseek(descriptorOf(opaque), static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : static_cast<int64_t>(position);
}

MovieFile::Opened openFailure(int error) {
    return error == EWOULDBLOCK ? MovieFile::Opened::InUse : MovieFile::Opened::CannotOpen;   // EWOULDBLOCK: a lease
}

// The regular file at the path, opened for writing, or -1 with `why` set. What the path names is
// looked at through a handle that opens nothing (O_PATH) before anything is opened for writing,
// since opening a device can do something of its own; the file that handle names, and no other,
// is then opened through /proc. Non-blocking, so that a lease fails at once rather than waiting.
// A missing file is created, by O_EXCL only as a new regular file; a link to a missing file
// creates the file it names. No truncation: the file may be another recording's movie.
int openRegularFile(std::string path, MovieFile::Opened& why) {
    constexpr int writing = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // Enough for a file that is created and removed under us a few times, and for a few links
    // to missing files.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int handle = ::open(path.c_str(), O_PATH | O_CLOEXEC);
        if (handle >= 0) {
            struct stat status {};
            const bool looked = ::fstat(handle, &status) == 0;
            int file = -1;
            if (!looked || S_ISDIR(status.st_mode))
                why = MovieFile::Opened::CannotOpen;
            else if (!S_ISREG(status.st_mode))
                why = MovieFile::Opened::NotRegular;
            else if ((file = ::open(("/proc/self/fd/" + std::to_string(handle)).c_str(), writing)) < 0)
                why = openFailure(errno);
            ::close(handle);
            return file;
        }
        if (errno != ENOENT)
            break;
        const int file = ::open(path.c_str(), writing | O_CREAT | O_EXCL, 0666);
        if (file >= 0 || errno != EEXIST) {
            if (file < 0)
                why = openFailure(errno);
            return file;
        }
        // Something appeared at the path: a file made meanwhile, or a link to a missing file,
        // which is then created where the link points.
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path link = path;
        const fs::path target = fs::read_symlink(link, error);
        if (!error)
            path = (target.is_absolute() ? target : link.parent_path() / target).string();
    }
    why = MovieFile::Opened::CannotOpen;
    return -1;
}

}   // namespace

MovieFile::~MovieFile() { close(); }

MovieFile::Opened MovieFile::open(const std::string& path) {
    close();
    Opened why = Opened::CannotOpen;
    const int file = openRegularFile(path, why);
    if (file < 0)
        return why;
    auto refuse = [file](Opened why) {
        ::close(file);
        return why;
    };
    // Held until the file is closed. A filesystem without locks records unguarded, as before.
    if (::flock(file, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return refuse(Opened::InUse);
    if (::ftruncate(file, 0) != 0)
        return refuse(Opened::CannotOpen);
    const int flags = ::fcntl(file, F_GETFL);
    if (flags >= 0)
        ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK);

    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
    descriptor = file;
    context = buffer ? avio_alloc_context(buffer, bufferSize, 1, &descriptor, nullptr, writeBlock, seekTo) : nullptr;
    if (!context) {
        av_free(buffer);
        close();
        return Opened::CannotOpen;
    }
    return Opened::Yes;
}

bool MovieFile::removed() const {
    struct stat status {};
    return descriptor >= 0 && ::fstat(descriptor, &status) == 0 && status.st_nlink == 0;
}

int MovieFile::close() {
    int result = 0;
    if (context) {
        avio_flush(context);
        result = context->error;
        av_freep(&context->buffer);
        avio_context_free(&context);
    }
    if (descriptor >= 0) {
        if (::close(descriptor) != 0 && result == 0)
            result = AVERROR(errno);
        descriptor = -1;
    }
    return result;
}
