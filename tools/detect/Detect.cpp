/*
 * Implements norvex detect: reads the device names and --json, probes every device at once on its
 * own thread, and reports the findings in the order the devices were listed. Each probe thread
 * calls probe from Probe.h and updates one shared ProgressLine, whose mutex keeps the threads'
 * rewrites of the standard error line from interleaving. The main thread waits on the futures in
 * list order, printing each finding as a sentence or collecting it as a JSON object. The exit code
 * tells whether any reported device answered as a register.
 */
#include "tools/detect/Detect.h"

#include <unistd.h>

#include <future>
#include <iostream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/Platform.h"
#include "tools/Tool.h"
#include "tools/detect/Devices.h"
#include "tools/detect/Probe.h"
#include "transport/DeviceAccess.h"

namespace Orn::Tools::Detect {

namespace {

std::string speedList(const std::vector<int>& speeds) {
    std::string s;
    // Joins the speeds with commas: {115200, 9600} gives "115200, 9600".
    for (int v : speeds) s += (s.empty() ? "" : ", ") + std::to_string(v);
    return s;
}

// One line for a person.
std::string describe(const Finding& f) {
    const std::string head = f.device + ": ";
    switch (f.outcome) {
    case Outcome::Register: {
        std::string s = head + "register at " + std::to_string(f.speed) + " baud";
        // A register that answered but whose status read failed shows only its speed and the
        // reason; its model and state fields would be defaults.
        if (!f.complete) return s + ", but its status query failed: " + f.message;
        s += ": model " + std::to_string(f.model) + (f.modelName.empty() ? "" : " (" + f.modelName + ")");
        s += ", serial number " + f.serialNumber + (f.fiscal ? ", fiscal" : ", not fiscal");
        s += f.shiftOpen ? ", shift open" : ", shift closed";
        return s + (f.receiptOpen ? ", a receipt open" : "");
    }
    case Outcome::Silent: return head + "nothing answers at " + speedList(f.tried) + " baud";
    case Outcome::NotPermitted: return head + "not permitted: " + f.message;
    case Outcome::InUse: return head + "in use: " + f.message;
    // Missing, NoHardware, NotTerminal and Failed have no wording of their own and show only the
    // message.
    default: return head + f.message;
    }
}

// Keys match those the probe process writes. The register's details appear only when complete, and
// the optional fields only when set, so a zero holder or an empty group is left out.
nlohmann::ordered_json toJson(const Finding& f) {
    nlohmann::ordered_json j;
    j["device"] = f.device;
    j["outcome"] = outcomeName(f.outcome);
    if (f.outcome == Outcome::Register) {
        j["speed"] = f.speed;
        if (f.complete) {
            j["model"] = f.model;
            j["modelName"] = f.modelName;
            j["deviceName"] = f.deviceName;
            j["serialNumber"] = f.serialNumber;
            j["fiscal"] = f.fiscal;
            j["shiftOpen"] = f.shiftOpen;
            j["receiptOpen"] = f.receiptOpen;
        }
    }
    if (!f.message.empty()) j["message"] = f.message;
    if (!f.group.empty()) j["group"] = f.group;
    if (f.holder > 0) j["pid"] = f.holder;
    if (!f.tried.empty()) j["tried"] = f.tried;
    return j;
}

// The progress line on a terminal, the devices being tried side by side: how many are done and
// the speed the last one reached, rewritten at each; cleared at the end.
class ProgressLine {
public:
    // Drawn only when standard error is a terminal; otherwise forDevice hands out an empty
    // Progress and deviceDone only counts.
    explicit ProgressLine(size_t devices) : shown_(isatty(STDERR_FILENO) == 1), devices_(devices) {}
    Progress forDevice(const std::string& device) {
        if (!shown_) return nullptr;
        // The callback captures this, so the ProgressLine must outlive every probe thread; command
        // gets every future before it returns.
        return [this, device](int speed, size_t index, size_t count) {
            std::lock_guard<std::mutex> lock(mutex_);
            last_ = device + " at " + std::to_string(speed) + " baud (" + std::to_string(index + 1) + " of " +
                    std::to_string(count) + ")";
            show();
        };
    }
    void deviceDone() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++done_;
        if (shown_) show();
    }
    void clear() {
        // A carriage return and erase-to-end-of-line wipe the progress text so the next output
        // starts on a clean line.
        if (shown_) std::cerr << "\r\033[K" << std::flush;
    }

private:
    void show() {
        // Redraws in place: \r goes back to the line's start and \033[K erases what a longer
        // earlier text left behind.
        std::cerr << "\r\033[Knorvex detect: " << done_ << " of " << devices_ << " devices done; " << last_
                  << std::flush;
    }
    const bool shown_;
    const size_t devices_;
    std::mutex mutex_;
    size_t done_ = 0;
    std::string last_;
};

void usage(std::ostream& out) {
    out << "usage: norvex detect [DEVICE...] [--json]\n"
           "\n"
           "Looks for registers on the devices named, else on the one of --device (or --emulator's),\n"
           "else on the machine's serial devices (/dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*). Sends only\n"
           "reads, at each of the register's speeds (115200, 57600, 38400, 9600, 4800, 2400, 1200\n"
           "baud), and never opens the library: nothing in the register changes.\n"
           "\n"
           "  --json                the findings as a JSON list, one object a device\n"
           "  -h, --help            this text\n"
           "\n"
           "Exit code: 0 when a register answered, 1 when none did, 2 for a command line it cannot\n"
           "run (a device named twice among them).\n";
}

// What the command line asked for. listed changes which findings are reported, and helped ends the
// command at once.
struct Request {
    std::vector<std::string> devices;
    bool json = false;
    bool listed = false;   // the devices are the machine's, not named
    bool helped = false;   // --help: its text printed, nothing tried
};

// False (with a message) for a command line detect cannot run.
bool readRequest(const std::vector<std::string>& args, const std::string& device, Request& r) {
    try {
        const Orn::Cli::CommandLine::Result read =
            Orn::Cli::CommandLine(Orn::Cli::CommandLine::Words::Anywhere)
                .flag("--json", [&r] { r.json = true; })
                .final("-h, --help", [] { usage(std::cout); })
                .read(args);
        // Anywhere lets --json come before, between or after the device names; the remaining plain
        // words are the devices.
        r.helped = read.ended;
        if (r.helped) return true;
        r.devices = read.words;
    } catch (const Orn::Cli::UsageError& e) {
        Orn::Tools::complain(std::string("detect: ") + e.what() + " (see norvex detect --help)");
        return false;
    }
    // Precedence: the named devices, then the --device or emulator one, then every serial device
    // the system lists.
    if (r.devices.empty() && !device.empty()) r.devices.push_back(device);
    if (r.devices.empty()) {
        r.devices = serialDevices();
        r.listed = true;
    }
    // One device tried twice at once would be found in use by itself.
    for (size_t i = 0; i < r.devices.size() && !r.listed; ++i)
        for (size_t j = 0; j < i; ++j)
            if (DeviceAccess::sameDevice(Platform::fromUtf8(r.devices[j]), Platform::fromUtf8(r.devices[i]))) {
                Orn::Tools::complain("detect: " + r.devices[j] + (r.devices[j] == r.devices[i] ? " is named twice" :
                                      " and " + r.devices[i] + " are the same device") + ": name each device once");
                return false;
            }
    return true;
}

} // namespace

int command(const std::vector<std::string>& args, const std::string& device, const std::string& accessPassword) {
    Request request;
    // readRequest has already reported any usage problem.
    if (!readRequest(args, device, request)) return Orn::Cli::kUsageExit;
    if (request.helped) return 0;
    // Side by side: a silent device costs its speeds' line requests, and each device waits on its
    // own line. Printed as listed, each as soon as it and those before it are done.
    ProgressLine progress(request.devices.size());
    // std::launch::async starts a thread per device at once. Each lambda copies path but refers to
    // progress and accessPassword, which stay alive because every future is waited on below.
    std::vector<std::future<Finding>> probes;
    for (const std::string& path : request.devices)
        probes.push_back(std::async(std::launch::async, [&progress, &accessPassword, path] {
            Finding f = probe(path, accessPassword, progress.forDevice(path));
            progress.deviceDone();
            return f;
        }));
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    bool found = false;
    size_t reported = 0;
    for (std::future<Finding>& probed : probes) {
        // get blocks in list order, so a slow device holds back the printing of faster ones listed
        // after it.
        const Finding f = probed.get();
        // Listed device nodes without a port behind them are the rule on a PC: not worth a line.
        if (request.listed && (f.outcome == Outcome::NoHardware || f.outcome == Outcome::Missing)) continue;
        ++reported;
        // A register counts here even when its status read failed.
        found = found || f.outcome == Outcome::Register;
        if (request.json) {
            list.push_back(toJson(f));
            continue;
        }
        // The progress line is wiped before each printed finding so the finding does not land on
        // the same line; with --json nothing reaches standard output until all are done.
        progress.clear();
        std::cout << describe(f) << std::endl;
    }
    progress.clear();
    if (request.json) std::cout << list.dump(2) << std::endl;
    // Also reached when the system lists no device at all, which gives a count of 0.
    if (request.listed && reported == 0)
        Orn::Tools::complain("detect: no serial port on this machine (" + std::to_string(request.devices.size()) +
                              " device nodes without one)");
    // Any reported register gives 0; every other outcome, or no reported device, gives 1.
    return found ? 0 : 1;
}

} // namespace Orn::Tools::Detect
