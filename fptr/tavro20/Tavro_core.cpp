// Driver core: construction, connection state, register state and device information, modes,
// the raw command pass-through and the single-byte service commands.
#include "fptr/tavro20/TavroDrv.h"
#include "core/Error.h"
#include "core/Logger.h"
#include "core/StringUtils.h"
#include "fptr/tavro20/Layouts.h"

namespace Orn::Fptr::Tavro20 {

namespace {

// Characters a line when the register does not tell.
constexpr int kNarrowLine = 20;

} // namespace

TavroDrv::TavroDrv(int modelCode, unsigned capabilities, const ModelDescriptor* descriptor)
    : descriptor_(descriptor), modelCode_(modelCode), capabilities_(capabilities) {}

// The link lock and the serial port are released by the protocol base.
TavroDrv::~TavroDrv() = default;

bool TavroDrv::hasCapability(unsigned mask) const { return (mask & capabilities_) != 0; }

bool TavroDrv::isModel(int code) const { return code == modelCode_; }

void TavroDrv::setEnabled(bool on) {
    if (on) {
        if (!isOpen()) open();
        return;
    }
    close();
}

bool TavroDrv::isEnabled() const { return isOpen(); }

std::optional<ModeState> TavroDrv::state() {
    logDriverEntry(L"state");
    ByteBuffer answer;
    try {
        answer = command(ByteBuffer{kCmdState});
    } catch (const Exception&) {
        return std::nullopt;
    }
    return StateAnswer(answer).value();
}

DeviceInfo TavroDrv::info() {
    logDriverEntry(L"info");
    if (!isOpen()) raiseError(kErrorNotEnabled);

    DeviceInfo out;
    if (const std::optional<ModeState> st = state()) out.mode = st->mode;

    // Whatever goes wrong with the status request means the register is not reachable.
    try {
        const ByteBuffer answer = command(ByteBuffer{kCmdStatus});
        const StatusAnswer status(answer);
        if (status.isStatus()) out.status = status.value();
    } catch (const Exception&) {
        raiseError(kErrorNoLink);
    }

    const ByteBuffer r19 = getReg(kRegisterChequeState, 0, 0);
    const ChequeStateRegister cheque(r19);
    if (cheque.ok()) out.cheque = cheque.value();

    const ByteBuffer r24 = getReg(kRegisterPrintSettings, 0, 0);
    const PrintSettingsRegister print(r24);
    if (print.ok()) out.print = print.value();
    out.charLineLength = out.print ? out.print->charLineLength : kNarrowLine;
    lineWidth_ = out.charLineLength;

    const ByteBuffer dev = command(ByteBuffer{kCmdDeviceType});
    const DeviceTypeAnswer device(dev);
    if (device.ok()) out.device = device.value();
    return out;
}

namespace {
// The link's timeouts while opened only to read, which is how a register is looked for: T1 (each
// line request) and T3 (the block's ACK) short, since a register answers at once and a silent
// speed should cost little; T5 (the answer) 2 s; T7 (the pause after a stray ENQ, which a line
// that echoes would otherwise repeat a hundred times) 10 ms.
struct LinkTimeout {
    int index;
    int ms;
};
constexpr LinkTimeout kReadOnlyTimeouts[] = {{1, 200}, {3, 200}, {5, 2000}, {7, 10}};
} // namespace

void TavroDrv::setSettings(const Settings& settings) {
    if (!device()) raiseError(kErrorInitFailed);
    configure(settings);
    const bool readOnly = settings.find(L"ReadOnly").toInt() != 0;
    if (readOnly == readOnly_) return;
    readOnly_ = readOnly;
    resetTimeouts();
    if (readOnly_)
        for (const LinkTimeout& t : kReadOnlyTimeouts) setTimeout(t.index, t.ms);
}

void TavroDrv::resetMode() {
    logDriverEntry(L"resetMode");
    singleByteCommand(kCmdExitMode);
}

void TavroDrv::setMode(int mode, int64_t password) {
    logDriverEntry(L"setMode");
    resetMode();
    if (mode == 0) return;
    ByteBuffer cmd{kCmdEnterMode, static_cast<uint8_t>(mode)};
    cmd.append(Utils::String::toBcdBytes(password < 0 ? 0 : password, 4));
    command(cmd);
}

std::wstring TavroDrv::runCommand(const std::wstring& commandText) {
    logDriverEntry(L"runCommand");
    ByteBuffer cmd;
    for (wchar_t c : commandText) cmd.append(static_cast<uint8_t>(c & 0xFF));
    const ByteBuffer reply = rawCommand(cmd);
    std::wstring answer;
    for (size_t i = 0; i < reply.size(); ++i) answer += static_cast<wchar_t>(reply[i]);
    return answer;
}

void TavroDrv::initTables() {
    logDriverEntry(L"initTables");
    singleByteCommand(kCmdInitTables);
}

void TavroDrv::resetSettings() {
    logDriverEntry(L"resetSettings");
    singleByteCommand(kCmdResetSettings);
}

void TavroDrv::resetSummary() {
    logDriverEntry(L"resetSummary");
    singleByteCommand(kCmdResetSummary);
}

} // namespace Orn::Fptr::Tavro20
