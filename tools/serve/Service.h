#pragma once
// norvex serve: a local HTTP service that takes whole receipts, cash moves and reports as JSON
// for web point-of-sale programs, one register a service and one request at a time, each
// request id carried out at most once.
#include <string>
#include <vector>

namespace norvex_tool::serve {

struct Options {
    std::string library;            // the library to load
    std::string emulatorProgram;    // norvex-emu, for --emulator
    std::string device;             // the register's serial device
    bool emulator = false;          // start norvex-emu for the service's lifetime
    int port = 8777;                // on 127.0.0.1; 0 takes a free one
    std::string dataDir;            // ledger, token, journal and log
    std::vector<std::string> origins;   // web origins allowed to call (CORS)
};

// Runs until SIGINT or SIGTERM; the exit code. Prints the service's address on its first line
// and the token file's path on its second.
int run(const Options& options);

} // namespace norvex_tool::serve
