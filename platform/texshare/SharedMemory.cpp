// SharedMemory and ObjectLock over shm_open, mmap and flock; see SharedMemory.h.
#include "SharedMemory.h"

#include "WaitBudget.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace texshare {
namespace {

// Builds the message from errno, so it must run before any other call can change errno. For
// example, describe("cannot open shared memory", "/x") gives "cannot open shared memory /x: "
// followed by the system's error text.
std::string describe(const std::string& what, const std::string& objectName) {
    return what + " " + objectName + ": " + std::strerror(errno);
}

// Whatever sits at an object's name is opened without waiting (a FIFO would block open until
// a writer came) and without becoming the controlling terminal; it is refused afterwards
// unless it is a regular file.
constexpr int openFlags = O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;

}  // namespace

SharedMemory::~SharedMemory() { close(); }

// O_EXCL makes creation fail on an existing name, so nameTaken is true only when this call created
// nothing. After a later failure, the name this call just created is unlinked, so no half-built
// object stays under it.
bool SharedMemory::create(const std::string& objectName, size_t size, std::string& error,
                          bool& nameTaken) {
    close();
    nameTaken = false;
    const int opened = shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL | openFlags, 0600);
    if (opened < 0) {
        nameTaken = errno == EEXIST;
        error = describe("cannot create shared memory", objectName);
        return false;
    }
    // The order matters. adopt checks the owner and sets the mode, resize gives the object its
    // size in zero bytes, and map then requires at least that size.
    if (!adopt(opened, objectName, true, error) || !resize(size, error) || !map(size, error)) {
        shm_unlink(objectName.c_str());
        close();
        return false;
    }
    return true;
}

// Without O_EXCL this may open an object another process made. adopt still refuses it unless it is
// a regular file this user owns. The caller sizes and maps it afterwards.
bool SharedMemory::openOrCreate(const std::string& objectName, std::string& error) {
    close();
    const int opened = shm_open(objectName.c_str(), O_RDWR | O_CREAT | openFlags, 0600);
    if (opened < 0) {
        error = describe("cannot open shared memory", objectName);
        return false;
    }
    return adopt(opened, objectName, true, error);
}

bool SharedMemory::openExisting(const std::string& objectName, std::string& error, bool& notFound) {
    close();
    const int opened = shm_open(objectName.c_str(), O_RDONLY | openFlags, 0);
    // notFound is taken from errno at once, before describe or any other call can overwrite it.
    notFound = opened < 0 && errno == ENOENT;
    if (opened < 0) {
        error = describe("cannot open shared memory", objectName);
        return false;
    }
    return adopt(opened, objectName, false, error);
}

// adopt takes over the descriptor on every path: each failure closes it, so callers never close it
// themselves.
bool SharedMemory::adopt(int openedFd, const std::string& objectName, bool forWriting,
                         std::string& error) {
    fd = openedFd;
    writable = forWriting;
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        error = describe("cannot inspect shared memory", objectName);
        close();
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = "shared memory " + objectName + " is not a regular file";
        close();
        return false;
    }
    if (status.st_uid != geteuid()) {
        error = "shared memory " + objectName + " belongs to another user";
        close();
        return false;
    }
    // The umask may have widened or narrowed the mode given at creation.
    if (writable && (status.st_mode & 0777) != 0600 && fchmod(fd, 0600) != 0) {
        error = describe("cannot restrict shared memory", objectName);
        close();
        return false;
    }
    return true;
}

bool SharedMemory::resize(size_t size, std::string& error) {
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        error = std::string("cannot size shared memory: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool SharedMemory::currentSize(size_t& size) const {
    struct stat status {};
    // A negative st_size is refused, so the cast to size_t cannot wrap to a huge size.
    if (fd < 0 || fstat(fd, &status) != 0 || status.st_size < 0) return false;
    size = static_cast<size_t>(status.st_size);
    return true;
}

// pread moves no file offset, so reads at different offsets do not disturb one another. Partial
// reads continue the loop and EINTR is retried. A zero return, the end of a shrunk object, stops
// the loop and yields false.
bool SharedMemory::readAt(size_t offset, void* out, size_t size) const {
    size_t done = 0;
    while (done < size && fd >= 0) {
        const ssize_t got = pread(fd, static_cast<uint8_t*>(out) + done, size - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += size_t(got);
    }
    return done == size;
}

// st_nlink of zero means the name was unlinked while this descriptor stayed open.
bool SharedMemory::wasRemoved() const {
    struct stat status {};
    return fd >= 0 && fstat(fd, &status) == 0 && status.st_nlink == 0;
}

namespace {

// F_OFD_SETLK ties the lock to the open file description, not the process, so two descriptors of
// one object in the same process contend. It never waits; only EINTR is retried. Exactly one byte
// at offset is covered.
bool setByteLock(int fd, size_t offset, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(offset);
    lock.l_len = 1;
    int result;
    do {
        result = fcntl(fd, F_OFD_SETLK, &lock);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

}  // namespace

bool SharedMemory::tryLockByte(size_t offset, bool exclusive) const {
    return fd >= 0 && setByteLock(fd, offset, exclusive ? F_WRLCK : F_RDLCK);
}

void SharedMemory::unlockByte(size_t offset) const {
    if (fd >= 0) setByteLock(fd, offset, F_UNLCK);
}

bool SharedMemory::map(size_t minimumSize, std::string& error) {
    size_t size = 0;
    // A zero-size object is refused as well, since it cannot be mapped.
    if (!currentSize(size) || size < minimumSize || size == 0) {
        error = "shared memory is smaller than expected";
        return false;
    }
    const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    void* mapped = mmap(nullptr, size, protection, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        error = std::string("cannot map shared memory: ") + std::strerror(errno);
        return false;
    }
    // The old mapping is dropped only after the new one succeeded, so a failed map leaves the
    // previous mapping usable.
    if (address) munmap(address, length);
    address = mapped;
    length = size;
    return true;
}

// Does nothing more once fd is -1 and address is null. create and the open methods call it first
// to let go of whatever was open before.
void SharedMemory::close() {
    if (address) munmap(address, length);
    address = nullptr;
    length = 0;
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Blocks until the lock is granted, retrying after signals. A closed SharedMemory leaves held
// false.
ObjectLock::ObjectLock(const SharedMemory& object, Mode mode) : fd(object.descriptor()) {
    if (fd < 0) return;
    int result;
    do {
        result = flock(fd, mode == Exclusive ? LOCK_EX : LOCK_SH);
    } while (result != 0 && errno == EINTR);
    held = result == 0;
}

// LOCK_NB makes each try return at once. waitWithinBudget decides how often to retry, and held
// records whether any try succeeded.
ObjectLock::ObjectLock(const SharedMemory& object, Mode mode, Patience) : fd(object.descriptor()) {
    if (fd < 0) return;
    const int operation = (mode == Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    held = waitWithinBudget([this, operation] { return flock(fd, operation) == 0; });
}

// Only a lock that was actually taken is released; a failed or skipped lock leaves nothing to
// undo.
ObjectLock::~ObjectLock() {
    if (held) flock(fd, LOCK_UN);
}

}  // namespace texshare
