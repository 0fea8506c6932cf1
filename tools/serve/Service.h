#pragma once
// norvex serve: a local HTTP service that takes whole receipts, cash moves and reports as JSON
// for web point-of-sale programs, each request id carried out at most once. Each register is
// served by a worker process of its own (Worker.h), one request at a time on it.
#include <string>
#include <utility>
#include <vector>

#include "tools/serve/Watch.h"

namespace Orn::Tools::Serve {

struct Options {
    std::string library;            // the library to load
    std::string emulatorProgram;    // norvex-emu, for --emulator
    std::string device;             // the register of the root routes; "" for none
    std::string name;               // that register's name; "" for kRootName
    bool emulator = false;          // start norvex-emu for the service's lifetime, as that register
    std::vector<std::string> registers;   // NAME=DEVICE[@SPEED], each served at /registers/NAME/
    int port = 8777;                // on 127.0.0.1; 0 takes a free one
    std::string metricsAddress;     // HOST:PORT serving GET /metrics alone, without the token; "" for none
    std::string dataDir;            // the token, ledgers, journals and logs
    std::vector<std::string> origins;   // web origins allowed to call (CORS)
    StoreSettings store;            // --store: the chain's database; its URL "" for none
};

// The name of --device's register (its routes are also at the root) unless --name gives one.
constexpr const char* kRootName = "default";
constexpr size_t kMaxNameLength = 32;

// A --register: NAME=DEVICE or NAME=DEVICE@SPEED. NAME: 1 to 32 lower-case letters, digits, "-"
// and "_", starting with a letter or digit; SPEED: one of speeds. Its data directory is
// dataDir/NAME. Throws std::invalid_argument saying what is wrong.
RegisterConfig parseRegister(const std::string& text, const std::string& dataDir, const std::vector<int>& speeds);

// --metrics-address HOST:PORT: the host (an address or a name; an IPv6 address in brackets) and
// the port. Throws std::invalid_argument saying what is wrong.
std::pair<std::string, int> parseAddress(const std::string& text);

// The registers to serve: that of device (--device's, or --emulator's) at the root routes when
// there is one, then each --register. Throws std::invalid_argument saying what is wrong.
std::vector<RegisterConfig> registerConfigs(const Options& options, const std::string& device);

// --store with --store-password-file, --shop and --till: the till named after this computer when
// --till is not given. Throws std::invalid_argument saying what is wrong, Store::StoreError when
// this build has no store.
void checkStore(StoreSettings& store);

// Runs until SIGINT or SIGTERM; the exit code. Prints the service's address on its first line,
// the token file's path on its second and, with a metrics address, the metrics' address on its
// third.
int run(const Options& options);

} // namespace Orn::Tools::Serve
