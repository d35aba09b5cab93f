// SharedMemory and ObjectLock: this user's POSIX shared-memory objects and their locks, under
// the registry and the frame segments of texture sharing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace texshare {

// One of this user's POSIX shared-memory objects: the descriptor and, once mapped, the
// mapping. Objects are the user's alone (mode 0600, set after creation whatever the umask);
// an object another user owns, or anything but a regular file under the name, is refused.
class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Creates a new object of `size` zero bytes, mapped read-write. Fails when the name is
    // taken; nameTaken then tells that was the reason.
    bool create(const std::string& objectName, size_t size, std::string& error, bool& nameTaken);
    // Opens the object read-write, creating it empty when missing. Not mapped.
    bool openOrCreate(const std::string& objectName, std::string& error);
    // Opens an existing object read-only. Not mapped. notFound tells it does not exist.
    bool openExisting(const std::string& objectName, std::string& error, bool& notFound);

    bool resize(size_t size, std::string& error);
    // Maps the whole object as large as it is now; refuses one smaller than minimumSize.
    bool map(size_t minimumSize, std::string& error);
    bool currentSize(size_t& size) const;
    // Reads from the descriptor, so an object that shrank gives a short read, never a fault.
    // False when fewer than `size` bytes could be read.
    bool readAt(size_t offset, void* out, size_t size) const;
    // True once the object's name was removed (it may have been created anew since).
    bool wasRemoved() const;

    // Locks on one byte of the object, held by this descriptor alone (another SharedMemory of
    // the same object, in this process or another, contends for them) and dropped when it is
    // closed or its process dies. They only mark who uses a part of the object; reads and
    // writes go on regardless. Never waits.
    bool tryLockByte(size_t offset, bool exclusive) const;
    void unlockByte(size_t offset) const;

    bool isOpen() const { return fd >= 0; }
    bool isMapped() const { return address != nullptr; }
    int descriptor() const { return fd; }
    uint8_t* data() const { return static_cast<uint8_t*>(address); }
    size_t size() const { return length; }

    void close();

private:
    bool adopt(int openedFd, const std::string& objectName, bool forWriting, std::string& error);

    int fd = -1;
    bool writable = false;
    void* address = nullptr;
    size_t length = 0;
};

// Serialises access to a shared object among processes; the kernel drops the lock of a
// process that dies, so a killed holder never blocks the others.
class ObjectLock {
public:
    enum Mode { Shared, Exclusive };
    // Waits as long as another process holds the lock: for the sending side only.
    ObjectLock(const SharedMemory& object, Mode mode);
    // Tries, and tries again only within the thread's wait budget (WaitBudget.h): for readers,
    // which must not wait on another process. isHeld() tells whether it got the lock.
    enum Patience { WithinBudget };
    ObjectLock(const SharedMemory& object, Mode mode, Patience);
    ~ObjectLock();
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;
    bool isHeld() const { return held; }

private:
    int fd;
    bool held = false;
};

}  // namespace texshare
