// Preloaded into the program by program_bench.sh: wraps glfwSwapBuffers and writes the time
// each swap returned (CLOCK_REALTIME, microseconds, one a line) to the file named by
// VEXAL_BENCH_FRAME_TIMES. It needs nothing of the program, so any build can be measured.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef struct GLFWwindow GLFWwindow;
typedef void (*SwapFunction)(GLFWwindow*);

static SwapFunction realSwap;
static FILE* timesFile;

void glfwSwapBuffers(GLFWwindow* window) {
    if (!realSwap) {
        realSwap = (SwapFunction)dlsym(RTLD_NEXT, "glfwSwapBuffers");
        const char* path = getenv("VEXAL_BENCH_FRAME_TIMES");
        if (path) timesFile = fopen(path, "w");
    }
    realSwap(window);
    if (!timesFile) return;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Flushed each time: the file is whole however the program ends.
    fprintf(timesFile, "%lld\n", (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000);
    fflush(timesFile);
}
