/*
 * Finds out what sits behind one serial device in two stages. checkAccess opens and closes the
 * device through the platform's DevicePort and turns a refusal into an Outcome. Only when the
 * device opens does probe start this same program again with kProbeArgument; there probeMain loads
 * the library read-only and lookAt tries each speed from speedsToTry. The child writes "speed N"
 * to standard output before each attempt, which probe passes to the Progress callback, and one
 * JSON line at the end, which readFinding parses back into the Finding. The library path is shared
 * between setLibrary and every probe thread under a mutex.
 */
#include "tools/detect/Probe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/Platform.h"
#include "fptr/tavro20/PortSpeeds.h"
#include "host/NorvexHost.h"
#include "norvex.h"
#include "transport/DeviceAccess.h"

#include "DevicePort.h"   // the platform's port on a named device

namespace Orn::Tools::Detect {

namespace {

namespace Tavro20 = Orn::Fptr::Tavro20;

// Guards g_library between setLibrary and the probe threads, which copy it under the lock.
std::mutex g_libraryMutex;
std::string g_library;

// The access password goes to the probe process in its environment, out of sight of ps.
constexpr const char* kPasswordVariable = "NORVEX_PROBE_PASSWORD";

} // namespace

void setLibrary(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_libraryMutex);
    g_library = path;
}

const char* outcomeName(Outcome o) {
    switch (o) {
    case Outcome::Register: return "register";
    case Outcome::Silent: return "silent";
    case Outcome::NotPermitted: return "not-permitted";
    case Outcome::InUse: return "in-use";
    case Outcome::Missing: return "missing";
    case Outcome::NoHardware: return "no-hardware";
    case Outcome::NotTerminal: return "not-a-terminal";
    case Outcome::Failed: return "failed";
    }
    return "failed";
}

std::vector<int> speedsToTry() {
    // The default speed leads, then the register's other speeds that the platform's port can set.
    // Sorting from begin()+1 orders only those others, fastest first: with a default of 9600 and
    // others 4800 and 115200, the order is 9600, 115200, 4800.
    std::vector<int> speeds{Tavro20::kDefaultPortSpeed};
    for (const Tavro20::PortSpeed& s : Tavro20::kPortSpeeds)
        if (s.rate != Tavro20::kDefaultPortSpeed && DevicePort::supportsRate(s.rate)) speeds.push_back(s.rate);
    std::sort(speeds.begin() + 1, speeds.end(), [](int a, int b) { return a > b; });
    return speeds;
}

namespace {

// What the port's one classification says of a device that did not open.
void refusal(const DeviceAccess::Problem& problem, Finding& f) {
    using DeviceAccess::Reason;
    // Each Reason maps one to one except Failed, which becomes NoHardware when the port saw a
    // device node with no hardware behind it; the detail, group and holder are copied across.
    switch (problem.reason) {
    case Reason::Missing: f.outcome = Outcome::Missing; break;
    case Reason::NotPermitted: f.outcome = Outcome::NotPermitted; break;
    case Reason::InUse: f.outcome = Outcome::InUse; break;
    case Reason::NotATerminal: f.outcome = Outcome::NotTerminal; break;
    case Reason::Failed: f.outcome = problem.noHardware ? Outcome::NoHardware : Outcome::Failed; break;
    }
    f.message = Platform::toUtf8(problem.detail);
    f.group = Platform::toUtf8(problem.group);
    f.holder = problem.holder;
}

} // namespace

Finding checkAccess(const std::string& path) {
    Finding f;
    f.device = path;
    // Register here means only that the device opened; probe takes it as the sign to go on.
    f.outcome = Outcome::Register;
    DevicePort port(path);
    // open returns 0 on success, and the port is closed again at once.
    if (port.open() == 0) {
        port.close();
        return f;
    }
    if (const DeviceAccess::Problem* problem = port.openProblem()) refusal(*problem, f);
    return f;
}

namespace {

// What the probe process's last line says, into f.
void readFinding(const std::string& line, Finding& f) {
    // Parsing with exceptions off yields a discarded value for malformed JSON, which is not an
    // object, so a garbled line becomes Failed with the line quoted.
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object()) {
        f.outcome = Outcome::Failed;
        f.message = "the probe process answered " + line;
        return;
    }
    const std::string outcome = j.value("outcome", "failed");
    // Only "register" and "silent" are kept; any other outcome name becomes Failed. Missing keys
    // fall back to defaults, so a register reported without its status has complete false.
    f.outcome = outcome == "register" ? Outcome::Register : outcome == "silent" ? Outcome::Silent : Outcome::Failed;
    f.message = j.value("message", "");
    f.speed = j.value("speed", 0);
    f.complete = j.value("complete", false);
    f.model = j.value("model", 0);
    f.modelName = j.value("modelName", "");
    f.deviceName = j.value("deviceName", "");
    f.serialNumber = j.value("serialNumber", "");
    f.fiscal = j.value("fiscal", false);
    f.shiftOpen = j.value("shiftOpen", false);
    f.receiptOpen = j.value("receiptOpen", false);
}

} // namespace

Finding probe(const std::string& path, const std::string& accessPassword, const Progress& progress) {
    // First stage: a device that does not open is reported without starting a child process.
    Finding f = checkAccess(path);
    if (f.outcome != Outcome::Register) return f;
    std::string library;
    {
        std::lock_guard<std::mutex> lock(g_libraryMutex);
        library = g_library;
    }
    Orn::Host::ProcessOptions options;
    options.environment = {{kPasswordVariable, accessPassword}};
    // The child is asked to end with this process, and gets the library, the device path and,
    // through its environment, the password.
    options.endWithParent = true;
    Orn::Host::Process looker(Orn::Host::thisProgram(), {kProbeArgument, library, path}, options);
    // Used here only for the count passed to progress; the child builds the same list with the
    // same function.
    const std::vector<int> speeds = speedsToTry();
    std::string last;
    // Reads until line() returns empty, the end of the child's output. "speed N" lines feed
    // progress and tried; any other line is remembered, so only the last one, the JSON, is parsed.
    for (std::string line; !(line = looker.line()).empty();) {
        int speed = 0;
        if (std::sscanf(line.c_str(), "speed %d", &speed) == 1) {
            if (progress) progress(speed, f.tried.size(), speeds.size());
            f.tried.push_back(speed);
            continue;
        }
        last = line;
    }
    const int exit = looker.wait();
    // No final line means the child ended without reporting; its exit code goes into the message.
    if (last.empty()) {
        f.outcome = Outcome::Failed;
        f.message = "the probe process ended without a word (exit " + std::to_string(exit) + ")";
        return f;
    }
    readFinding(last, f);
    // A device taken (or gone) since it was checked says why as the port tells it.
    if (f.outcome == Outcome::Failed) {
        const Finding now = checkAccess(path);
        if (now.outcome != Outcome::Register) {
            // Only the reason fields are replaced; tried keeps the speeds the child got through.
            f.outcome = now.outcome;
            f.message = now.message;
            f.group = now.group;
            f.holder = now.holder;
        }
    }
    return f;
}

namespace {

// A text the library wrote, in UTF-8.
template <typename Read> std::string libraryText(Read read) {
    // The buffer is zeroed and its last byte set to 0 after the call, so the text ends inside the
    // buffer even if the library filled it; the library's CP1251 text comes back as UTF-8.
    std::vector<char> buffer(NORVEX_BUFFER_SIZE, 0);
    read(buffer.data());
    buffer.back() = 0;
    return Orn::Host::fromCp1251(buffer.data());
}

// What the library told of the register it opened only to read.
void readIdentity(const Orn::Host::Library& lib, nlohmann::ordered_json& j) {
    // byte and text each read one identity field by its number from norvex.h.
    const auto byte = [&lib](int field) { return lib.call<uint8_t>("GetFldByte", static_cast<uint8_t>(field)); };
    const auto text = [&lib](int field) {
        return libraryText([&lib, field](char* b) { lib.call<char*>("GetFldStr", static_cast<uint8_t>(field), b); });
    };
    // The speed comes back as text; atoi turns a non-numeric answer into 0.
    j["speed"] = std::atoi(text(NORVEX_FIELD_IDENTITY_SPEED).c_str());
    j["complete"] = true;
    j["model"] = byte(NORVEX_FIELD_IDENTITY_MODEL);
    j["modelName"] = text(NORVEX_FIELD_IDENTITY_MODEL_NAME);
    j["deviceName"] = text(NORVEX_FIELD_IDENTITY_DEVICE_NAME);
    j["serialNumber"] = text(NORVEX_FIELD_IDENTITY_SERIAL);
    j["fiscal"] = byte(NORVEX_FIELD_IDENTITY_FISCAL) != 0;
    j["shiftOpen"] = byte(NORVEX_FIELD_IDENTITY_SHIFT_OPEN) != 0;
    j["receiptOpen"] = byte(NORVEX_FIELD_IDENTITY_RECEIPT_OPEN) != 0;
}

nlohmann::ordered_json lookAt(const std::string& library, const std::string& password, int port) {
    // The library is given the port as "COM" plus the number, so 3 becomes COM3.
    const std::string portName = "COM" + std::to_string(port);
    nlohmann::ordered_json j;
    const Orn::Host::Library lib(library);
    const auto errorMessage = [&lib] {
        return libraryText([&lib](char* b) { lib.call<char*>("GetErrorMessage", b); });
    };
    for (const int speed : speedsToTry()) {
        // Printed and flushed before each attempt, so the parent can show the speed while the
        // library is still waiting on the line.
        std::printf("speed %d\n", speed);
        std::fflush(stdout);
        const std::string rate = std::to_string(speed);
        const int32_t opened =
            lib.call<int32_t>("OpenDLLPlus", "", password.c_str(), portName.c_str(), rate.c_str(), int32_t{0});
        if (opened == NORVEX_OK) {
            j["outcome"] = "register";
            readIdentity(lib, j);
            lib.call<int32_t>("CloseDLL");
            return j;
        }
        // The open's error text is read before CloseDLL is called.
        const std::string message = errorMessage();
        // Opened only to read, the library stays open once the register answered, whatever its
        // reads after that said.
        if (lib.call<int32_t>("CloseDLL") == NORVEX_OK) {
            j["outcome"] = "register";
            j["speed"] = speed;
            j["message"] = message;
            return j;
        }
        // Only a send timeout moves on to the next speed; any other error ends the search as
        // failed.
        if (opened == NORVEX_ERR_SEND_TIMEOUT) continue;   // nothing answers at this speed
        j["outcome"] = "failed";
        j["message"] = message;
        return j;
    }
    // Every speed timed out.
    j["outcome"] = "silent";
    j["message"] = "nothing answers";
    return j;
}

} // namespace

// Always prints exactly one JSON line and returns 0, errors included, so the parent reads the
// outcome from that line and not from the exit code.
int probeMain(int argc, char** argv) {
    nlohmann::ordered_json j;
    try {
        if (argc != 4) throw std::runtime_error("usage: norvex " + std::string(kProbeArgument) + " LIBRARY DEVICE");
        // Set before the library loads: it reads them when it opens.
        Orn::Host::setEnvironment("NORVEX_READ_ONLY", "1");
        const int port = Orn::Host::aimAtDevice(argv[3]);
        // An unset variable gives an empty password.
        const char* password = std::getenv(kPasswordVariable);
        j = lookAt(argv[2], password ? password : "", port);
    } catch (const std::exception& e) {
        j = {{"outcome", "failed"}, {"message", e.what()}};
    }
    std::printf("%s\n", j.dump().c_str());
    std::fflush(stdout);
    return 0;
}

} // namespace Orn::Tools::Detect
