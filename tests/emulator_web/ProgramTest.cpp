// norvex-emu --http as a program: it prints the console's address after the device, serves
// for a host that is not root, and refuses a port it cannot have.
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "emulator_web/ConsoleFixture.h"

using console_test::Console;
using console_test::json;

namespace {

constexpr uid_t kNobody = 65534;

// norvex-emu in a child process, without root when the test has it; its stdout and stderr read
// through pipes.
class Program {
public:
    explicit Program(const std::vector<std::string>& args) {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
            if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
                _exit(126);
            std::vector<char*> argv{const_cast<char*>(NORVEX_EMU_PATH)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(NORVEX_EMU_PATH, argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        out_ = fdopen(out[0], "r");
        err_ = fdopen(err[0], "r");
    }
    ~Program() {
        stop();
        if (out_) fclose(out_);
        if (err_) fclose(err_);
    }
    std::string line() {
        char buf[512] = {0};
        if (!out_ || !fgets(buf, sizeof buf, out_)) return "";
        std::string s = buf;
        while (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    std::string errors() {
        std::string s;
        char buf[512];
        while (err_ && fgets(buf, sizeof buf, err_)) s += buf;
        return s;
    }
    // Ends the program (SIGTERM) unless it ended by itself; its exit code, -1 when killed.
    int stop(bool terminate = true) {
        if (pid_ <= 0) return status_;
        if (terminate) kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (waitpid(pid_, &status, WNOHANG) == 0) { kill(pid_, SIGKILL); waitpid(pid_, &status, 0); }
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    FILE* out_ = nullptr;
    FILE* err_ = nullptr;
};

} // namespace

TEST(Program, ServesTheConsoleForAHostThatIsNotRoot) {
    Program emu({"--http", "0", "-e", "sale 3.00"});
    EXPECT_EQ(0u, emu.line().find("/dev/"));
    const std::string url = emu.line();
    ASSERT_EQ(0u, url.find("http://127.0.0.1:")) << url << emu.errors();
    const int port = std::stoi(url.substr(17));
    httplib::Client client("127.0.0.1", port);
    auto r = client.Get("/state");
    ASSERT_TRUE(r);
    EXPECT_EQ(300, json::parse(r->body)["counters"]["sales"]["sum"]);
    r = client.Get("/");
    ASSERT_TRUE(r);
    EXPECT_NE(std::string::npos, r->body.find("<script src=\"/app.js\">"));
    r = client.Get("/app.js");
    ASSERT_TRUE(r);
    EXPECT_EQ("text/javascript; charset=utf-8", r->get_header_value("Content-Type"));
    EXPECT_EQ(0, emu.stop());
}

TEST_F(Console, TheProgramRefusesAPortItCannotHave) {
    Program emu({"--http", std::to_string(console.port())});   // the fixture's console holds it
    EXPECT_EQ(1, emu.stop(false));
    EXPECT_NE(std::string::npos,
              emu.errors().find("cannot listen on 127.0.0.1:" + std::to_string(console.port())));
    for (const char* bad : {"-1", "65536", "80x", ""}) {
        Program p({"--http", bad});
        EXPECT_EQ(2, p.stop(false)) << bad;
    }
}
