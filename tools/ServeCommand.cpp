// norvex serve: the HTTP service's own command line.
#include "tools/Command.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "tools/serve/Service.h"
#include "tools/serve/ServiceHost.h"
#include "tools/store/Store.h"

namespace Orn::Tools {
namespace {

// Turns the words after "serve" into the HTTP service's options, then serves in the foreground,
// installs or removes the Windows service, or runs as that service. serveCommand picks the mode
// from the first word. Every mode that serves goes through readOptions. It starts from the options
// given before serve, lets the words after serve override them, and checks the registers, metrics
// address and store settings before anything runs, turning their invalid_argument and StoreError
// into UsageError. installServiceCommand first rewrites --msi-properties into plain options with
// msiProperties and checks them the same way before installing. serveUsage prints the text that
// --help ends on.
void serveUsage(std::ostream& out) {
    out << "usage: norvex serve [--device PATH | --emulator] [--name NAME]\n"
           "                    [--register NAME=DEVICE[@SPEED]]...\n"
           "                    [--port N] [--data-dir DIR] [--allow-origin ORIGIN]...\n"
           "                    [--metrics-address HOST:PORT]\n"
           "                    [--store URL --shop NAME [--till NAME] [--store-password-file FILE]]\n"
           "       norvex serve --install-service [SERVE OPTIONS]   (Windows)\n"
           "       norvex serve --uninstall-service                 (Windows)\n"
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
           "  --install-service     (Windows) install the Windows service norvex (\"norvex\n"
           "                        serve\"), started with the machine under its own\n"
           "                        least-privilege account and restarted after a failure, that\n"
           "                        serves with the options given after it; its data directory\n"
           "                        (default %ProgramData%\\norvex) keeps the token, the ledgers\n"
           "                        and its log norvex-serve.log\n"
           "  --uninstall-service   (Windows) stop and remove it; its data stays\n"
           "  -h, --help            this text\n"
           "\n"
           "The service manager runs the service as norvex serve --service OPTIONS. The MSI gives\n"
           "its options as --msi-properties REGISTERS=LIST DEVICE=PATH PORT=N ORIGINS=LIST (lists\n"
           "separated by spaces or \";\"; empty ones left out).\n"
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

// Serve's options from the words after "serve"; throws UsageError for a wrong one. Null when
// --help was answered.
std::optional<Serve::Options> readOptions(const Options& opt, const std::vector<std::string>& args,
                                          const std::string& dataDir) {
    // Seeded from the options given before serve, so a --device or --emulator there still holds
    // unless the words after serve set it again.
    Serve::Options s;
    s.library = opt.library;
    s.emulatorProgram = opt.emulatorProgram;
    s.device = opt.device;
    s.emulator = opt.emulator;
    s.dataDir = dataDir;
    Orn::Cli::CommandLine options;
    // Each callback writes into s as its option is read; --allow-origin and --register push every
    // occurrence in order, so both may be repeated.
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
        // ended means the final option --help ran and printed the help, so there are no options to
        // serve with. Only UnknownOption is turned into a usage error here; other exceptions from
        // read reach the caller unchanged.
        if (options.read(args).ended) return std::nullopt;
    } catch (const Orn::Cli::UnknownOption& e) {
        throw UsageError(std::string("serve: ") + e.what() + " (see norvex serve --help)");
    }
    // opt.portGiven means --port came before serve, where it is the register's COM number. It is
    // refused rather than read as either number: norvex --port 3 serve fails and points to norvex
    // serve --port 3.
    if (opt.portGiven)
        throw UsageError("--port before serve is the register's COM number for OpenDLL; the service's TCP port "
                         "goes after serve: norvex serve --port " + opt.port);
    // Either value may come from before or after serve, so norvex --device X serve --emulator is
    // refused as well.
    if (!s.device.empty() && s.emulator) throw UsageError("serve takes --device PATH or --emulator, not both");
    try {
        // The root register is named "norvex-emu" under --emulator, else by the device path, which
        // may be empty. Running these checks here makes a bad --register, metrics address or store
        // setting a UsageError before the service starts.
        Serve::registerConfigs(s, s.emulator ? "norvex-emu" : s.device);
        // parseAddress is called only to validate the address; its result is discarded.
        if (!s.metricsAddress.empty()) Serve::parseAddress(s.metricsAddress);
        Serve::checkStore(s.store);
    } catch (const std::invalid_argument& e) {
        throw UsageError(e.what());
    } catch (const Store::StoreError& e) {
        throw UsageError(e.what());
    }
    return s;
}

// The MSI's properties (--msi-properties NAME=VALUE...) as serve's options: REGISTERS and ORIGINS
// hold lists separated by spaces or ";", each a --register or --allow-origin; DEVICE a --device;
// PORT a --port. Empty ones are left out. The other words are kept as they are.
std::vector<std::string> msiProperties(const std::vector<std::string>& args) {
    // Each MSI property name paired with the serve option its pieces become.
    static const std::vector<std::pair<std::string, std::string>> kOptions = {
        {"REGISTERS", "--register"}, {"DEVICE", "--device"}, {"PORT", "--port"}, {"ORIGINS", "--allow-origin"}};
    std::vector<std::string> out;
    size_t i = 0;
    // Words before --msi-properties are copied unchanged; without that word the whole list comes
    // back as it was.
    for (; i < args.size() && args[i] != "--msi-properties"; ++i) out.push_back(args[i]);
    if (i == args.size()) return out;
    // Every word after --msi-properties must be NAME=VALUE with a known NAME, so the properties
    // come last; any ordinary option after them is refused.
    for (++i; i < args.size(); ++i) {
        const size_t eq = args[i].find('=');
        const std::string name = args[i].substr(0, eq);
        auto option = std::find_if(kOptions.begin(), kOptions.end(), [&name](const auto& o) { return o.first == name; });
        // A word without '=' has the whole word as its name, but the npos test refuses it even
        // when that name is known, e.g. a bare DEVICE.
        if (eq == std::string::npos || option == kOptions.end())
            throw UsageError("--msi-properties takes REGISTERS=, DEVICE=, PORT= and ORIGINS=, not " + args[i]);
        const std::string value = args[i].substr(eq + 1);
        const bool list = name == "REGISTERS" || name == "ORIGINS";
        size_t at = 0;
        while (at < value.size()) {
            // REGISTERS="a=/dev/ttyS0;;b=COM3@9600" splits at each ' ' or ';' into a=/dev/ttyS0,
            // an empty piece that is skipped, and b=COM3@9600: two --register pairs. DEVICE and
            // PORT take the whole value as one piece, spaces included.
            const size_t end = list ? std::min(value.find_first_of(" ;", at), value.size()) : value.size();
            if (end > at) {
                out.push_back(option->second);
                out.push_back(value.substr(at, end - at));
            }
            // Steps past the separator. For a single-piece value end is the size, so the loop runs
            // once, and an empty value adds nothing.
            at = end + 1;
        }
    }
    return out;
}

int installServiceCommand(const Options& opt, const std::vector<std::string>& words) {
    const std::vector<std::string> args = msiProperties(words);
    // Checked now, so that a wrong option fails the installation and not every start.
    if (!readOptions(opt, args, dataDirectory(opt))) return 0;
    // Reached only when readOptions returned options, so a --help among the words prints the help
    // and installs nothing; installService receives the rewritten words, not the raw properties.
    Serve::installService(args);
    return 0;
}

} // namespace

// rest must hold at least the word serve, which is dropped. The first word after it selects
// install, uninstall or service mode; anything else serves in the foreground.
int serveCommand(const Options& opt, const std::vector<std::string>& rest) {
    std::vector<std::string> args(rest.begin() + 1, rest.end());
    const std::string first = args.empty() ? "" : args.front();
    // Only invalid_argument from the service calls is mapped here; readOptions raises UsageError
    // itself.
    try {
        if (first == "--install-service") return installServiceCommand(opt, {args.begin() + 1, args.end()});
        if (first == "--uninstall-service") {
            if (args.size() > 1) throw UsageError("--uninstall-service takes no options");
            Serve::uninstallService();
            return 0;
        }
        if (first == "--service") {
            args.erase(args.begin());
            // As a service the default data directory comes from Serve::serviceDataDirectory
            // instead of dataDirectory(opt); --data-dir still overrides it.
            const std::optional<Serve::Options> s = readOptions(opt, args, Serve::serviceDataDirectory());
            if (!s) return 0;
            // The callback runs the same Serve::run as the foreground path, with the options read
            // above.
            return Serve::runAsService(s->dataDir, [&s] { return Serve::run(*s); });
        }
    } catch (const std::invalid_argument& e) {
        throw UsageError(e.what());
    }
    // An empty first word or any other option ends up here with args untouched, so
    // --install-service given later than first is an unknown option.
    const std::optional<Serve::Options> s = readOptions(opt, args, dataDirectory(opt));
    return s ? Serve::run(*s) : 0;
}

} // namespace Orn::Tools
