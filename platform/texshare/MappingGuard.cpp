// MappingGuard: the SIGBUS handler behind guarded reads and writes of shared mappings; see
// MappingGuard.h.
#include "MappingGuard.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace texshare {
namespace {

// Per thread: a fault is handled on the thread that made it, so a sender publishing on one
// thread and a receiver reading on another each keep their own range. Plain values, written by
// the guard's own thread before the accesses it guards (the signal fences keep that order).
struct GuardedRange {
    uintptr_t start;
    size_t length;
    volatile sig_atomic_t faulted;
};
thread_local GuardedRange guarded{0, 0, 0};
struct sigaction previousAction {};

// A SIGBUS sent with kill, raise or sigqueue, not raised by a faulting access.
bool wasSent(const siginfo_t* info) { return info->si_code <= 0; }

void passOn(int signal, siginfo_t* info, void* context) {
    if (previousAction.sa_flags & SA_SIGINFO) {
        if (previousAction.sa_sigaction) previousAction.sa_sigaction(signal, info, context);
        return;
    }
    const auto handler = previousAction.sa_handler;
    if (handler != SIG_DFL && handler != SIG_IGN) {
        handler(signal);
        return;
    }
    // An ignored SIGBUS that was sent stays ignored. A fault cannot be ignored (the kernel
    // ends the program for it), so it takes the default action, as every other SIGBUS does.
    if (handler == SIG_IGN && wasSent(info)) return;
    std::signal(signal, SIG_DFL);
    // Returning re-runs a faulting access, which now ends the program as it would have; a sent
    // signal has no access to re-run, so it is raised again.
    if (wasSent(info)) raise(signal);
}

void onBusError(int signal, siginfo_t* info, void* context) {
    const uintptr_t start = guarded.start;
    const size_t length = guarded.length;
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    if (wasSent(info) || length == 0 || address < start || address - start >= length) {
        passOn(signal, info, context);
        return;
    }
    // Zero pages in place of the vanished ones let the interrupted copy, a read or a write,
    // run to its end.
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = start & ~(page - 1);
    const size_t span = ((start + length + page - 1) & ~(page - 1)) - first;
    mmap(reinterpret_cast<void*>(first), span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
         -1, 0);
    guarded.faulted = 1;
}

void installHandler() {
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previousAction);
}

}  // namespace

MappingGuard::MappingGuard(const void* start, size_t length) {
    static std::once_flag installed;
    std::call_once(installed, installHandler);
    guarded.faulted = 0;
    guarded.start = reinterpret_cast<uintptr_t>(start);
    guarded.length = length;
    // The handler must see the range before the first guarded access.
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

MappingGuard::~MappingGuard() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    guarded.length = 0;
    guarded.start = 0;
}

bool MappingGuard::faulted() const {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return guarded.faulted != 0;
}

}  // namespace texshare
