// The movie's output file against real paths: regular files and links to them are written,
// anything else is refused without ever being opened for writing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

extern "C" {
#include <libavformat/avio.h>
}

#include "MovieFile.h"
#include "TestHelpers.h"

namespace fs = std::filesystem;

namespace {

// Writes the text through the file's I/O context and closes it; true when all of it went out.
bool writeAndClose(MovieFile& file, const std::string& text) {
    avio_write(file.io(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    return file.close() == 0;
}

}  // namespace

// A missing file, an earlier movie, a link to either: written, the earlier contents gone, and a
// link stays a link to the file it names.
TEST(MovieFile, RegularFilesAndLinksToThemAreWritten) {
    TemporaryFolder folder;
    writeWholeFile(folder / "earlier.mov", "an earlier, longer movie");
    writeWholeFile(folder / "linked.mov", "an earlier, longer movie");
    fs::create_symlink(folder / "linked.mov", folder / "link.mov");
    fs::create_symlink("missing-target.mov", folder / "dangling.mov");
    const struct {
        const char* path;
        const char* written;   // the file that receives the movie
    } cases[] = {
        {"new.mov", "new.mov"},
        {"earlier.mov", "earlier.mov"},
        {"link.mov", "linked.mov"},
        {"dangling.mov", "missing-target.mov"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        MovieFile file;
        ASSERT_EQ(MovieFile::Opened::Yes, file.open(folder / c.path));
        EXPECT_TRUE(writeAndClose(file, "movie"));
        EXPECT_EQ("movie", readWholeFile(folder / c.written));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / c.written)));
    }
    EXPECT_TRUE(fs::is_symlink(folder / "link.mov"));
    EXPECT_TRUE(fs::is_symlink(folder / "dangling.mov"));
}

// The lock goes with the file, whatever name reaches it.
TEST(MovieFile, FileBeingWrittenIsInUseThroughALinkToo) {
    TemporaryFolder folder;
    fs::create_symlink(folder / "movie.mov", folder / "link.mov");
    MovieFile first;
    ASSERT_EQ(MovieFile::Opened::Yes, first.open(folder / "movie.mov"));
    for (const char* name : {"movie.mov", "link.mov"}) {
        MovieFile second;
        EXPECT_EQ(MovieFile::Opened::InUse, second.open(folder / name)) << name;
    }
    EXPECT_TRUE(writeAndClose(first, "first"));
    EXPECT_EQ("first", readWholeFile(folder / "movie.mov"));
}

// A pipe with a reader, which an open for writing would reach at once, a link to it, a device
// and a link to one: refused, and the pipe's write end was never opened (no write-close event).
// Folders and missing folders cannot be opened.
TEST(MovieFile, WhatIsNoRegularFileIsRefusedUnopened) {
    TemporaryFolder folder;
    const std::string pipe = folder / "pipe.mov";
    ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(events, 0);
    ASSERT_GE(::inotify_add_watch(events, pipe.c_str(), IN_CLOSE_WRITE), 0);
    fs::create_symlink(pipe, folder / "link to pipe.mov");
    fs::create_symlink("/dev/null", folder / "link to device.mov");
    fs::create_directory(folder / "folder.mov");
    const struct {
        std::string path;
        MovieFile::Opened result;
    } cases[] = {
        {pipe, MovieFile::Opened::NotRegular},
        {folder / "link to pipe.mov", MovieFile::Opened::NotRegular},
        {"/dev/null", MovieFile::Opened::NotRegular},
        {folder / "link to device.mov", MovieFile::Opened::NotRegular},
        {folder / "folder.mov", MovieFile::Opened::CannotOpen},
        {folder / "missing/movie.mov", MovieFile::Opened::CannotOpen},
    };
    for (const auto& c : cases) {
        MovieFile file;
        EXPECT_EQ(c.result, file.open(c.path)) << c.path;
        EXPECT_EQ(nullptr, file.io()) << c.path;
    }
    inotify_event event {};
    EXPECT_LT(::read(events, &event, sizeof event), 0) << "the pipe was opened for writing";
    EXPECT_EQ(EAGAIN, errno);
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_FALSE(fs::exists(folder / "missing"));
    ::close(events);
    ::close(reader);
}
