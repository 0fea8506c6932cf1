// norvex: calls the library's exports from the command line, one at a time or a file of them,
// against a register or a norvex-emu started for the run. The table of exports, their argument
// types and their result types all come from api/ExportList.h.
#include "host/NorvexHost.h"
#include "norvex.h"
#include "tools/Tool.h"
#include "tools/detect/Detect.h"
#include "tools/serve/Service.h"
#include "tools/serve/Worker.h"
#include "tools/store/Store.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace norvex_tool {
namespace {

// What an export's buffer argument must hold for the longest text handed back (32001 bytes
// and the terminating zero).
constexpr size_t kBufferSize = NORVEX_BUFFER_SIZE;

#define NORVEX_DATA_RESULT(name) #name,
const char* const kDataResults[] = {
#include "api/DataResults.h"
};
#undef NORVEX_DATA_RESULT

// Exports whose int32 result is data rather than a result code.
bool returnsData(const std::string& name) {
    for (const char* d : kDataResults)
        if (name == d) return true;
    return false;
}

// Exports that open the connection themselves: no implicit OpenDLL before them.
bool opens(const std::string& name) {
    return name == "OpenDLL" || name == "OpenDLLPlus" || name == "OpenTCPDLL";
}

using norvex_cli::UsageError;

template <typename T> const char* kindName() {
    if constexpr (std::is_same_v<T, const char*>) return "text";
    else if constexpr (std::is_same_v<T, char*>) return "buffer";
    else if constexpr (std::is_same_v<T, int8_t>) return "int8";
    else if constexpr (std::is_same_v<T, uint8_t>) return "byte";
    else if constexpr (std::is_same_v<T, uint16_t>) return "word";
    else return "int32";
}

// Holds the converted arguments of one call for as long as the call runs.
struct Storage {
    std::vector<std::string> texts;
    std::vector<std::unique_ptr<char[]>> buffers;
    std::vector<char*> filled;   // the buffers, in argument order, to print after the call
};

// A number in the range of T: a value the C type cannot hold would reach the library as another
// number. what names it in the usage error ("argument 2", "--port").
template <typename T> T number(const std::string& text, const std::string& what) {
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    const long long lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    if (text.empty() || *end != '\0' || errno == ERANGE || v < lo || v > hi)
        throw UsageError(what + " \"" + text + "\": expected " + kindName<T>() + " " +
                         std::to_string(lo) + ".." + std::to_string(hi));
    return static_cast<T>(v);
}

template <typename T> T convert(const std::vector<std::string>& args, size_t& next, Storage& store) {
    if constexpr (std::is_same_v<T, char*>) {
        store.buffers.push_back(std::make_unique<char[]>(kBufferSize));
        store.filled.push_back(store.buffers.back().get());
        return store.buffers.back().get();
    } else {
        if (next >= args.size()) throw UsageError("too few arguments");
        const std::string& a = args[next];
        const size_t index = next++;
        if constexpr (std::is_same_v<T, const char*>) {
            store.texts.push_back(norvex_host::toCp1251(a));
            return store.texts.back().c_str();
        } else {
            return number<T>(a, "argument " + std::to_string(index + 1));
        }
    }
}

// What one call gave back, ready to print.
struct Outcome {
    bool isCode = false;   // the result is a result code (else data)
    long long code = 0;
    std::string value;     // the result as text when it is data
    std::vector<std::string> buffers;
};

std::string quoted(const char* cp1251) { return "\"" + norvex_host::fromCp1251(cp1251) + "\""; }

// Each export's parameter names as norvex.h gives them, space-separated.
#define NORVEX_PARAMS(name, names) {#name, names},
const std::pair<const char*, const char*> kParameterNames[] = {
#include "ExportParameters.h"
};
#undef NORVEX_PARAMS

std::vector<std::string> parameterNames(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& [export_, names] : kParameterNames)
        if (name == export_) {
            std::istringstream in(names);
            for (std::string w; in >> w;) out.push_back(w);
        }
    return out;
}

// A parameter for --help: "name:kind", or "[name]" for a buffer the command allocates.
template <typename T> std::string describe(const std::string& name) {
    return std::is_same_v<T, char*> ? "[" + name + "]" : name + ":" + kindName<T>();
}

template <typename F> struct Export;
template <typename R, typename... A> struct Export<R(A...)> {
    static std::string signature(const std::string& name) {
        const std::vector<std::string> names = parameterNames(name);
        std::string s;
        size_t i = 0;
        ((s += std::string(s.empty() ? "" : " ") + describe<A>(i < names.size() ? names[i] : "?"), ++i), ...);
        return s;
    }
    static size_t given() { return (size_t(0) + ... + (std::is_same_v<A, char*> ? 0 : 1)); }

    // The arguments converted for the call; throws UsageError for a wrong count or number.
    static std::tuple<A...> prepare(const std::string& name, const std::vector<std::string>& args, Storage& store) {
        if (args.size() != given())
            throw UsageError(name + " takes " + std::to_string(given()) + " argument(s): " + signature(name));
        store.texts.reserve(args.size());   // the pointers handed out must stay put
        [[maybe_unused]] size_t next = 0;   // read by the conversions, if any
        // Braced initialisation converts the arguments left to right.
        return std::tuple<A...>{convert<A>(args, next, store)...};
    }

    static void check(const std::string& name, const std::vector<std::string>& args) {
        Storage store;
        prepare(name, args, store);
    }

    static Outcome call(void* fn, const std::string& name, const std::vector<std::string>& args) {
        Storage store;
        const std::tuple<A...> values = prepare(name, args, store);
        R r = std::apply(reinterpret_cast<R (*)(A...)>(fn), values);
        Outcome out;
        if constexpr (std::is_same_v<R, int32_t>) {
            out.isCode = !returnsData(name);
            out.code = r;
            out.value = std::to_string(r);
        } else if constexpr (std::is_same_v<R, char*>) {
            out.value = r ? quoted(r) : "null";
        } else {
            std::ostringstream s;
            s << +r;
            out.value = s.str();
        }
        // An export that returns text returns the buffer itself: printed once, as the result.
        if constexpr (!std::is_same_v<R, char*>)
            for (char* b : store.filled) out.buffers.push_back(quoted(b));
        return out;
    }
};

struct Row {
    const char* name;
    int argc;
    std::string (*signature)(const std::string&);
    void (*check)(const std::string&, const std::vector<std::string>&);
    Outcome (*call)(void*, const std::string&, const std::vector<std::string>&);
};

#define NORVEX_EXPORT(result, name, argc, kind, code, params) \
    {#name, argc, &Export<result params>::signature, &Export<result params>::check, \
     &Export<result params>::call},
const Row kExports[] = {
#include "api/ExportList.h"
};
#undef NORVEX_EXPORT

const Row* findExport(const std::string& name) {
    for (const Row& r : kExports)
        if (name == r.name) return &r;
    return nullptr;
}

struct Options {
    std::string library = NORVEX_LIBRARY_PATH;
    std::string emulatorProgram = NORVEX_EMU_PATH;
    std::string device;
    std::string port = "1";
    bool portGiven = false;     // --port before the command: the COM number
    std::string password = "0";
    std::string admin = "Admin";
    std::string logLevel;
    std::string dataDir;
    bool emulator = false;
    bool open = true;
    bool keepGoing = false;
};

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
           "                        ttyS*, ttyUSB*, ttyACM*, or --device): each of the register's\n"
           "                        speeds, the status query only; nothing is opened with OpenDLL\n"
           "  serve [SERVE OPTION...]\n"
           "                        the HTTP service for web point-of-sale programs on\n"
           "                        127.0.0.1 (see norvex serve --help)\n"
           "  store migrate|check URL [STORE OPTION...]\n"
           "                        the chain's store in its PostgreSQL: its schema made or\n"
           "                        upgraded, its documents reconciled (see norvex store --help)\n"
           "\n"
           "Options:\n"
           "  --device PATH         the register's serial device (sets NORVEX_TTY)\n"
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
    for (const Row& r : kExports) out << "  " << r.name << (r.argc ? " " : "") << r.signature(r.name) << "\n";
}

// Splits a run line into words; "..." groups a text with spaces, \" and \\ escape inside it.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= line.size() || line[i] == '#') break;
        std::string w;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') { closed = true; break; }
                if (c == '\\' && i < line.size()) c = line[i++];
                w += c;
            }
            if (!closed) throw UsageError("unterminated quote");
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w += line[i++];
        }
        out.push_back(w);
    }
    return out;
}

class Session {
public:
    Session(const norvex_host::Library& lib, std::ostream& out) : lib_(lib), out_(&out) {}

    // Calls one export and prints what it gave back; true when it returned 0 or data.
    bool call(const std::string& name, const std::vector<std::string>& args) {
        const Row* row = findExport(name);
        if (!row) throw UsageError("no export named " + name + " (see norvex --help)");
        const Outcome o = row->call(lib_.raw(row->name), name, args);
        if (o.isCode) {
            std::string text(kBufferSize, '\0');
            lib_.call<char*, char*, uint16_t>("GetErrorMessageNo", text.data(), static_cast<uint16_t>(o.code));
            *out_ << name << ": " << o.code << " " << quoted(text.c_str()) << "\n";
            lib_.call<char*, char*>("GetErrorMessage", text.data());
            *out_ << "  device: " << quoted(text.c_str()) << "\n";
        } else {
            *out_ << name << ": " << o.value << "\n";
        }
        for (size_t i = 0; i < o.buffers.size(); ++i) *out_ << "  buffer: " << o.buffers[i] << "\n";
        if (o.isCode && opens(name) && o.code == 0) opened_ = true;
        // A device that does not open is said on the standard error too, in the library's words.
        if (o.isCode && opens(name) && (o.code == NORVEX_ERR_PORT_NOT_FOUND || o.code == NORVEX_ERR_PORT_BUSY)) {
            std::string text(kBufferSize, '\0');
            lib_.call<char*, char*>("GetErrorMessage", text.data());
            norvex_tool::complain(norvex_host::fromCp1251(text.c_str()));
        }
        if (name == "CloseDLL" && o.code == 0) opened_ = false;
        if (opened_ && o.isCode) fields();
        return !o.isCode || o.code == 0;
    }

    bool openImplicitly(const Options& opt) {
        // Printed only when it fails: the output shows the calls that were asked for.
        std::ostringstream quiet;
        std::ostream* const out = out_;
        out_ = &quiet;
        const bool ok = call("OpenDLL", {opt.admin, opt.password, "COM" + opt.port, "0"});
        out_ = out;
        if (!ok) {
            *out_ << quiet.str();
            norvex_tool::complain("OpenDLL on COM" + opt.port + " failed, nothing called");
            return false;
        }
        implicit_ = true;
        return true;
    }

    ~Session() {
        if (implicit_ && opened_) lib_.call<int32_t>("CloseDLL");
    }

private:
    void fields() {
        const int32_t n = lib_.call<int32_t>("GetFldsCount");
        if (n <= 0 || n > 255) return;
        std::string text(kBufferSize, '\0');
        *out_ << "  fields:";
        for (int32_t i = 0; i < n; ++i) {
            text[0] = '\0';
            lib_.call<char*, uint8_t, char*>("GetFldStr", static_cast<uint8_t>(i), text.data());
            *out_ << " " << quoted(text.c_str());
        }
        *out_ << "\n";
    }

    const norvex_host::Library& lib_;
    std::ostream* out_;
    bool opened_ = false;
    bool implicit_ = false;
};

// The calls of a command: (line number in the run file or 0, export and arguments).
using Calls = std::vector<std::pair<int, std::vector<std::string>>>;

// The calls of a run file: one for each line that is not empty or a comment.
Calls readRun(std::istream& in) {
    Calls calls;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        try {
            auto w = words(line);
            if (!w.empty()) calls.emplace_back(number, std::move(w));
        } catch (const UsageError& e) {
            throw UsageError("line " + std::to_string(number) + ": " + e.what());
        }
    }
    return calls;
}

// The data directory: --data-dir, else NORVEX_DATA_DIR, else the current directory.
std::string dataDirectory(const Options& opt) {
    if (!opt.dataDir.empty()) return opt.dataDir;
    const char* set = std::getenv("NORVEX_DATA_DIR");
    if (set && *set) return set;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) throw std::runtime_error(std::string("no current directory: ") + std::strerror(errno));
    return cwd;
}

void serveUsage(std::ostream& out) {
    out << "usage: norvex serve [--device PATH | --emulator] [--name NAME]\n"
           "                    [--register NAME=DEVICE[@SPEED]]...\n"
           "                    [--port N] [--data-dir DIR] [--allow-origin ORIGIN]...\n"
           "                    [--metrics-address HOST:PORT]\n"
           "                    [--store URL --shop NAME [--till NAME] [--store-password-file FILE]]\n"
           "\n"
           "Receipts, cash moves and reports as JSON over HTTP on 127.0.0.1, for point-of-sale\n"
           "programs in a browser; each request id is carried out at most once.\n"
           "\n"
           "  --device PATH         the register's serial device, served at the root routes\n"
           "                        (\"\" for none)\n"
           "  --emulator            serve a norvex-emu started for the service's lifetime there\n"
           "  --name NAME           that register's name in GET /registers, its paths\n"
           "                        /registers/NAME/..., the metrics and the status page\n"
           "                        (default: default)\n"
           "  --register NAME=DEVICE[@SPEED]\n"
           "                        a register served at /registers/NAME/..., its line at SPEED\n"
           "                        baud (one of the register's: norvex detect finds it), its\n"
           "                        ledger, journal and log in DIR/NAME; may be repeated\n"
           "  --port N              the service's TCP port (default 8777; 0 takes a free one)\n"
           "  --data-dir DIR        the token (norvex_serve.token, 0600), the ledger of request ids\n"
           "                        (norvex_serve.db) and the library's journal and log of the\n"
           "                        register of the root routes (default: NORVEX_DATA_DIR, else\n"
           "                        the current directory)\n"
           "  --allow-origin ORIGIN a web origin allowed to call the service from a browser, as the\n"
           "                        browser sends it (https://pos.example); may be repeated\n"
           "  --metrics-address HOST:PORT\n"
           "                        also serve GET /metrics, and only it, without the token on\n"
           "                        HOST:PORT (0.0.0.0:9877: every address of the machine), for a\n"
           "                        Prometheus on another machine\n"
           "  --store URL           every document printed also goes to the chain's PostgreSQL: a\n"
           "                        libpq connection string or URI without a password\n"
           "                        (postgresql://till@db.example/chain?sslmode=verify-full); each\n"
           "                        register's ledger keeps it until the database has it\n"
           "  --store-password-file FILE\n"
           "                        the database's password, in a file others may not read (else\n"
           "                        libpq's PGPASSFILE or ~/.pgpass)\n"
           "  --shop NAME           the shop the documents print in (with --store)\n"
           "  --till NAME           this till's name in the store (default: the computer's name)\n"
           "  -h, --help            this text\n"
           "\n"
           "Prints the service's address and the token file's path, then serves until SIGINT or\n"
           "SIGTERM. Every request carries \"Authorization: Bearer TOKEN\". A register's routes: POST\n"
           "/receipts, /cash-in, /cash-out, /x-report, /z-report; GET /status, /receipts/ID, at the\n"
           "root for --device's register and under /registers/NAME for each register. GET\n"
           "/registers lists them, GET /metrics gives Prometheus metrics, GET / is a status page\n"
           "(open it as http://127.0.0.1:PORT/#token=TOKEN). See norvex(1) and the OpenAPI\n"
           "description openapi.json installed with the tools.\n"
           "Amounts and quantities are in full units: 45.5 or \"45.50\", 2 or \"1.5\".\n"
           "Exit code: 1 when it cannot start (the port taken, the device not to be opened...), 2\n"
           "for a usage error.\n";
}

// Sets a text option.
std::function<void(const std::string&)> into(std::string& to) {
    return [&to](const std::string& v) { to = v; };
}

// norvex serve and its own options, which follow the command.
int serveCommand(const Options& opt, const std::vector<std::string>& rest) {
    serve::Options s;
    s.library = opt.library;
    s.emulatorProgram = opt.emulatorProgram;
    s.device = opt.device;
    s.emulator = opt.emulator;
    s.dataDir = dataDirectory(opt);
    norvex_cli::CommandLine options;
    options.value("--port", [&s](const std::string& v) { s.port = number<uint16_t>(v, "--port"); })
        .value("--allow-origin", [&s](const std::string& v) { s.origins.push_back(v); })
        .value("--metrics-address", into(s.metricsAddress))
        .value("--device", into(s.device))
        .value("--name", into(s.name))
        .value("--register", [&s](const std::string& v) { s.registers.push_back(v); })
        .flag("--emulator", [&s] { s.emulator = true; })
        .value("--data-dir", into(s.dataDir))
        .value("--store", into(s.store.target.url))
        .value("--store-password-file", into(s.store.target.passwordFile))
        .value("--shop", into(s.store.shop))
        .value("--till", into(s.store.till))
        .final("-h, --help", [] { serveUsage(std::cout); });
    try {
        if (options.read(std::vector<std::string>(rest.begin() + 1, rest.end())).ended) return 0;
    } catch (const norvex_cli::UnknownOption& e) {
        throw UsageError(std::string("serve: ") + e.what() + " (see norvex serve --help)");
    }
    if (opt.portGiven)
        throw UsageError("--port before serve is the register's COM number for OpenDLL; the service's TCP port "
                         "goes after serve: norvex serve --port " + opt.port);
    if (!s.device.empty() && s.emulator) throw UsageError("serve takes --device PATH or --emulator, not both");
    try {
        serve::registerConfigs(s, s.emulator ? "norvex-emu" : s.device);
        if (!s.metricsAddress.empty()) serve::parseAddress(s.metricsAddress);
        serve::checkStore(s.store);
    } catch (const std::invalid_argument& e) {
        throw UsageError(e.what());
    } catch (const store::StoreError& e) {
        throw UsageError(e.what());
    }
    return serve::run(s);
}

// The options before the command, read into opt; --help and --version end the reading.
norvex_cli::CommandLine globalOptions(Options& opt, bool& version) {
    norvex_cli::CommandLine options(norvex_cli::CommandLine::Words::CommandFollows);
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
    const norvex_cli::CommandLine::Result r = globalOptions(opt, version).read(argc, argv);
    if (version) std::cout << "norvex " NORVEX_VERSION_TEXT "\n";
    if (r.ended) return 0;
    rest = r.words;
    return std::nullopt;
}

// The calls that call, status and run stand for.
Calls callsOf(const std::vector<std::string>& rest) {
    const std::string& command = rest[0];
    if (command == "call") {
        if (rest.size() < 2) throw UsageError("call needs an export's name");
        return {{0, std::vector<std::string>(rest.begin() + 1, rest.end())}};
    }
    if (command == "status") {
        if (rest.size() != 1) throw UsageError("status takes no arguments");
        return {{0, std::vector<std::string>{"GetStatus"}}};
    }
    if (command == "run") {
        if (rest.size() != 2) throw UsageError("run needs one file");
        if (rest[1] == "-") return readRun(std::cin);
        std::ifstream in(rest[1]);
        if (!in) throw UsageError("cannot read " + rest[1] + ": " + std::strerror(errno));
        return readRun(in);
    }
    throw UsageError("unknown command " + command + " (see norvex --help)");
}

// A usage error of a run file's line says which line.
UsageError onLine(int line, const UsageError& e) {
    return UsageError((line ? "line " + std::to_string(line) + ": " : "") + e.what());
}

// Unknown exports and wrong arguments are refused before anything is opened.
void checkCalls(const Calls& calls) {
    for (const auto& [line, w] : calls) {
        try {
            const Row* row = findExport(w[0]);
            if (!row) throw UsageError("no export named " + w[0] + " (see norvex --help)");
            row->check(w[0], std::vector<std::string>(w.begin() + 1, w.end()));
        } catch (const UsageError& e) {
            throw onLine(line, e);
        }
    }
}

// Points the library at the device (of an emulator started for the run, if asked) and at the
// data directory, through its environment; the data directory.
std::string prepareEnvironment(Options& opt, std::optional<norvex_host::Emulator>& emu) {
    if (opt.emulator) {
        emu.emplace(opt.emulatorProgram);
        opt.device = emu->path();
    }
    if (!opt.device.empty()) setenv("NORVEX_TTY", opt.device.c_str(), 1);
    if (!opt.logLevel.empty()) setenv("QLM9_LOG_LVL", opt.logLevel.c_str(), 1);
    // The journal and the log go where the user is, not beside this program (which may sit in
    // a system directory nobody may write).
    const std::string dataDir = dataDirectory(opt);
    setenv("NORVEX_DATA_DIR", dataDir.c_str(), 1);
    return dataDir;
}

// Makes the calls in one session, opened implicitly unless told otherwise; whether every call
// went through, or nothing when the implicit OpenDLL failed and nothing was called.
std::optional<bool> callEach(const norvex_host::Library& lib, const Options& opt, const Calls& calls) {
    Session session(lib, std::cout);
    if (opt.open && !calls.empty() && !opens(calls.front().second[0]) && !session.openImplicitly(opt))
        return std::nullopt;
    bool ok = true;
    for (const auto& [line, w] : calls) {
        try {
            ok = session.call(w[0], std::vector<std::string>(w.begin() + 1, w.end())) && ok;
        } catch (const UsageError& e) {
            throw onLine(line, e);
        }
        if (!ok && !opt.keepGoing) {
            if (line && &w != &calls.back().second)
                norvex_tool::complain("line " + std::to_string(line) + " failed, the rest not called");
            break;
        }
    }
    return ok;
}

int run(int argc, char** argv) {
    Options opt;
    std::vector<std::string> rest;
    if (const std::optional<int> done = readOptions(argc, argv, opt, rest)) return *done;
    if (rest.empty()) throw UsageError("no command (see norvex --help)");
    if (rest[0] == "serve") return serveCommand(opt, rest);
    if (rest[0] == "store") return store::command(std::vector<std::string>(rest.begin() + 1, rest.end()));
    if (rest[0] == "detect") {
        std::optional<norvex_host::Emulator> emu;
        prepareEnvironment(opt, emu);
        return detect::command(std::vector<std::string>(rest.begin() + 1, rest.end()), opt.device, opt.password);
    }
    if (rest[0] == "exports") {
        for (const Row& r : kExports) std::cout << r.name << (r.argc ? " " : "") << r.signature(r.name) << "\n";
        return 0;
    }
    const Calls calls = callsOf(rest);
    checkCalls(calls);

    std::optional<norvex_host::Emulator> emu;
    const std::string dataDir = prepareEnvironment(opt, emu);
    norvex_host::Library lib(opt.library);
    const std::optional<bool> ok = callEach(lib, opt, calls);
    if (!ok) return 1;
    const std::string log = dataDir + "/norvex_log.txt";
    if (std::atoi(opt.logLevel.c_str()) > 0 && access(log.c_str(), F_OK) == 0)
        norvex_tool::complain("log in " + log);
    return *ok ? 0 : 1;
}

} // namespace
} // namespace norvex_tool

int main(int argc, char** argv) {
    // norvex serve runs each register in a worker: this program again, on the socket it was given.
    if (argc == 2 && std::strcmp(argv[1], norvex_tool::serve::kWorkerArgument) == 0)
        return norvex_tool::serve::workerMain();
    try {
        return norvex_tool::run(argc, argv);
    } catch (const norvex_cli::UsageError& e) {
        norvex_tool::complain(e.what());
        return norvex_cli::kUsageExit;
    } catch (const std::exception& e) {
        norvex_tool::complain(e.what());
        return 1;
    }
}
