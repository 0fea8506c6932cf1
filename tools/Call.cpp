// norvex call, run, status and exports: the library's exports from the command line, one at a
// time or a file of them. The table of exports, their argument types and their result types
// all come from api/ExportList.h.
#include "tools/Command.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <utility>

#include "norvex.h"

namespace Orn::Tools {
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

// Holds the converted arguments of one call for as long as the call runs.
struct Storage {
    std::vector<std::string> texts;
    std::vector<std::unique_ptr<char[]>> buffers;
    std::vector<char*> filled;   // the buffers, in argument order, to print after the call
};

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
            store.texts.push_back(Orn::Host::toCp1251(a));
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

std::string quoted(const char* cp1251) { return "\"" + Orn::Host::fromCp1251(cp1251) + "\""; }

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
    // The export as norvex.h declares it (__stdcall on 32-bit Windows).
    using Function = R(NORVEX_API*)(A...);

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
        R r = std::apply(reinterpret_cast<Function>(fn), values);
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

// A call through another convention than the export's would unbalance the stack of a 32-bit
// Windows program: each export's type is checked against its declaration.
#define NORVEX_EXPORT(result, name, argc, kind, code, params) \
    static_assert(std::is_same_v<Export<result params>::Function, decltype(&::name)>, #name);
#include "api/ExportList.h"
#undef NORVEX_EXPORT

const Row* findExport(const std::string& name) {
    for (const Row& r : kExports)
        if (name == r.name) return &r;
    return nullptr;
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
    Session(const Orn::Host::Library& lib, std::ostream& out) : lib_(lib), out_(&out) {}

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
            Orn::Tools::complain(Orn::Host::fromCp1251(text.c_str()));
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
            Orn::Tools::complain("OpenDLL on COM" + opt.port + " failed, nothing called");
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

    const Orn::Host::Library& lib_;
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

// Makes the calls in one session, opened implicitly unless told otherwise; whether every call
// went through, or nothing when the implicit OpenDLL failed and nothing was called.
std::optional<bool> callEach(const Orn::Host::Library& lib, const Options& opt, const Calls& calls) {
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
                Orn::Tools::complain("line " + std::to_string(line) + " failed, the rest not called");
            break;
        }
    }
    return ok;
}

} // namespace

int callCommand(Options& opt, const std::vector<std::string>& rest) {
    const Calls calls = callsOf(rest);
    checkCalls(calls);

    std::optional<Orn::Host::Emulator> emu;
    const std::string dataDir = prepareEnvironment(opt, emu);
    Orn::Host::Library lib(opt.library);
    const std::optional<bool> ok = callEach(lib, opt, calls);
    if (!ok) return 1;
    const std::string log = dataDir + "/norvex_log.txt";
    if (std::atoi(opt.logLevel.c_str()) > 0 && access(log.c_str(), F_OK) == 0)
        Orn::Tools::complain("log in " + log);
    return *ok ? 0 : 1;
}

void printExports(std::ostream& out, const char* indent) {
    for (const Row& r : kExports) out << indent << r.name << (r.argc ? " " : "") << r.signature(r.name) << "\n";
}

} // namespace Orn::Tools
