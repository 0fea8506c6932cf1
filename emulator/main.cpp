// norvex-emu: a register on a pseudo-terminal for point-of-sale development and tests.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/Script.h"
#include "emulator/web/WebConsole.h"

namespace {

std::atomic<bool> g_stop{false};
std::atomic<bool> g_tape{false};

void onSignal(int sig) {
    if (sig == SIGUSR1) g_tape = true;
    else g_stop = true;
}

void usage(FILE* to) {
    std::fprintf(to,
        "usage: norvex-emu [options]\n"
        "  -m, --model N        register model: 53 (default), 47 or 52\n"
        "  -l, --link PATH      symbolic link to the device\n"
        "  -s, --state FILE     load the state at start (if the file exists), save it at exit\n"
        "  -t, --tape FILE      write the paper tape (UTF-8) at exit and on SIGUSR1\n"
        "  -x, --script FILE    run a script of commands before serving\n"
        "  -e, --exec LINE      run one script line before serving (repeatable)\n"
        "      --access-password N  access password of the link (four digits, default 0000)\n"
        "      --report-polls N state polls that end a running report early (default 2)\n"
        "      --report-time MS how long every report prints (default 1500, a Z report 2500)\n"
        "      --delay MS       pause before every answer\n"
        "      --http PORT      serve the web console on 127.0.0.1:PORT (0: a free port)\n"
        "      --baud N         pace the line at N bit/s, 10 bits a byte both ways (default: unpaced)\n"
        "      --version        the version of this program\n"
        "  -h, --help           this text\n");
}

// A whole number 0..max in decimal; false when the text is anything else.
bool wholeNumber(const std::string& v, long max, long& out) {
    char* end = nullptr;
    out = std::strtol(v.c_str(), &end, 10);
    return !v.empty() && std::isdigit(static_cast<unsigned char>(v[0])) && *end == 0 && out <= max;
}

} // namespace

int main(int argc, char** argv) {
    int model = 53;
    std::string link, state, tape, accessPassword;
    std::vector<std::string> scripts, lines;
    int polls = 2, delay = 0, http = -1, baud = 0, reportMs = -1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) { std::fprintf(stderr, "norvex-emu: %s needs a value\n", a.c_str()); std::exit(2); }
            return argv[++i];
        };
        if (a == "-m" || a == "--model") model = std::atoi(value().c_str());
        else if (a == "-l" || a == "--link") link = value();
        else if (a == "-s" || a == "--state") state = value();
        else if (a == "-t" || a == "--tape") tape = value();
        else if (a == "-x" || a == "--script") scripts.push_back(value());
        else if (a == "-e" || a == "--exec") lines.push_back(value());
        else if (a == "--access-password") accessPassword = value();
        else if (a == "--report-polls") polls = std::atoi(value().c_str());
        else if (a == "--delay") delay = std::atoi(value().c_str());
        else if (a == "--http" || a == "--report-time") {
            const bool port = a == "--http";
            long v = 0;
            if (!wholeNumber(value(), port ? 65535 : 3600000, v)) {
                std::fprintf(stderr, port ? "norvex-emu: --http needs a port number 0 to 65535\n"
                                          : "norvex-emu: --report-time needs milliseconds 0 to 3600000\n");
                return 2;
            }
            (port ? http : reportMs) = static_cast<int>(v);
        }
        else if (a == "--baud") baud = std::atoi(value().c_str());
        else if (a == "-h" || a == "--help") { usage(stdout); return 0; }
        else if (a == "--version") { std::printf("norvex-emu " NORVEX_VERSION_TEXT "\n"); return 0; }
        else { std::fprintf(stderr, "norvex-emu: unknown option %s\n", a.c_str()); usage(stderr); return 2; }
    }
    if (model != 53 && model != 47 && model != 52) {
        std::fprintf(stderr, "norvex-emu: model must be 53, 47 or 52\n");
        return 2;
    }

    NorvexEmu::Emulator emu(model);
    std::string err;
    bool ok = emu.withRegister([&](NorvexEmu::Register& reg) {
        if (!state.empty() && access(state.c_str(), F_OK) == 0 && !reg.load(state, &err)) return false;
        if (reg.model() != model) {
            err = "state file holds model " + std::to_string(reg.model());
            return false;
        }
        reg.setReportPolls(polls);
        if (reportMs >= 0) reg.setReportTime(reportMs);
        if (!accessPassword.empty()) {
            long pw = std::strtol(accessPassword.c_str(), nullptr, 10);
            reg.setField(2, 1, 23, NorvexEmu::bcd(pw, 2));
        }
        return true;
    });
    // Before the scripts, so that their fault lines have the last word on the delay.
    emu.setAnswerDelay(delay);
    emu.setLineRate(baud);
    auto run = [&](const std::string& text, const std::string& where) {
        if (NorvexEmu::runScript(emu, text, &err)) return true;
        err = where + ": " + err;
        return false;
    };
    for (const auto& path : scripts) {
        std::ifstream f(path);
        std::stringstream ss;
        if (f) ss << f.rdbuf();
        else if (ok) { err = "cannot read " + path; ok = false; }
        ok = ok && run(ss.str(), path);
    }
    for (const auto& l : lines) ok = ok && run(l, "'" + l + "'");
    if (!ok) {
        std::fprintf(stderr, "norvex-emu: %s\n", err.c_str());
        return 1;
    }

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGUSR1, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    if (!emu.start(&err)) {
        std::fprintf(stderr, "norvex-emu: %s\n", err.c_str());
        return 1;
    }
    if (!link.empty() && !emu.createLink(link, &err)) {
        std::fprintf(stderr, "norvex-emu: %s\n", err.c_str());
        return 1;
    }
    NorvexEmu::WebConsole console(emu);
    if (http >= 0 && !console.start(http, &err)) {
        std::fprintf(stderr, "norvex-emu: %s\n", err.c_str());
        return 1;
    }
    std::printf("%s\n", emu.devicePath().c_str());
    if (http >= 0) std::printf("http://127.0.0.1:%d/\n", console.port());
    std::fflush(stdout);

    auto writeTape = [&]() {
        if (tape.empty()) return;
        std::string e;
        if (!emu.withRegister([&](NorvexEmu::Register& reg) { return reg.writeTape(tape, &e); }))
            std::fprintf(stderr, "norvex-emu: %s\n", e.c_str());
    };
    while (!g_stop) {
        usleep(50 * 1000);
        if (g_tape.exchange(false)) writeTape();
    }
    console.stop();
    emu.stop();
    writeTape();
    if (!state.empty()) {
        std::string e;
        if (!emu.withRegister([&](NorvexEmu::Register& reg) { return reg.save(state, &e); })) {
            std::fprintf(stderr, "norvex-emu: %s\n", e.c_str());
            return 1;
        }
    }
    return 0;
}
