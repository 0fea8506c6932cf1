#pragma once
// Looking for a register on one serial device: whether the device opens, and at which of the
// register's speeds the register answers, through the library as every host goes. Only reads reach
// the register.
#include <functional>
#include <string>
#include <vector>

namespace Orn::Tools::Detect {

enum class Outcome {
    Register,       // a register answered
    Silent,         // the device opens, nothing answered at any speed
    NotPermitted,   // the system refuses this user the device
    InUse,          // another program holds it
    Missing,        // no such device
    NoHardware,     // the device node has no port behind it
    NotTerminal,    // not a serial device at all
    Failed,         // it would not open for another reason
};

// The name an outcome has in --json.
const char* outcomeName(Outcome o);

struct Finding {
    std::string device;
    Outcome outcome = Outcome::Silent;
    std::string message;        // why, for anything but a register that answered in full
    std::string group;          // NotPermitted: the group to join, when that would help
    long holder = 0;            // InUse: the process that holds it, when the system says
    std::vector<int> tried;     // the speeds tried, in order
    // A register: what its status answer says.
    int speed = 0;
    int model = 0;              // the model byte
    std::string modelName;      // the library's name for the model, empty when unknown
    std::string deviceName;     // the register's own name for itself
    std::string serialNumber;
    bool fiscal = false;
    bool shiftOpen = false;
    bool receiptOpen = false;
    bool complete = false;      // the status was read in full (else message says why not)
};

// The register's speeds that the line can be set to here, in the order they are tried: the
// library's default first, then the others from the fastest down.
std::vector<int> speedsToTry();

// Opens and closes the device as the library does: Register when it opens, else why not, as
// the library's port tells it.
Finding checkAccess(const std::string& path);

// Called before each speed is tried: the speed and its place among count of them.
using Progress = std::function<void(int speed, size_t index, size_t count)>;

// The library each device is looked at through: the one built with the program unless the
// command line names another.
void setLibrary(const std::string& path);

// Tries the device at each speed until a register answers, through the library opened only to read
// (NORVEX_READ_ONLY) in a process of its own, since the library keeps one register per process.
// Bounded: at a speed where nothing answers, the library gives up after its short line requests.
Finding probe(const std::string& path, const std::string& accessPassword, const Progress& progress);

// The process that looks at one device: this program again with kProbeArgument, the library and
// the device (the access password in NORVEX_PROBE_PASSWORD). It prints a line "speed N" before each
// speed it tries and what it found as one line of JSON last.
constexpr const char* kProbeArgument = "--detect-probe";
int probeMain(int argc, char** argv);

} // namespace Orn::Tools::Detect
