// MappingGuard: reading a mapping of another process's shared object without a crash when
// that process shrinks the object meanwhile. Used by FrameSegment's readers.
#pragma once
#include <cstddef>

namespace texshare {

// While a guard lives, a SIGBUS from a read inside [start, start + length) replaces the
// range's pages with zero pages instead of ending the program, and the guard records it;
// the reader then throws away what it read. One guard at a time (the receiving thread);
// other faults reach the handler that was there before.
class MappingGuard {
public:
    MappingGuard(const void* start, size_t length);
    ~MappingGuard();
    MappingGuard(const MappingGuard&) = delete;
    MappingGuard& operator=(const MappingGuard&) = delete;

    bool faulted() const;
};

}  // namespace texshare
