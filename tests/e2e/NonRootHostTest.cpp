// A point-of-sale program does not run as root. The library is loaded by a process that has
// dropped to an ordinary user and must open the register (OpenDLL opens the port more than
// once), work with it, close it and open it again; a device that does not open is said so, which
// and why: OpenDLL's result and GetErrorMessage's "<result text>: <device path>: <reason>:
// <detail>" for each reason (no such device, one root keeps to itself, one of a group to join,
// not a terminal, one another process holds exclusively or by its lock), with a path as long
// as the system takes, whole.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/BuiltHost.h"
#include "support/SilentPty.h"

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// In a child: the user nobody from here on (exit status 126 when root cannot be dropped).
void dropRoot() {
    if (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0) _exit(126);
    // The system shows a process's descriptors to its own user only while it may be dumped,
    // which a change of user turns off (an exec would turn it on again).
    prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
}

// A process of the user nobody that opens the device and puts it in exclusive mode, as a
// terminal program does; ended with the object.
class ExclusiveHolder {
public:
    explicit ExclusiveHolder(const std::string& path) {
        int ready[2];
        if (pipe(ready) != 0) return;
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            dropRoot();
            const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
            const char ok = fd >= 0 && ioctl(fd, TIOCEXCL) == 0 ? 'y' : 'n';
            if (write(ready[1], &ok, 1) != 1) _exit(1);
            for (;;) pause();
        }
        close(ready[1]);
        char ok = 'n';
        held_ = pid_ > 0 && read(ready[0], &ok, 1) == 1 && ok == 'y';
        close(ready[0]);
    }
    ~ExclusiveHolder() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    bool held() const { return held_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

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
        dropRoot();
        if (setuid(0) == 0) fail("root could be taken back", 0);
    }
    unsetenv("NORVEX_COM");
    unsetenv("QLM9_LOG_LVL");
    try {
        Orn::Test::Library lib(library.c_str());
        for (int round = 1; round <= 2; ++round) {
            if (int32_t r = Orn::Host::openOnDevice(lib, tty)) fail("OpenDLL", r);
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
    Orn::Test::EmulatorProcess emu;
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

struct Outcome {
    int32_t result = -1;
    std::string text;   // GetErrorMessage, in UTF-8
};

// OpenDLL on each device in a child process of the user nobody, through the C API as a host
// loads it; the outcomes in order.
std::vector<Outcome> openAsNobody(const PublicCopy& library, const std::string& dataDir,
                                  const std::vector<std::string>& devices) {
    int results[2];
    if (pipe(results) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(results[0]);
        dropRoot();
        setenv("NORVEX_DATA_DIR", dataDir.c_str(), 1);
        setenv("QLM9_LOG_LVL", "2", 1);
        unsetenv("NORVEX_COM");
        std::ostringstream out;
        try {
            Orn::Test::Library lib(library.path().c_str());
            for (const std::string& device : devices) {
                const int32_t r = Orn::Host::openOnDevice(lib, device);
                std::vector<char> buffer(NORVEX_BUFFER_SIZE, '\x7f');
                lib.call<char*, char*>("GetErrorMessage", buffer.data());
                const bool ended = std::memchr(buffer.data(), 0, buffer.size()) != nullptr;
                out << r << '\n' << (ended ? Orn::Host::fromCp1251(buffer.data()) : "(not ended)") << '\n';
                if (r == 0) lib.call<int32_t>("CloseDLL");
            }
        } catch (const std::exception& e) {
            out << "-1\n" << e.what() << '\n';
        }
        const std::string text = out.str();
        _exit(write(results[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    close(results[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(results[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(results[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::vector<Outcome> outcomes;
    std::istringstream lines(text);
    for (std::string result, message; std::getline(lines, result) && std::getline(lines, message);)
        outcomes.push_back(Outcome{std::atoi(result.c_str()), message});
    return outcomes;
}

TEST(DeviceErrors, EachReasonSaysTheDeviceAndWhyToAHostThatIsNotRoot) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to make devices of other owners and to drop to nobody";
    PublicCopy library;
    ASSERT_FALSE(library.path().empty());
    char folder[] = "/tmp/norvex-device-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    ASSERT_EQ(chmod(folder, 0777), 0);
    const std::string dataDir = folder;

    Orn::Test::SilentPty rootOnly, ofDialout, exclusive, locked;
    for (const auto* p : {&rootOnly, &ofDialout, &exclusive, &locked}) ASSERT_FALSE(p->path().empty());
    ASSERT_EQ(chown(rootOnly.path().c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(rootOnly.path().c_str(), 0600), 0);
    const group* dialout = getgrnam("dialout");
    ASSERT_NE(dialout, nullptr) << "no group dialout";
    ASSERT_EQ(chown(ofDialout.path().c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(ofDialout.path().c_str(), 0660), 0);
    for (const auto* p : {&exclusive, &locked}) ASSERT_EQ(chmod(p->path().c_str(), 0666), 0);
    ExclusiveHolder holder(exclusive.path());
    ASSERT_TRUE(holder.held());
    // A lock the way the library takes it, by a process of another user (this one).
    const int lockedFd = open(locked.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(lockedFd, 0);
    ASSERT_EQ(flock(lockedFd, LOCK_EX | LOCK_NB), 0);

    // A missing device as long as a path goes: the text holds it whole.
    std::string longPath = dataDir + "/missing";
    while (longPath.size() < 4000) longPath += "/" + std::string(200, 'd');

    const std::string missing = dataDir + "/ttyUSB9";
    const struct {
        std::string device;
        int32_t result;
        std::string text;
    } cases[] = {
        {missing, 61442, "Порт не найден: " + missing + ": missing: no such device"},
        {rootOnly.path(), 61442,
         "Порт не найден: " + rootOnly.path() +
             ": not-permitted: owner root, group root, mode 0600; user nobody may not read and write it"},
        {ofDialout.path(), 61442,
         "Порт не найден: " + ofDialout.path() +
             ": not-permitted: owner root, group dialout, mode 0660; join its group dialout (adduser nobody "
             "dialout), then log in again"},
        {"/dev/null", 61442, "Порт не найден: /dev/null: not-a-terminal: not a serial device"},
        {exclusive.path(), 61445,
         "Порт занят: " + exclusive.path() + ": in-use: held by process " + std::to_string(holder.pid())},
        {locked.path(), 61445, "Порт занят: " + locked.path() + ": in-use: held by process " + std::to_string(getpid())},
        {longPath, 61442, "Порт не найден: " + longPath + ": missing: no such device"},
    };
    std::vector<std::string> devices;
    for (const auto& c : cases) devices.push_back(c.device);
    const std::vector<Outcome> outcomes = openAsNobody(library, dataDir, devices);
    close(lockedFd);
    ASSERT_EQ(outcomes.size(), devices.size());
    for (size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(cases[i].device.substr(0, 60));
        EXPECT_EQ(outcomes[i].result, cases[i].result);
        EXPECT_EQ(outcomes[i].text, cases[i].text);
    }

    // The log says the same, at level 2.
    std::ifstream file(dataDir + "/norvex_log.txt");
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (const auto& c : cases) EXPECT_NE(log.find("serial: " + c.text + "\r\n"), std::string::npos) << c.text;
    std::filesystem::remove_all(dataDir);
}

} // namespace
