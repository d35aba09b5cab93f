// The movie's output file: a non-blocking open, the regular-file test, the lock, and the write and
// seek calls FFmpeg's I/O context makes on the descriptor (used by ofxHapRecorderThread).
#include "MovieFile.h"

#include <cerrno>
#include <cstdint>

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

}   // namespace

MovieFile::~MovieFile() { close(); }

MovieFile::Opened MovieFile::open(const std::string& path) {
    close();
    // Non-blocking, so that a pipe with no reader fails at once rather than waiting for one.
    // No truncation yet: the file may be another recording's movie.
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (file < 0) {
        if (errno == ENXIO)   // a pipe or a socket with no reader, a device that is not there
            return Opened::NotRegular;
        return errno == EWOULDBLOCK ? Opened::InUse : Opened::CannotOpen;   // EWOULDBLOCK: a lease
    }
    auto refuse = [file](Opened why) {
        ::close(file);
        return why;
    };
    struct stat status {};
    if (::fstat(file, &status) != 0)
        return refuse(Opened::CannotOpen);
    if (!S_ISREG(status.st_mode))
        return refuse(Opened::NotRegular);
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
