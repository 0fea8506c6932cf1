#pragma once
// What a host program needs around the built library, shared by the demo, the tools, the tests
// and the benchmarks: load the library and resolve its exports by name, run norvex-emu (or any
// other program) as a child process and read what it prints, and convert texts between UTF-8
// and the code page 1251 the exports speak. Uses only norvex.h and the system's own interfaces:
// host/platform/posix (libc, libdl, iconv) and host/platform/windows (the Windows API).
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "norvex.h"

namespace Orn::Host {

// The library loaded as a host loads it (dlopen, local symbols); unloaded with the object.
class Library {
public:
    // Throws std::runtime_error with the loader's reason when the library cannot be loaded.
    explicit Library(const std::string& path);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The export's address; throws std::runtime_error when the library lacks it.
    void* raw(const char* name) const;
    template <typename F> F* fn(const char* name) const { return reinterpret_cast<F*>(raw(name)); }

    // Calls an export with the given arguments; the return type must be given. Called as
    // norvex.h declares the exports (__stdcall on 32-bit Windows).
    template <typename R, typename... A> R call(const char* name, A... args) const {
        return reinterpret_cast<R(NORVEX_API*)(A...)>(raw(name))(args...);
    }

private:
    void* handle_ = nullptr;
};

// Sets a variable of this process's environment (the library reads NORVEX_TTY, NORVEX_DATA_DIR
// and QLM9_LOG_LVL there); an empty value unsets it.
void setEnvironment(const std::string& name, const std::string& value);

// Points the library at a serial device; the number of the port "COM<N>" to open it on. POSIX:
// any path, through NORVEX_TTY (port 1). Windows: COM<N> or \\.\COM<N>, which is port N; throws
// std::invalid_argument for any other name.
int aimAtDevice(const std::string& device);

// The path of this running program, to start it again as a child of its own.
std::string thisProgram();

// Points the library at a device (aimAtDevice) and opens it as the administrator on its port, at the
// line speed given as OpenDLLPlus takes it ("9600"; "" keeps the library's).
int32_t openOnDevice(const Library& lib, const std::string& device, const std::string& baudRate = "");

struct ProcessOptions {
    // Set in the child's environment; an empty value unsets the variable there.
    std::vector<std::pair<std::string, std::string>> environment;
    bool searchPath = false;      // look the program up in PATH
    bool captureErrors = false;   // read the child's standard error too (errors())
    bool withoutRoot = false;     // a parent running as root runs the child as nobody (exit 126 if it cannot)
    // The child is sent SIGTERM when the thread that started it ends (a test killed by its
    // timeout leaves no service behind to open other tests' devices).
    bool endWithParent = false;
};

// A child program with its standard output (and optionally its standard error) read through
// pipes. Ended (SIGTERM, then SIGKILL after 10 seconds) when the object goes.
class Process {
public:
    Process(const std::string& program, const std::vector<std::string>& args, const ProcessOptions& options = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }

    // The next line of its output without the line end; "" at the end of the output.
    std::string line();
    // All the output still to come, up to its end.
    std::string rest();
    // All of its standard error still to come (empty unless captureErrors).
    std::string errors();

    // Waits for it to end by itself; its exit code, -1 when a signal ended it.
    int wait();
    // Ends it (SIGTERM unless terminate is false) and waits, killing it after 10 seconds;
    // its exit code, -1 when a signal ended it or it never started.
    int stop(bool terminate = true);

private:
    static constexpr int kNotStarted = -2;
    int reap(int status);

    pid_t pid_ = -1;
    void* handle_ = nullptr;   // the process's handle where the system waits on one (Windows)
    int status_ = kNotStarted;
    FILE* out_ = nullptr;
    FILE* err_ = nullptr;
};

// norvex-emu as a child process; the first line it prints is the device path of its
// pseudo-terminal. Ending it lets it save its state and paper tape.
class Emulator {
public:
    // Throws std::runtime_error when the program does not start or prints no device path.
    explicit Emulator(const std::string& program, const std::vector<std::string>& args = {});

    const std::string& path() const { return path_; }
    pid_t pid() const { return process_.pid(); }
    int stop() { return process_.stop(); }

private:
    Process process_;
    std::string path_;
};

// Texts between UTF-8 and code page 1251; a character the other side lacks becomes "?".
std::string toCp1251(const std::string& utf8);
// The same, but false (and nothing usable in cp1251) when a character has no place in code page
// 1251 or the UTF-8 is broken: for texts that must print as they were given.
bool toCp1251Exactly(const std::string& utf8, std::string& cp1251);
std::string fromCp1251(const std::string& cp1251);

} // namespace Orn::Host
