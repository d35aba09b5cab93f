// MappingGuard: reading or writing a mapping of a shared object without a crash when another
// process shrinks the object meanwhile. Used by FrameSegment's readers and its sender.
#pragma once
#include <cstddef>

namespace texshare {

// While a guard lives, a SIGBUS from an access inside [start, start + length) replaces the
// range's pages with private zero pages, readable and writable, instead of ending the program,
// and the guard records it; the access runs to its end in memory no other process sees, and
// the caller throws away what it read or wrote and maps the object again. One guard at a time
// in each thread; other faults reach the handler that was there before the first guard.
class MappingGuard {
public:
    MappingGuard(const void* start, size_t length);
    ~MappingGuard();
    MappingGuard(const MappingGuard&) = delete;
    MappingGuard& operator=(const MappingGuard&) = delete;

    bool faulted() const;
};

}  // namespace texshare
