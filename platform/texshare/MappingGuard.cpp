// MappingGuard: the SIGBUS handler behind guarded reads of shared mappings; see MappingGuard.h.
#include "MappingGuard.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace texshare {
namespace {

std::atomic<uintptr_t> guardedStart{0};
std::atomic<size_t> guardedLength{0};
std::atomic<bool> guardedFault{false};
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
    const uintptr_t start = guardedStart.load();
    const size_t length = guardedLength.load();
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    if (wasSent(info) || length == 0 || address < start || address - start >= length) {
        passOn(signal, info, context);
        return;
    }
    // Zero pages in place of the vanished ones let the interrupted copy run to its end.
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = start & ~(page - 1);
    const size_t span = ((start + length + page - 1) & ~(page - 1)) - first;
    mmap(reinterpret_cast<void*>(first), span, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    guardedFault.store(true);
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
    guardedFault.store(false);
    guardedStart.store(reinterpret_cast<uintptr_t>(start));
    guardedLength.store(length);
}

MappingGuard::~MappingGuard() {
    guardedLength.store(0);
    guardedStart.store(0);
}

bool MappingGuard::faulted() const { return guardedFault.load(); }

}  // namespace texshare
