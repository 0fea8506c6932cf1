// A point-of-sale program does not run as root. The library is loaded by a process that has
// dropped to an ordinary user and must open the register (OpenDLL opens the port more than
// once), work with it, close it and open it again.
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/BuiltHost.h"

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// A copy of the library in a folder any user may enter: the build tree may lie below one
// that only its owner can.
class PublicCopy {
public:
    PublicCopy() {
        char dir[] = "/tmp/norvex-user-XXXXXX";
        if (!mkdtemp(dir)) return;
        dir_ = dir;
        chmod(dir, 0755);
        path_ = dir_ + "/libnorvex.so";
        std::ifstream in(NORVEX_LIBRARY_PATH, std::ios::binary);
        std::ofstream out(path_, std::ios::binary);
        out << in.rdbuf();
        out.close();
        chmod(path_.c_str(), 0755);
    }
    ~PublicCopy() {
        if (!path_.empty()) std::remove(path_.c_str());
        if (!dir_.empty()) rmdir(dir_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string dir_, path_;
};

// In the child: drop root if we have it, then use the library as a host does. Exit status 0
// when everything worked; otherwise the step that failed is printed.
[[noreturn]] void runAsUser(const std::string& library, const std::string& tty) {
    auto fail = [](const char* what, long value) {
        std::fprintf(stderr, "as user %u: %s (%ld)\n", static_cast<unsigned>(getuid()), what, value);
        std::fflush(stderr);
        _exit(1);
    };
    if (getuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0) fail("cannot drop root", 0);
        if (setuid(0) == 0) fail("root could be taken back", 0);
    }
    unsetenv("NORVEX_COM");
    unsetenv("QLM9_LOG_LVL");
    try {
        norvex_test::Library lib(library.c_str());
        for (int round = 1; round <= 2; ++round) {
            if (int32_t r = norvex_host::openOnDevice(lib, tty)) fail("OpenDLL", r);
            if (int32_t r = lib.call<int32_t>("GetStatus")) fail("GetStatus", r);
            if (int32_t r = lib.call<int32_t>("CloseDLL")) fail("CloseDLL", r);
        }
    } catch (const std::exception& e) {
        fail(e.what(), 0);
    }
    _exit(0);
}

TEST(User, OpensWorksClosesAndReopensWithoutRoot) {
    PublicCopy lib;
    ASSERT_FALSE(lib.path().empty());
    norvex_test::EmulatorProcess emu;
    // The terminal is the register's cable: the point-of-sale user is given access to it.
    ASSERT_EQ(chmod(emu.path().c_str(), 0666), 0) << emu.path();

    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) runAsUser(lib.path(), emu.path());
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << " (see the child's line above)";
}

} // namespace
