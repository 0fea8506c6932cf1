/*
 * Checks that Platform::threadId gives the kernel's gettid value, a different value in a second
 * thread, and, in a forked child, the child's own kernel id rather than the id the parent had.
 */
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "core/Platform.h"

namespace {

uint32_t kernelThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

TEST(PlatformThreadId, IsTheKernelsIdInThreadsAndForkedChildren) {
    const uint32_t mine = Platform::threadId();
    EXPECT_EQ(mine, kernelThreadId());
    uint32_t other = 0;
    std::thread([&] { other = Platform::threadId(); }).join();
    EXPECT_NE(other, mine);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(Platform::threadId() == kernelThreadId() && Platform::threadId() != mine ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
