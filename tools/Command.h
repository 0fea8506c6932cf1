#pragma once
// What the norvex command's parts share: the options before the command, the data directory
// and environment they give the library, numbers read from the command line, and each
// command's entry (call, run, status and exports in Call.cpp, serve in ServeCommand.cpp,
// detect in detect/).
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "host/NorvexHost.h"
#include "tools/Tool.h"

namespace Orn::Tools {

using Orn::Cli::UsageError;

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

// The data directory: --data-dir, else NORVEX_DATA_DIR, else the current directory.
std::string dataDirectory(const Options& opt);

// Points the library at the device (of an emulator started for the run, if asked) and at the
// data directory, through its environment; the data directory.
std::string prepareEnvironment(Options& opt, std::optional<Orn::Host::Emulator>& emu);

template <typename T> const char* kindName() {
    if constexpr (std::is_same_v<T, const char*>) return "text";
    else if constexpr (std::is_same_v<T, char*>) return "buffer";
    else if constexpr (std::is_same_v<T, int8_t>) return "int8";
    else if constexpr (std::is_same_v<T, uint8_t>) return "byte";
    else if constexpr (std::is_same_v<T, uint16_t>) return "word";
    else return "int32";
}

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

// Sets a text option.
inline std::function<void(const std::string&)> into(std::string& to) {
    return [&to](const std::string& v) { to = v; };
}

// norvex call, run and status (rest: the command and its words): the calls made in one session.
int callCommand(Options& opt, const std::vector<std::string>& rest);
// The exports with their arguments, one a line after indent.
void printExports(std::ostream& out, const char* indent);
// norvex serve and its own options, which follow the command.
int serveCommand(const Options& opt, const std::vector<std::string>& rest);

} // namespace Orn::Tools
