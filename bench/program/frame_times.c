// Preloaded into the program by program_bench.sh: wraps glfwPollEvents, which the main loop
// calls once an iteration whether or not the frame swapped its buffers, and writes the time
// of each call (CLOCK_REALTIME, microseconds, one a line) to the file named by
// VEXAL_BENCH_FRAME_TIMES. It needs nothing of the program, so any build can be measured.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef void (*PollFunction)(void);

static PollFunction realPoll;
static FILE* timesFile;

void glfwPollEvents(void) {
    if (!realPoll) {
        realPoll = (PollFunction)dlsym(RTLD_NEXT, "glfwPollEvents");
        const char* path = getenv("VEXAL_BENCH_FRAME_TIMES");
        if (path) timesFile = fopen(path, "w");
    }
    realPoll();
    if (!timesFile) return;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Flushed each time: the file is whole however the program ends.
    fprintf(timesFile, "%lld\n", (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000);
    fflush(timesFile);
}
