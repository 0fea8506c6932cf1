// norvex: the command line of the library's exports, of norvex detect, serve and store. This
// file reads the options before the command and hands the command to its part.
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <stdexcept>

#include "tools/Command.h"
#include "tools/detect/Detect.h"
#include "tools/detect/Devices.h"
#include "tools/detect/Probe.h"
#include "tools/serve/Worker.h"
#include "tools/store/Store.h"

namespace Orn::Tools {

// The data directory: --data-dir, else NORVEX_DATA_DIR, else the current directory.
std::string dataDirectory(const Options& opt) {
    if (!opt.dataDir.empty()) return opt.dataDir;
    const char* set = std::getenv("NORVEX_DATA_DIR");
    if (set && *set) return set;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) throw std::runtime_error(std::string("no current directory: ") + std::strerror(errno));
    return cwd;
}

// Points the library at the device (of an emulator started for the run, if asked) and at the
// data directory, through its environment; the data directory.
std::string prepareEnvironment(Options& opt, std::optional<Orn::Host::Emulator>& emu) {
    if (opt.emulator) {
        emu.emplace(opt.emulatorProgram);
        opt.device = emu->path();
    }
    if (!opt.device.empty()) {
        const int port = Orn::Host::aimAtDevice(opt.device);
        if (!opt.portGiven) opt.port = std::to_string(port);
    }
    if (!opt.logLevel.empty()) Orn::Host::setEnvironment("QLM9_LOG_LVL", opt.logLevel);
    // The journal and the log go where the user is, not beside this program (which may sit in
    // a system directory nobody may write).
    const std::string dataDir = dataDirectory(opt);
    Orn::Host::setEnvironment("NORVEX_DATA_DIR", dataDir);
    return dataDir;
}

namespace {

void usage(std::ostream& out) {
    out << "usage: norvex [OPTION...] COMMAND\n"
           "\n"
           "Commands:\n"
           "  call EXPORT [ARG...]  call one export; prints its result, the result table's text\n"
           "                        (GetErrorMessageNo), the device's text (GetErrorMessage), the\n"
           "                        buffers it filled and the answer fields (GetFldsCount, GetFldStr)\n"
           "  status                GetStatus and its answer fields\n"
           "  run FILE              one call a line (EXPORT ARG...), '#' starts a comment; '-' reads\n"
           "                        standard input; stops at the first call that fails\n"
           "  exports               the exports with their arguments (as below)\n"
           "  detect [DEVICE...] [--json]\n"
           "                        the registers on the serial devices (default: the machine's\n"
           "                        " << Detect::kListedDevices << ", or --device): each of the register's\n"
           "                        speeds, the status query only; nothing is opened with OpenDLL\n"
           "  serve [SERVE OPTION...]\n"
           "                        the HTTP service for web point-of-sale programs on\n"
           "                        127.0.0.1 (see norvex serve --help)\n"
           "  store migrate|check URL [STORE OPTION...]\n"
           "                        the chain's store in its PostgreSQL: its schema made or\n"
           "                        upgraded, its documents reconciled (see norvex store --help)\n"
           "\n"
           "Options:\n"
           "  --device PATH         " << Detect::kDeviceOption << "\n"
           "  --port N              the port handed to OpenDLL as \"COM<N>\" (default 1)\n"
           "  --admin NAME          the administrator's name for OpenDLL (default Admin)\n"
           "  --password TEXT       the access password for OpenDLL (default 0)\n"
           "  --log-level N         the library's log level 0..4 (sets QLM9_LOG_LVL); the log is\n"
           "                        norvex_log.txt in the data directory, named at the end\n"
           "  --data-dir DIR        where the library keeps its journal and log (sets\n"
           "                        NORVEX_DATA_DIR; default: that variable, else the current\n"
           "                        directory)\n"
           "  --keep-going          run: go on after a failed call\n"
           "  --emulator            start norvex-emu for the run and use its device\n"
           "  --library PATH        the library to load (default the one built with this program)\n"
           "  --no-open             call no OpenDLL implicitly\n"
           "  --version             the version of this program\n"
           "  -h, --help            this text\n"
           "\n"
           "Opening: before the command (for run: before the first line) the library is opened\n"
           "with OpenDLL(admin, password, \"COM<port>\", 0) and closed with CloseDLL at the end,\n"
           "unless --no-open is given or the command (the first line) is OpenDLL, OpenDLLPlus or\n"
           "OpenTCPDLL itself. A failed implicit OpenDLL ends the run with exit code 1.\n"
           "OpenDLL cancels a receipt left open in the register, so a receipt cannot be rung\n"
           "with separate `norvex call`s: ring it with one `norvex run`.\n"
           "\n"
           "Arguments (name:kind, as norvex.h names them): text in UTF-8 (converted to code page\n"
           "1251; quote it in the shell, and with \"...\" in run files), numbers in decimal or 0x\n"
           "hex within their kind's range. [buffer] arguments are not given: the command\n"
           "allocates them and prints what the export wrote.\n"
           "Exit code: 0 when every call returned 0 (or data), 1 when one failed (run stops\n"
           "there unless --keep-going), 2 for a usage error.\n"
           "\n"
           "Exports:\n";
    printExports(out, "  ");
}

// The options before the command, read into opt; --help and --version end the reading.
Orn::Cli::CommandLine globalOptions(Options& opt, bool& version) {
    Orn::Cli::CommandLine options(Orn::Cli::CommandLine::Words::CommandFollows);
    options.final("-h, --help", [] { usage(std::cout); })
        .final("--version", [&version] { version = true; })
        .value("--data-dir", into(opt.dataDir))
        .flag("--keep-going", [&opt] { opt.keepGoing = true; })
        .value("--device", into(opt.device))
        .value("--port", [&opt](const std::string& v) {
            opt.port = std::to_string(number<int32_t>(v, "--port"));
            opt.portGiven = true;
        })
        .value("--admin", into(opt.admin))
        .value("--password", into(opt.password))
        .value("--log-level", [&opt](const std::string& v) { opt.logLevel = std::to_string(number<uint8_t>(v, "--log-level")); })
        .value("--library", into(opt.library))
        .flag("--emulator", [&opt] { opt.emulator = true; })
        .flag("--no-open", [&opt] { opt.open = false; });
    return options;
}

// Reads the options into opt and the command with its words into rest; an exit code when the
// program is done already (--help, --version).
std::optional<int> readOptions(int argc, char** argv, Options& opt, std::vector<std::string>& rest) {
    bool version = false;
    const Orn::Cli::CommandLine::Result r = globalOptions(opt, version).read(argc, argv);
    if (version) std::cout << "norvex " NORVEX_VERSION_TEXT "\n";
    if (r.ended) return 0;
    rest = r.words;
    return std::nullopt;
}

int run(int argc, char** argv) {
    Options opt;
    std::vector<std::string> rest;
    if (const std::optional<int> done = readOptions(argc, argv, opt, rest)) return *done;
    if (rest.empty()) throw UsageError("no command (see norvex --help)");
    if (rest[0] == "serve") return serveCommand(opt, rest);
    if (rest[0] == "store") return Store::command(std::vector<std::string>(rest.begin() + 1, rest.end()));
    if (rest[0] == "detect") {
        std::optional<Orn::Host::Emulator> emu;
        prepareEnvironment(opt, emu);
        Detect::setLibrary(opt.library);
        return Detect::command(std::vector<std::string>(rest.begin() + 1, rest.end()), opt.device, opt.password);
    }
    if (rest[0] == "exports") {
        printExports(std::cout, "");
        return 0;
    }
    return callCommand(opt, rest);
}

} // namespace
} // namespace Orn::Tools

int main(int argc, char** argv) {
    // norvex serve runs each register in a worker: this program again, on the socket it was given.
    if (argc == 2 && std::strcmp(argv[1], Orn::Tools::Serve::kWorkerArgument) == 0)
        return Orn::Tools::Serve::workerMain();
    // norvex detect looks at each device in a process of its own: this program again.
    if (argc >= 2 && std::strcmp(argv[1], Orn::Tools::Detect::kProbeArgument) == 0)
        return Orn::Tools::Detect::probeMain(argc, argv);
    try {
        return Orn::Tools::run(argc, argv);
    } catch (const Orn::Cli::UsageError& e) {
        Orn::Tools::complain(e.what());
        return Orn::Cli::kUsageExit;
    } catch (const std::exception& e) {
        Orn::Tools::complain(e.what());
        return 1;
    }
}
