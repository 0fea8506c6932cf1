/*
 * Starts a child with fork and exec, with its standard output (and optionally error) on pipes the
 * parent reads through FILE streams, and waits for it or ends it. pid_ stays -1 when no child
 * started, so wait and stop return -1; reap stores the exit code and clears pid_, so later calls
 * return that code again.
 */
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "host/NorvexHost.h"

extern char** environ;

namespace Orn::Host {

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// The pointers point into the strings of words, so words must outlive argv and stay unchanged
// while it is used.
std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> p;
    for (auto& w : words) p.push_back(&w[0]);
    p.push_back(nullptr);
    return p;
}

// This process's environment with the overrides applied.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        const std::string name(*e, eq ? static_cast<size_t>(eq - *e) : std::strlen(*e));
        bool overridden = false;
        for (const auto& o : overrides) overridden = overridden || o.first == name;
        if (!overridden) env.emplace_back(*e);
    }
    for (const auto& o : overrides)
        if (!o.second.empty()) env.push_back(o.first + "=" + o.second);
    return env;
}

} // namespace

Process::Process(const std::string& program, const std::vector<std::string>& args, const ProcessOptions& options) {
    // Everything the child needs is prepared here: after fork it only moves descriptors,
    // drops root and execs.
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> env = environmentWith(options.environment);
    std::vector<char*> argv = pointers(words), envp = pointers(env);
    const bool dropRoot = options.withoutRoot && getuid() == 0;

    int out[2] = {-1, -1}, err[2] = {-1, -1};
    // O_CLOEXEC keeps the pipe ends out of the executed program; dup2 below makes flag-free copies
    // for its stdout and stderr. On failure pid_ stays -1.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    if (options.captureErrors && pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return;
    }
    // Taken before fork so the child can tell whether its parent had already exited before
    // PR_SET_PDEATHSIG took effect.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        if (err[1] >= 0) dup2(err[1], 2);
        // Supplementary groups, then group, then user: once setuid has dropped root the others can
        // no longer be changed.
        if (dropRoot && (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0)) _exit(126);
        // After the change of user, which clears it; a parent gone already is not waited for.
        if (options.endWithParent && (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)) _exit(1);
        if (options.searchPath) execvpe(argv[0], argv.data(), envp.data());
        else execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent closes its write ends so its reads see end of output once the child exits.
    close(out[1]);
    if (err[1] >= 0) close(err[1]);
    if (pid_ < 0) {
        close(out[0]);
        if (err[0] >= 0) close(err[0]);
        return;
    }
    out_ = fdopen(out[0], "r");
    if (!out_) close(out[0]);
    if (err[0] >= 0 && !(err_ = fdopen(err[0], "r"))) close(err[0]);
}

int Process::reap(int status) {
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
}

int Process::wait() {
    if (pid_ <= 0) return status_ == kNotStarted ? -1 : status_;
    int status = 0;
    // Retried when a signal interrupts the wait.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    return reap(status);
}

int Process::stop(bool terminate) {
    if (pid_ <= 0) return status_ == kNotStarted ? -1 : status_;
    if (terminate) kill(pid_, SIGTERM);
    int status = 0;
    // 200 polls at 50 ms each are the 10 seconds allowed before SIGKILL.
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) return reap(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    return reap(status);
}

} // namespace Orn::Host
