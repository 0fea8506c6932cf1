// norvex serve: the HTTP service's own command line.
#include "tools/Command.h"

#include <iostream>
#include <stdexcept>

#include "tools/serve/Service.h"
#include "tools/store/Store.h"

namespace norvex_tool {
namespace {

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

} // namespace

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

} // namespace norvex_tool
