// norvex-emu: a register on a pseudo-terminal for point-of-sale development and tests.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "emulator/Emulator.h"
#include "emulator/Script.h"
#include "emulator/web/WebConsole.h"

namespace {

constexpr const char* kProgram = "norvex-emu";

std::atomic<bool> g_stop{false};
std::atomic<bool> g_tape{false};
std::atomic<bool> g_line{false};   // SIGUSR2: the line unplugged, or plugged back in

void onSignal(int sig) {
    if (sig == SIGUSR1) g_tape = true;
    else if (sig == SIGUSR2) g_line = true;
    else g_stop = true;
}

void usage(FILE* to) {
    std::fprintf(to,
        "usage: norvex-emu [options]\n"
        "  -m, --model N        register model: 53 (default), 47 or 52\n"
        "  -l, --link PATH      symbolic link to the device\n"
        "  -s, --state FILE     load the state at start (if the file exists); kept there as\n"
        "                       each document ends (it outlives a kill) and at exit\n"
        "  -t, --tape FILE      write the paper tape (UTF-8) at exit and on SIGUSR1\n"
        "  -x, --script FILE    run a script of commands before serving\n"
        "  -e, --exec LINE      run one script line before serving (repeatable)\n"
        "      --access-password N  access password of the link (four digits, default 0000)\n"
        "      --report-polls N state polls that end a running report early (default 2)\n"
        "      --report-time MS how long every report prints (default 1500, a Z report 2500)\n"
        "      --delay MS       pause before every answer\n"
        "      --http PORT      serve the web console on 127.0.0.1:PORT (0: a free port)\n"
        "      --baud N         a line at N bit/s: paced, 10 bits a byte both ways, and held at\n"
        "                       that speed (blocks the host sends at another speed go unanswered);\n"
        "                       default: unpaced, any speed\n"
        "      --version        the version of this program\n"
        "SIGUSR1 writes the tape; SIGUSR2 unplugs the line, or plugs it back in on a new device\n"
        "(the --link made again).\n"
        "  -h, --help           this text\n");
}

// What the command line asks for.
struct Options {
    int model = 53;
    std::string link, state, tape, accessPassword;
    std::vector<std::string> scripts, lines;
    int polls = 2, delay = 0, http = -1, baud = 0, reportMs = -1;
};

// A whole number 0..max for an option, or the usage error that says what it takes.
std::function<void(const std::string&)> bounded(int& to, long max, const char* needs) {
    return [&to, max, needs](const std::string& v) {
        long n = 0;
        if (!Orn::Cli::wholeNumber(v, max, n)) throw Orn::Cli::UsageError(needs);
        to = static_cast<int>(n);
    };
}

// The options as the command line gives them, read into o.
Orn::Cli::CommandLine commandLine(Options& o, bool& help, bool& version) {
    auto text = [](std::string& to) { return [&to](const std::string& v) { to = v; }; };
    auto number = [](int& to) { return [&to](const std::string& v) { to = std::atoi(v.c_str()); }; };
    auto more = [](std::vector<std::string>& to) { return [&to](const std::string& v) { to.push_back(v); }; };
    Orn::Cli::CommandLine cl;
    cl.value("-m, --model", number(o.model))
        .value("-l, --link", text(o.link))
        .value("-s, --state", text(o.state))
        .value("-t, --tape", text(o.tape))
        .value("-x, --script", more(o.scripts))
        .value("-e, --exec", more(o.lines))
        .value("--access-password", text(o.accessPassword))
        .value("--report-polls", number(o.polls))
        .value("--delay", number(o.delay))
        .value("--http", bounded(o.http, 65535, "--http needs a port number 0 to 65535"))
        .value("--report-time", bounded(o.reportMs, 3600000, "--report-time needs milliseconds 0 to 3600000"))
        .value("--baud", number(o.baud))
        .final("-h, --help", [&help] { help = true; })
        .final("--version", [&version] { version = true; });
    return cl;
}

// Reads the command line into o; an exit code when the program is done (help, version, a
// usage error), else -1.
int readOptions(int argc, char** argv, Options& o) {
    bool help = false, version = false;
    try {
        commandLine(o, help, version).read(argc, argv);
    } catch (const Orn::Cli::UnknownOption& e) {
        Orn::Cli::complain(kProgram, e.what());
        usage(stderr);
        return Orn::Cli::kUsageExit;
    } catch (const Orn::Cli::UsageError& e) {
        Orn::Cli::complain(kProgram, e.what());
        return Orn::Cli::kUsageExit;
    }
    if (help) { usage(stdout); return 0; }
    if (version) { std::printf("norvex-emu " NORVEX_VERSION_TEXT "\n"); return 0; }
    if (o.model != 53 && o.model != 47 && o.model != 52) {
        Orn::Cli::complain(kProgram, "model must be 53, 47 or 52");
        return Orn::Cli::kUsageExit;
    }
    return -1;
}

// Loads the state file, if there is one, and applies the register's settings.
bool prepareRegister(Orn::Emu::Emulator& emu, const Options& o, std::string& err) {
    return emu.withRegister([&](Orn::Emu::Register& reg) {
        if (!o.state.empty() && access(o.state.c_str(), F_OK) == 0 && !reg.load(o.state, &err)) return false;
        if (reg.model() != o.model) {
            err = "state file holds model " + std::to_string(reg.model());
            return false;
        }
        reg.setReportPolls(o.polls);
        if (o.reportMs >= 0) reg.setReportTime(o.reportMs);
        if (!o.accessPassword.empty()) {
            long pw = std::strtol(o.accessPassword.c_str(), nullptr, 10);
            reg.setField(2, 1, 23, Orn::Emu::bcd(pw, 2));
        }
        return true;
    });
}

// The script files, then the single lines; stops at the first that fails, saying where.
bool runScripts(Orn::Emu::Emulator& emu, const Options& o, std::string& err) {
    auto run = [&](const std::string& text, const std::string& where) {
        if (Orn::Emu::runScript(emu, text, &err)) return true;
        err = where + ": " + err;
        return false;
    };
    for (const auto& path : o.scripts) {
        std::ifstream f(path);
        if (!f) { err = "cannot read " + path; return false; }
        std::stringstream ss;
        ss << f.rdbuf();
        if (!run(ss.str(), path)) return false;
    }
    for (const auto& l : o.lines)
        if (!run(l, "'" + l + "'")) return false;
    return true;
}

void catchSignals() {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGUSR1, &sa, nullptr);
    sigaction(SIGUSR2, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// Opens the device with its link and the web console, and prints where to find them.
bool startServing(Orn::Emu::Emulator& emu, Orn::Emu::WebConsole& console, const Options& o, std::string& err) {
    if (!emu.start(&err)) return false;
    if (!o.link.empty() && !emu.createLink(o.link, &err)) return false;
    if (o.http >= 0 && !console.start(o.http, &err)) return false;
    std::printf("%s\n", emu.devicePath().c_str());
    if (o.http >= 0) std::printf("http://127.0.0.1:%d/\n", console.port());
    std::fflush(stdout);
    return true;
}

void writeTape(Orn::Emu::Emulator& emu, const std::string& tape) {
    if (tape.empty()) return;
    std::string e;
    if (!emu.withRegister([&](Orn::Emu::Register& reg) { return reg.writeTape(tape, &e); }))
        Orn::Cli::complain(kProgram, e);
}

// Serves until SIGINT or SIGTERM, writing the tape on each SIGUSR1 and unplugging or plugging
// the line back in on each SIGUSR2.
void serveUntilStopped(Orn::Emu::Emulator& emu, const Options& o) {
    while (!g_stop) {
        usleep(50 * 1000);
        if (g_tape.exchange(false)) writeTape(emu, o.tape);
        if (g_line.exchange(false)) {
            std::string e;
            if (!(emu.plugged() ? emu.unplug(&e) : emu.plug(&e))) Orn::Cli::complain(kProgram, e);
        }
    }
}

// Stops serving, then writes the tape and saves the state; the exit code.
int shutDown(Orn::Emu::Emulator& emu, Orn::Emu::WebConsole& console, const Options& o) {
    console.stop();
    emu.stop();
    writeTape(emu, o.tape);
    if (o.state.empty()) return 0;
    std::string e;
    if (!emu.withRegister([&](Orn::Emu::Register& reg) { return reg.save(o.state, &e); })) {
        Orn::Cli::complain(kProgram, e);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (const int done = readOptions(argc, argv, o); done >= 0) return done;

    Orn::Emu::Emulator emu(o.model);
    std::string err;
    bool ok = prepareRegister(emu, o, err);
    // Before the scripts, so that their fault lines have the last word on the delay.
    emu.setAnswerDelay(o.delay);
    emu.setLineRate(o.baud);
    if (!emu.holdSpeed(o.baud)) {
        Orn::Cli::complain(kProgram, "--baud " + std::to_string(o.baud) + " is no speed a serial device can be set to");
        return Orn::Cli::kUsageExit;
    }
    ok = ok && runScripts(emu, o, err);
    // As a register keeps its memory: a kill or a power cut loses no document that ended.
    ok = ok && (o.state.empty() || emu.keepState(o.state, &err));
    if (!ok) {
        Orn::Cli::complain(kProgram, err);
        return 1;
    }

    catchSignals();
    Orn::Emu::WebConsole console(emu);
    if (!startServing(emu, console, o, err)) {
        Orn::Cli::complain(kProgram, err);
        return 1;
    }
    serveUntilStopped(emu, o);
    return shutDown(emu, console, o);
}
