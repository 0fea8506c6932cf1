// norvex-bench-link: what the host pays for the link. The built library (loaded as a host loads
// it) and a minimal raw-link client that sends the same commands run against norvex-emu, one
// case after the other in one run, and the figures are printed side by side.
//
// Every case runs in a worker process of this same program, so that getrusage, strace and
// callgrind see the host alone: the emulator is a process of its own.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "core/LinkBytes.h"
#include "host/NorvexHost.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace Orn::Link;

constexpr int kPacedBaud = 115200;
constexpr int kBitsPerByte = 10;   // start bit, 8 data bits, stop bit

// ---------------------------------------------------------------- worker side

// The raw-link client: the exchange with nothing else around it. Reads take everything waiting
// and wait only when nothing is buffered; that is the floor the library is held against.
class RawLink {
public:
    explicit RawLink(const char* path) {
        fd_ = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return;
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        // The paced emulator answers only at its speed, which is also the library's default.
        static_assert(kPacedBaud == 115200, "the line's speed code follows kPacedBaud");
        cfsetspeed(&t, B115200);
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        tcsetattr(fd_, TCSANOW, &t);
        tcflush(fd_, TCIOFLUSH);
    }
    ~RawLink() { if (fd_ >= 0) ::close(fd_); }
    bool ok() const { return fd_ >= 0; }
    long bytes() const { return bytes_; }

    // One command; false when the register does not go along. Not inlined: callgrind counts it.
    __attribute__((noinline)) bool exchange(const Bytes& command) {
        put({ENQ});
        if (get(500) != ACK) return false;
        // Access password 0000, as the library is opened with.
        Bytes block{STX};
        uint8_t check = 0;
        auto add = [&](uint8_t b) {
            if (b == ETX || b == DLE) { block.push_back(DLE); check ^= DLE; }
            block.push_back(b);
            check ^= b;
        };
        add(0x00);
        add(0x00);
        for (uint8_t b : command) add(b);
        block.push_back(ETX);
        block.push_back(static_cast<uint8_t>(check ^ ETX));
        put(block);
        if (get(500) != ACK) return false;
        put({EOT});
        if (command[0] == 0x47) return true;   // the register sends nothing back
        if (get(10000) != ENQ) return false;
        put({ACK});
        if (get(2000) != STX) return false;
        uint8_t sum = 0;
        for (bool escaped = false;;) {
            int b = get(500);
            if (b < 0) return false;
            sum ^= static_cast<uint8_t>(b);
            if (!escaped && b == ETX) break;
            escaped = !escaped && b == DLE;
        }
        if (get(500) != sum) return false;
        put({ACK});
        return get(500) == EOT;
    }

private:
    int get(int ms) {
        if (head_ == tail_) {
            head_ = tail_ = 0;
            for (;;) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, ms) <= 0) return -1;
                ssize_t n = ::read(fd_, buf_, sizeof buf_);
                if (n > 0) { tail_ = static_cast<size_t>(n); bytes_ += n; break; }
                if (n == 0 || (errno != EINTR && errno != EAGAIN)) return -1;
            }
        }
        return buf_[head_++];
    }
    void put(const Bytes& b) {
        size_t off = 0;
        while (off < b.size()) {
            ssize_t n = ::write(fd_, b.data() + off, b.size() - off);
            if (n > 0) { off += static_cast<size_t>(n); continue; }
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 500) <= 0) return;
        }
        bytes_ += static_cast<long>(b.size());
    }

    int fd_ = -1;
    uint8_t buf_[4096];
    size_t head_ = 0, tail_ = 0;
    long bytes_ = 0;
};

struct Work {
    int (*step)(void* state);   // one round; 0 when it went through
    void* state;
    long rounds;
    long failures = 0;
};

// The measured loop, a function of its own so that callgrind can collect exactly it.
extern "C" __attribute__((noinline)) void norvex_bench_loop(Work* w) {
    for (long i = 0; i < w->rounds; ++i)
        if (w->step(w->state) != 0) ++w->failures;
}

double cpuMicros() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto us = [](const timeval& t) { return double(t.tv_sec) * 1e6 + double(t.tv_usec); };
    return us(u.ru_utime) + us(u.ru_stime);
}

// Runs the loop and prints "rounds failures bytes wall_us cpu_us".
int measure(Work& w, const RawLink* raw) {
    const double cpu0 = cpuMicros();
    const auto t0 = Clock::now();
    norvex_bench_loop(&w);
    const double wall = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    const double cpu = cpuMicros() - cpu0;
    std::printf("%ld %ld %ld %.0f %.0f\n", w.rounds, w.failures, raw ? raw->bytes() : 0L, wall, cpu);
    return w.failures == 0 ? 0 : 1;
}

struct LibraryHost {
    explicit LibraryHost(const char* path) : lib(path) {}
    Orn::Host::Library lib;
    int status() { return lib.call<int32_t>("GetStatus"); }
    int sale() {
        int r = lib.call<int32_t>("StartReceipt", int32_t{0}, int32_t{0}, int32_t{0}, int32_t{0}, int32_t{0});
        r |= lib.call<int32_t>("ItemReceipt", "Bread", int32_t{0}, int32_t{0}, int32_t{0}, int32_t{4550},
                               int32_t{2000}, int32_t{0});
        r |= lib.call<int32_t>("TenderReceipt", int32_t{0}, int32_t{10000}, int32_t{0});
        r |= lib.call<int32_t>("CloseReceipt");
        return r;
    }
};

std::string logPath() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
    return dir.substr(0, dir.rfind('/') + 1) + "norvex_log.txt";
}

void mark(const char* what) {
    std::ofstream(logPath(), std::ios::app) << "BENCH " << what << "\r\n";
}

std::vector<Bytes> readCommands(const std::string& file) {
    std::vector<Bytes> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        Bytes b;
        std::istringstream hex(line);
        for (unsigned v; hex >> std::hex >> v;) b.push_back(static_cast<uint8_t>(v));
        if (!b.empty()) out.push_back(b);
    }
    return out;
}

// Worker modes: lib-status, lib-sale LIB N; raw CMDFILE N; probe LIB.
int worker(int argc, char** argv) {
    const std::string mode = argv[0];
    const char* tty = std::getenv("NORVEX_TTY");
    if (!tty) return 2;
    if (mode == "raw" && argc >= 3) {
        struct Replay { RawLink link; std::vector<Bytes> commands; };
        Replay r{RawLink(tty), readCommands(argv[1])};
        if (!r.link.ok() || r.commands.empty()) return 2;
        Work w{[](void* s) {
                   auto* p = static_cast<Replay*>(s);
                   for (const Bytes& c : p->commands)
                       if (!p->link.exchange(c)) return 1;
                   return 0;
               },
               &r, std::atol(argv[2])};
        return measure(w, &r.link);
    }
    if (argc < 2) return 2;
    LibraryHost host(argv[1]);
    if (host.lib.call<int32_t>("OpenDLL", "Admin", "0", "COM1", int32_t{0}) != 0) return 3;
    int rc = 0;
    if (mode == "probe") {
        mark("status");
        rc |= host.status();
        mark("sale");
        rc |= host.sale();
        mark("end");
    } else if (mode == "lib-status" || mode == "lib-sale") {
        Work w{mode == "lib-status" ? +[](void* s) { return static_cast<LibraryHost*>(s)->status(); }
                                    : +[](void* s) { return static_cast<LibraryHost*>(s)->sale(); },
               &host, argc >= 3 ? std::atol(argv[2]) : 0};
        rc = measure(w, nullptr);
    } else {
        rc = 2;
    }
    host.lib.call<int32_t>("CloseDLL");
    return rc;
}

// ---------------------------------------------------------------- driver side

std::string self;

bool onPath(const char* tool) {
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Runs argv (looked up in PATH) with extra environment; its standard output.
std::string run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int* status) {
    Orn::Host::ProcessOptions options;
    options.environment.assign(env.begin(), env.end());
    options.searchPath = true;
    Orn::Host::Process child(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), options);
    std::string text = child.rest();
    const int code = child.wait();
    *status = code < 0 ? 128 : code;
    return text;
}

struct Result {
    bool ok = false;
    double rounds = 0, bytes = 0, wallUs = 0, cpuUs = 0;
    double calls = 0;   // system calls (strace) or instructions (callgrind) of the whole worker
};

// One case: a fresh emulator, the worker under an optional tool.
// tool: "", "strace" or "callgrind"; callgrind collects inside `collect` (a function name pattern).
Result runCase(const std::vector<std::string>& workerArgs, const std::vector<std::string>& emuArgs,
               const std::string& tool, const std::string& logLevel,
               const std::string& collect = "norvex_bench_loop", bool figures = true) {
    Result r;
    Orn::Host::Emulator emu(NORVEX_EMU_PATH, emuArgs);
    const std::string out = "/tmp/norvex-bench-tool." + std::to_string(getpid());
    std::vector<std::string> argv;
    if (tool == "strace") argv = {"strace", "-c", "-f", "-o", out};
    if (tool == "callgrind")
        argv = {"valgrind", "-q", "--log-file=/dev/null", "--tool=callgrind", "--callgrind-out-file=" + out,
                "--toggle-collect=" + collect};
    argv.push_back(self);
    argv.push_back("--worker");
    argv.insert(argv.end(), workerArgs.begin(), workerArgs.end());
    int status = 0;
    std::string text = run(argv, {{"NORVEX_TTY", emu.path()}, {"QLM9_LOG_LVL", logLevel}}, &status);
    std::istringstream in(text);
    double failures = 0;
    r.ok = status == 0 && (!figures || static_cast<bool>(in >> r.rounds >> failures >> r.bytes >> r.wallUs >> r.cpuUs));
    if (!r.ok) std::fprintf(stderr, "case %s failed (status %d): %s\n", workerArgs[0].c_str(), status, text.c_str());
    if (!tool.empty()) {
        std::ifstream f(out);
        for (std::string line; std::getline(f, line);) {
            std::istringstream ls(line);
            std::vector<std::string> w;
            for (std::string t; ls >> t;) w.push_back(t);
            if (tool == "strace" && !w.empty() && w.back() == "total" && w.size() >= 5) r.calls = std::atof(w[3].c_str());
            if (tool == "callgrind" && w.size() >= 2 && (w[0] == "summary:" || w[0] == "totals:")) r.calls = std::atof(w[1].c_str());
        }
        std::remove(out.c_str());
    }
    return r;
}

// The commands of one status query and one sale, as the library sends them (its level-3 log).
bool probe(const std::string& lib, std::vector<Bytes>& status, std::vector<Bytes>& sale) {
    std::remove(logPath().c_str());
    runCase({"probe", lib}, {}, "", "3", "", false);
    std::ifstream in(logPath());
    std::vector<Bytes>* into = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("BENCH status", 0) == 0) into = &status;
        else if (line.rfind("BENCH sale", 0) == 0) into = &sale;
        else if (line.rfind("BENCH end", 0) == 0) into = nullptr;
        size_t at = line.find("] send ");
        if (!into || at == std::string::npos) continue;
        std::istringstream hex(line.substr(at + 7, line.find('(') - at - 7));
        Bytes b;
        for (unsigned v; hex >> std::hex >> v;) b.push_back(static_cast<uint8_t>(v));
        into->push_back(b);
    }
    std::remove(logPath().c_str());
    return !status.empty() && !sale.empty();
}

std::string writeCommands(const std::vector<Bytes>& commands, const char* name) {
    const std::string file = "/tmp/norvex-bench-" + std::string(name) + "." + std::to_string(getpid());
    std::ofstream out(file);
    for (const Bytes& c : commands) {
        for (uint8_t b : c) out << std::hex << unsigned(b) << ' ';
        out << '\n';
    }
    return file;
}

struct Column {
    std::string label;
    std::vector<std::string> status, sale;   // worker arguments before the count
    bool library;
    const char* exchange;                    // the function that is one exchange, for callgrind
};

void row(const char* name, const std::vector<std::string>& cells) {
    std::printf("%-34s", name);
    for (const auto& c : cells) std::printf(" %14s", c.c_str());
    std::printf("\n");
}

std::string num(double v, int decimals = 0) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

// What the command line asks for.
struct Options {
    std::vector<std::pair<std::string, std::string>> libs;   // label, path
    long exchanges = 2000, sales = 30, pacedSales = 5, cgExchanges = 300;
    int repeat = 3;
};

void usage(FILE* to, const char* program) {
    std::fprintf(to,
                 "usage: %s [--lib [LABEL=]PATH]... [--exchanges N] [--sales N] [--paced-sales N]"
                 " [--callgrind-exchanges N] [--repeat N]\n", program);
}

// Reads the command line into o; an exit code when the program is done (help, a usage error),
// else -1.
int readOptions(int argc, char** argv, Options& o) {
    auto count = [](long& to) { return [&to](const std::string& v) { to = std::atol(v.c_str()); }; };
    Orn::Cli::CommandLine cl;
    cl.value("--lib", [&o](const std::string& v) {
          const size_t eq = v.find('=');
          o.libs.emplace_back(eq == std::string::npos ? "library" : v.substr(0, eq),
                              eq == std::string::npos ? v : v.substr(eq + 1));
      })
        .value("--exchanges", count(o.exchanges))
        .value("--sales", count(o.sales))
        .value("--paced-sales", count(o.pacedSales))
        .value("--callgrind-exchanges", count(o.cgExchanges))
        .value("--repeat", [&o](const std::string& v) { o.repeat = std::max(1, std::atoi(v.c_str())); })
        .final("-h, --help", [] {});
    try {
        if (cl.read(argc, argv).ended) {
            usage(stdout, argv[0]);
            return 0;
        }
    } catch (const Orn::Cli::UsageError& e) {
        Orn::Cli::complain(argv[0], e.what());
        usage(stderr, argv[0]);
        return Orn::Cli::kUsageExit;
    }
    if (o.libs.empty()) o.libs.emplace_back("library", NORVEX_LIBRARY_PATH);
    return -1;
}

std::vector<std::string> withCount(std::vector<std::string> args, long n) {
    args.push_back(std::to_string(n));
    return args;
}

// A sale at a log level; the log file is removed after each run.
Result atLogLevel(const Column& c, const char* lvl, const std::string& tool, long n) {
    Result r = runCase(withCount(c.sale, n), {}, tool, lvl);
    std::remove(logPath().c_str());
    return r;
}

struct Timed { Result exchange, sale, paced, level0, level4; };

// Keeps the best of the repeated runs of a timed case.
void keepBest(Result& best, const Result& r, bool first) {
    if (first) { best = r; return; }
    best.ok = best.ok && r.ok;
    best.wallUs = std::min(best.wallUs, r.wallUs);
    best.cpuUs = std::min(best.cpuUs, r.cpuUs);
}

// Timed cases run `repeat` times, the columns taking turns, and keep each column's best: the
// machine may be shared, and interference only ever makes a run slower. Counted cases
// (system calls, instructions) run once, elsewhere.
std::vector<Timed> runTimedCases(const std::vector<Column>& cols, const Options& o) {
    const std::vector<std::string> paced{"--baud", std::to_string(kPacedBaud)};
    std::vector<Timed> timed(cols.size());
    for (int rep = 0; rep < o.repeat; ++rep) {
        for (size_t i = 0; i < cols.size(); ++i) {
            const Column& c = cols[i];
            Timed& t = timed[i];
            keepBest(t.exchange, runCase(withCount(c.status, o.exchanges), {}, "", ""), rep == 0);
            keepBest(t.sale, runCase(withCount(c.sale, o.sales), {}, "", ""), rep == 0);
            keepBest(t.paced, runCase(withCount(c.sale, o.pacedSales), paced, "", ""), rep == 0);
            if (c.library) {
                keepBest(t.level0, atLogLevel(c, "0", "", o.sales), rep == 0);
                keepBest(t.level4, atLogLevel(c, "4", "", o.sales), rep == 0);
            }
        }
    }
    return timed;
}

// The figures, a cell for each column in each row.
struct Table {
    std::vector<std::string> head, eps, cpu, sys, ins, link, sale, saleCpu, pacedMs, wire, vsWire, vsFloor, log4cpu,
        log4wall, log4sys, log4ins;
};

// Whether this machine has what the counts are taken with.
struct Tools {
    bool strace, callgrind;
};

// The figures of the timed runs; floor is the raw client's paced sale.
void addTimedFigures(Table& t, const Column& c, const Timed& r, double perStatus, const Result& floor) {
    const double wireUs = floor.ok ? floor.bytes / floor.rounds * kBitsPerByte * 1e6 / kPacedBaud : 0;
    const double floorUs = floor.ok ? floor.wallUs / floor.rounds : 0;
    t.head.push_back(c.label);
    const double n = r.exchange.rounds * perStatus;
    t.eps.push_back(r.exchange.ok ? num(n / (r.exchange.wallUs / 1e6)) : "failed");
    t.cpu.push_back(r.exchange.ok ? num(r.exchange.cpuUs / n, 1) : "failed");
    t.sale.push_back(r.sale.ok ? num(r.sale.wallUs / r.sale.rounds / 1000, 2) : "failed");
    t.saleCpu.push_back(r.sale.ok ? num(r.sale.cpuUs / r.sale.rounds, 0) : "failed");
    const double pacedUs = r.paced.ok ? r.paced.wallUs / r.paced.rounds : 0;
    t.pacedMs.push_back(r.paced.ok ? num(pacedUs / 1000, 2) : "failed");
    t.wire.push_back(wireUs > 0 ? num(wireUs / 1000, 2) + " (" + num(floor.bytes / floor.rounds) + " B)" : "-");
    t.vsWire.push_back(pacedUs > 0 && wireUs > 0 ? num(pacedUs / wireUs, 3) : "-");
    t.vsFloor.push_back(pacedUs > 0 && floorUs > 0 ? num(pacedUs / floorUs, 3) : "-");
}

// System calls and instructions per exchange, from runs under strace and callgrind.
void addCountedFigures(Table& t, const Column& c, const Options& o, double perStatus, const Tools& tools) {
    if (tools.strace) {
        // strace counts the whole worker: the difference to a run without queries is theirs.
        Result full = runCase(withCount(c.status, o.exchanges), {}, "strace", "");
        Result none = runCase(withCount(c.status, 0), {}, "strace", "");
        t.sys.push_back(full.ok && none.ok ? num((full.calls - none.calls) / (full.rounds * perStatus), 1) : "failed");
    } else {
        t.sys.push_back("no strace");
    }
    if (tools.callgrind) {
        Result cg = runCase(withCount(c.status, o.cgExchanges), {}, "callgrind", "");
        t.ins.push_back(cg.ok ? num(cg.calls / (cg.rounds * perStatus)) : "failed");
        Result one = runCase(withCount(c.status, o.cgExchanges), {}, "callgrind", "", c.exchange);
        t.link.push_back(one.ok ? num(one.calls / (one.rounds * perStatus)) : "failed");
    } else {
        t.ins.push_back("no valgrind");
        t.link.push_back("no valgrind");
    }
}

// Log level 4 against 0 for a library's sale: CPU and wall time of the timed runs, system
// calls and instructions of runs of their own.
void addLogLevelFigures(Table& t, const Column& c, const Timed& r, const Options& o, const Tools& tools) {
    if (!c.library) {
        for (auto* v : {&t.log4cpu, &t.log4wall, &t.log4sys, &t.log4ins}) v->push_back("-");
        return;
    }
    auto ratio = [](const Result& a, const Result& b, double Result::*f) {
        return a.ok && b.ok && b.*f > 0 ? num((a.*f / a.rounds) / (b.*f / b.rounds), 2) : std::string("failed");
    };
    t.log4cpu.push_back(ratio(r.level4, r.level0, &Result::cpuUs));
    t.log4wall.push_back(ratio(r.level4, r.level0, &Result::wallUs));
    if (tools.strace) {
        auto perSale = [&](const char* lvl) {
            Result full = atLogLevel(c, lvl, "strace", o.pacedSales), none = atLogLevel(c, lvl, "strace", 0);
            return full.ok && none.ok ? (full.calls - none.calls) / double(o.pacedSales) : 0.0;
        };
        const double s4 = perSale("4"), s0 = perSale("0");
        t.log4sys.push_back(s4 > 0 && s0 > 0 ? num(s4 / s0, 2) : "failed");
    } else {
        t.log4sys.push_back("no strace");
    }
    if (tools.callgrind)
        t.log4ins.push_back(
            ratio(atLogLevel(c, "4", "callgrind", 2), atLogLevel(c, "0", "callgrind", 2), &Result::calls));
    else t.log4ins.push_back("no valgrind");
}

void printTable(const Table& t) {
    row("", t.head);
    row("status exchanges per second", t.eps);
    row("CPU us per exchange", t.cpu);
    row("system calls per exchange", t.sys);
    row("instructions per exchange", t.ins);
    row("  of them in the exchange itself", t.link);
    row("sale, unpaced: ms", t.sale);
    row("sale, unpaced: CPU us", t.saleCpu);
    row("sale at 115200: ms", t.pacedMs);
    row("  wire time of its bytes: ms", t.wire);
    row("  sale / wire time", t.vsWire);
    row("  sale / raw floor", t.vsFloor);
    row("sale, log level 4 / 0: CPU", t.log4cpu);
    row("sale, log level 4 / 0: wall", t.log4wall);
    row("sale, log level 4 / 0: system calls", t.log4sys);
    row("sale, log level 4 / 0: instructions", t.log4ins);
}

} // namespace

int main(int argc, char** argv) {
    self = argv[0];
    if (argc >= 3 && std::strcmp(argv[1], "--worker") == 0) return worker(argc - 2, argv + 2);
    Options o;
    if (const int done = readOptions(argc, argv, o); done >= 0) return done;

    std::vector<Bytes> statusCmds, saleCmds;
    if (!probe(o.libs[0].second, statusCmds, saleCmds)) {
        std::fprintf(stderr, "cannot learn the commands of the library (level-3 log)\n");
        return 1;
    }
    const double perStatus = double(statusCmds.size());
    const std::string statusFile = writeCommands(statusCmds, "status"), saleFile = writeCommands(saleCmds, "sale");
    std::printf("status query: %zu exchange(s); sale: %zu exchanges; emulator pacing for the paced sale: %d baud\n\n",
                statusCmds.size(), saleCmds.size(), kPacedBaud);

    std::vector<Column> cols;
    for (const auto& l : o.libs)
        cols.push_back({l.first, {"lib-status", l.second}, {"lib-sale", l.second}, true, "*ALLProtocol::transact*"});
    cols.push_back({"raw floor", {"raw", statusFile}, {"raw", saleFile}, false, "*RawLink::exchange*"});

    const Tools tools{onPath("strace"), onPath("valgrind")};
    const std::vector<Timed> timed = runTimedCases(cols, o);
    Table table;
    for (size_t i = 0; i < cols.size(); ++i) {
        addTimedFigures(table, cols[i], timed[i], perStatus, timed.back().paced);   // the raw client is last
        addCountedFigures(table, cols[i], o, perStatus, tools);
        addLogLevelFigures(table, cols[i], timed[i], o, tools);
    }
    std::remove(statusFile.c_str());
    std::remove(saleFile.c_str());
    printTable(table);
    return 0;
}
