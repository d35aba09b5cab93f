// The output file of one movie, for the writer thread (ofxHapRecorderThread): opened without
// waiting on anything, a regular file only (nothing else is ever opened), locked against a
// second recording while written, and written by FFmpeg through an I/O context over its descriptor.
#pragma once
#include <string>

struct AVIOContext;

class MovieFile {
public:
    enum class Opened {
        Yes,
        CannotOpen,   // no such folder, no permission, ...
        NotRegular,   // a pipe, a socket or a device: nothing a movie can be written into; not opened
        InUse,        // another recording (this program or another) writes it
    };

    MovieFile() = default;
    ~MovieFile();   // closes a file still open; its result is lost
    MovieFile(const MovieFile&) = delete;
    MovieFile& operator=(const MovieFile&) = delete;

    // Opens the file for writing, creating it when missing, and, once it is known to be ours
    // alone, empties it, so that a finished movie is replaced and a movie being written is left
    // as it is. A link is followed; a path that names no regular file is refused unopened.
    Opened open(const std::string& path);
    // The I/O context for the muxer; null until opened. It stays owned by this object.
    AVIOContext* io() const { return context; }
    // The file no longer has a name (it, or its folder, was removed): nothing written reaches
    // a movie anyone can open.
    bool removed() const;
    // Writes out what the context holds, frees it and closes the file: 0, or the first
    // error as a negative FFmpeg code.
    int close();

private:
    int descriptor = -1;
    AVIOContext* context = nullptr;
};
