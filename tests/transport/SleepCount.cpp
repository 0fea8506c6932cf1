// Counts the process's nanosleep calls, so a test can tell a pause that made a system call
// from one that did not. The real call still happens.
#include "SleepCount.h"

#include <dlfcn.h>
#include <time.h>

#include <atomic>

namespace {
std::atomic<int> g_sleeps{0};
}

int sleepCalls() { return g_sleeps.load(); }

extern "C" int nanosleep(const struct timespec* req, struct timespec* rem) noexcept
{
    using Real = int (*)(const struct timespec*, struct timespec*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "nanosleep"));
    ++g_sleeps;
    return real(req, rem);
}
