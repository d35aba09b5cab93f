// The SIGBUS handler behind guarded reads of shared memory, for the signals that are not its
// own: they end the program as they would have without it.
#include "MappingGuard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Reads the second page of a mapping whose object holds one: a SIGBUS from a real fault,
// outside any guarded range.
void faultOutsideTheGuard() {
    const long page = sysconf(_SC_PAGESIZE);
    const int fd = memfd_create("one page", 0);
    if (fd < 0 || ftruncate(fd, page) != 0) std::_Exit(3);
    const auto* bytes = static_cast<const volatile char*>(mmap(nullptr, size_t(page) * 2, PROT_READ, MAP_SHARED, fd, 0));
    if (bytes == MAP_FAILED) std::_Exit(3);
    (void)bytes[page];
}

}  // namespace

// Each case runs in a program of its own, whose first guard installs the handler over the
// action set before it.
TEST(MappingGuardDeathTest, SignalsNotOfAGuardedReadActAsWithoutTheHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* what;
        bool ignored, fault, killed;
    } cases[] = {
        {"a SIGBUS sent by kill", false, false, true},
        {"a fault outside the guarded range", false, true, true},
        {"a fault while SIGBUS is ignored, which no handler can ignore", true, true, true},
        {"a SIGBUS sent by kill while ignored", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = [&c] {
            if (c.ignored) signal(SIGBUS, SIG_IGN);
            { texshare::MappingGuard guard(nullptr, 0); }
            if (c.fault)
                faultOutsideTheGuard();
            else
                kill(getpid(), SIGBUS);
            std::_Exit(0);
        };
        if (c.killed)
            EXPECT_EXIT(run(), testing::KilledBySignal(SIGBUS), "");
        else
            EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
    }
}
