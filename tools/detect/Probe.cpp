#include "tools/detect/Probe.h"

#include <algorithm>
#include <memory>

#include "core/Error.h"
#include "core/Platform.h"
#include "fptr/tavro20/Commands.h"
#include "fptr/tavro20/PortSpeeds.h"
#include "fptr/tavro20/TavroDrv.h"
#include "transport/DeviceAccess.h"

#include "DevicePort.h"   // the platform's port on a named device

namespace norvex_tool::detect {

namespace {

using namespace Orn::Fptr;
using Orn::ByteBuffer;
using Tavro20::TavroDrv;

// The link's timeouts set while a speed is tried: T1 (each line request), T3 (the block's
// ACK), T5 (the answer) and T7 (the pause after a stray ENQ, which a line that echoes would
// otherwise repeat a hundred times).
struct LookingTimeouts {
    int index;
    int ms;
};
constexpr LookingTimeouts kLooking[] = {{1, kEnqWaitMs}, {3, kEnqWaitMs}, {5, 2000}, {7, 10}};

std::string errorText(const Orn::Exception& e) {
    Orn::FptrError error;
    error.assign(e);
    return Platform::toUtf8(error.description());
}

// Whether anything answers the link's status query at this speed; the port is open after it
// unless it would not open (raised).
bool answersAt(TavroDrv& drv, const std::string& password, int speed) {
    Orn::Settings settings;
    settings.set(L"AccessPassword", Platform::fromUtf8(password));
    settings.set(L"BaudRate", speed);
    drv.setSettings(settings);
    drv.setEnabled(true);
    for (const LookingTimeouts& t : kLooking) drv.setTimeout(t.index, t.ms);
    const bool answered = drv.state().has_value();
    drv.resetTimeouts();
    return answered;
}

// What the register says of itself; the status query's own refusal when it refuses.
void readStatus(TavroDrv& drv, Finding& f) {
    DeviceInfo info;
    try {
        info = drv.info();
        f.complete = true;
    } catch (const Orn::Exception& e) {
        f.message = errorText(e);
        // The status request's failure reads as "no link"; asked again, a refusal says why.
        if (e.code() == Orn::kErrorNoLink) {
            try {
                drv.command(ByteBuffer{Tavro20::kCmdStatus});
            } catch (const Orn::Exception& again) {
                f.message = errorText(again);
            }
        }
        return;
    }
    if (info.status) {
        const Status& s = *info.status;
        f.model = s.model;
        f.serialNumber = Platform::toUtf8(s.serialNumber);
        f.fiscal = s.fiscal;
        f.shiftOpen = s.shiftOpen;
        f.receiptOpen = s.chequeState != 0;
    }
    if (info.cheque) f.receiptOpen = info.cheque->chequeState != 0;
    if (info.device) f.deviceName = Platform::toUtf8(info.device->name);
    size_t count = 0;
    const ModelEntry* models = registryEntries(count);
    for (size_t i = 0; i < count; ++i)
        if (models[i].modelCode == f.model) f.modelName = Platform::toUtf8(models[i].displayName);
}

} // namespace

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
    f.outcome = Outcome::Register;
    DevicePort port(path);
    if (port.open() == 0) {
        port.close();
        return f;
    }
    if (const DeviceAccess::Problem* problem = port.openProblem()) refusal(*problem, f);
    return f;
}

Finding probe(const std::string& path, const std::string& accessPassword, const Progress& progress) {
    Finding f = checkAccess(path);
    if (f.outcome != Outcome::Register) return f;
    TavroDrv drv(Tavro20::kModel10, Tavro20::kModelCapabilities, Tavro20::modelDescriptor(Tavro20::kModel10));
    auto owned = std::make_unique<DevicePort>(path);
    const DevicePort& port = *owned;
    drv.setDevice(std::move(owned));
    const std::vector<int> speeds = speedsToTry();
    for (size_t i = 0; i < speeds.size(); ++i) {
        if (progress) progress(speeds[i], i, speeds.size());
        f.tried.push_back(speeds[i]);
        try {
            if (!answersAt(drv, accessPassword, speeds[i])) continue;
        } catch (const Orn::Exception& e) {
            // Taken (or gone) since it was checked.
            f.outcome = Outcome::Failed;
            f.message = errorText(e);
            if (const DeviceAccess::Problem* problem = port.openProblem()) refusal(*problem, f);
            return f;
        }
        f.speed = speeds[i];
        readStatus(drv, f);
        drv.setEnabled(false);
        return f;
    }
    drv.setEnabled(false);
    f.outcome = Outcome::Silent;
    f.message = "nothing answers";
    return f;
}

} // namespace norvex_tool::detect
