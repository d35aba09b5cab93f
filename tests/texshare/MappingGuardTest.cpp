// The SIGBUS handler behind guarded reads and writes of shared memory: guards of two threads
// at once, and the signals that are not its own, which end the program as they would have
// without it.
#include "MappingGuard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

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

// A mapping of two pages of an object then cut to nothing: every access to it faults.
volatile uint8_t* mappingOfACutObject() {
    const size_t length = size_t(sysconf(_SC_PAGESIZE)) * 2;
    const int fd = memfd_create("cut", 0);
    if (fd < 0 || ftruncate(fd, off_t(length)) != 0) return nullptr;
    void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const bool cut = ftruncate(fd, 0) == 0;
    close(fd);
    return mapped == MAP_FAILED || !cut ? nullptr : static_cast<volatile uint8_t*>(mapped);
}

}  // namespace

// A sender writing on one thread while a receiver reads on another: each thread's guard covers
// its own range, also when the other thread made its guard later.
TEST(MappingGuard, GuardsOfTwoThreadsAtOnceEachCoverTheirOwnRange) {
    const size_t length = size_t(sysconf(_SC_PAGESIZE)) * 2;
    volatile uint8_t* const written = mappingOfACutObject();
    volatile uint8_t* const read = mappingOfACutObject();
    ASSERT_TRUE(written && read);
    std::atomic<int> step{0};
    bool writerFaulted = false;
    uint8_t readBack = 0;
    std::thread writer([&] {
        texshare::MappingGuard guard(const_cast<uint8_t*>(written), length);
        step = 1;
        while (step != 2) std::this_thread::yield();
        for (size_t i = 0; i < length; ++i) written[i] = 9;
        readBack = written[length - 1];
        writerFaulted = guard.faulted();
        step = 3;
    });
    while (step != 1) std::this_thread::yield();
    {
        texshare::MappingGuard guard(const_cast<uint8_t*>(read), length);
        step = 2;
        while (step != 3) std::this_thread::yield();
        uint8_t sum = 0;
        for (size_t i = 0; i < length; ++i) sum = uint8_t(sum + read[i]);
        EXPECT_EQ(sum, 0) << "zero pages in place of the vanished ones";
        EXPECT_TRUE(guard.faulted());
    }
    writer.join();
    EXPECT_TRUE(writerFaulted);
    EXPECT_EQ(readBack, 9) << "the interrupted write ran to its end";
    munmap(const_cast<uint8_t*>(written), length);
    munmap(const_cast<uint8_t*>(read), length);
}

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
