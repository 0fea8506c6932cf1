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

void spreadStatus(const StatusAnswer& st, ParameterSet& params) {
    params[kParamYear].setInt(st.year());
    params[kParamMonth].setInt(st.month());
    params[kParamDay].setInt(st.day());
    params[kParamHour].setInt(st.hour());
    params[kParamMinute].setInt(st.minute());
    params[kParamSecond].setInt(st.second());
    params[kParamDeviceFlags].setInt(st.flags());
    params[kParamShiftOpened].setBool(st.shiftOpen());
    st.serialNumber(params[kParamSerialNumber]);
    params[kParamModel].setInt(st.model());
    params[kParamMode].setInt(st.mode());
    params[kParamShiftNumber].setInt(st.shiftNumber());
    params[kParamCheckState].setInt(st.chequeState());
}

void spreadDeviceType(const DeviceTypeAnswer& dev, ParameterSet& params) {
    params[kParamVersionMajor].setInt(dev.versionMajor());
    params[kParamVersionMinor].setInt(dev.versionMinor());
    params[kParamVersionPatch].setInt(dev.versionPatch());
    params[kParamVersionBuild].setInt(dev.build());
    params[kParamDeviceName].setText(dev.name());
}

} // namespace

TavroDrv::TavroDrv(int modelCode, unsigned capabilities, const ModelDescriptor* descriptor)
    : descriptor_(descriptor), modelCode_(modelCode), capabilities_(capabilities) {}

// The link lock and the serial port are released by the protocol base.
TavroDrv::~TavroDrv() = default;

bool TavroDrv::hasCapability(unsigned mask) const { return (mask & capabilities_) != 0; }

bool TavroDrv::isModel(int code) const { return code == modelCode_; }

int TavroDrv::setEnabled(int how) {
    if (how < 0) return isEnabled() ? 1 : 0;
    if (how > 0) {
        if (!isOpen()) open();
        return 0;
    }
    close();
    return 0;
}

bool TavroDrv::isEnabled() const { return isOpen(); }

int TavroDrv::state(ParameterSet& /*params*/) {
    logDriverEntry(L"state");
    ByteBuffer answer;
    try {
        answer = command(ByteBuffer{kCmdState});
    } catch (const Exception&) {
        return -1;
    }
    if (answer.at(0) != kAnswerOk) return 0x0300;
    return answer.at(1) + 256 * answer.at(2);
}

int TavroDrv::info(ParameterSet& params) {
    logDriverEntry(L"info");
    if (!isOpen()) raiseError(kErrorNotEnabled);

    params[kParamMode].setInt(state(params) & 0xFF);
    params[kParamDecimals].setInt(2);

    // Whatever goes wrong with the status request means the register is not reachable.
    try {
        const ByteBuffer answer = command(ByteBuffer{kCmdStatus});
        const StatusAnswer status(answer);
        if (status.isStatus()) spreadStatus(status, params);
    } catch (const Exception&) {
        raiseError(kErrorNoLink);
    }

    const ByteBuffer r19 = getReg(kRegisterChequeState, 0, 0);
    const ChequeStateRegister cheque(r19);
    if (cheque.ok()) spreadChequeNumbers(cheque, params);

    const ByteBuffer r24 = getReg(kRegisterPrintSettings, 0, 0);
    const PrintSettingsRegister print(r24);
    if (print.ok()) spreadPrintSettings(print, params);
    else params[kParamCharLineLength].setInt(kNarrowLine);
    lineWidth_ = params[kParamCharLineLength].toInt();

    const ByteBuffer dev = command(ByteBuffer{kCmdDeviceType});
    const DeviceTypeAnswer device(dev);
    if (device.ok()) spreadDeviceType(device, params);
    return 0;
}

int TavroDrv::setSettings(const Settings& settings) {
    if (!device()) raiseError(kErrorInitFailed);
    configure(settings);
    return 0;
}

int TavroDrv::resetMode(ParameterSet& /*params*/) {
    logDriverEntry(L"resetMode");
    singleByteCommand(kCmdExitMode);
    return 0;
}

int TavroDrv::setMode(int mode, ParameterSet& params) {
    logDriverEntry(L"setMode");
    resetMode(params);
    if (mode == 0) return 0;
    // The operator password is decimal: read it so, never as octal for a leading zero.
    int64_t password = params[kParamUserPassword].toInt64();
    ByteBuffer cmd{kCmdEnterMode, static_cast<uint8_t>(mode)};
    cmd.append(Utils::String::toBcdBytes(password < 0 ? 0 : password, 4));
    command(cmd);
    return 0;
}

int TavroDrv::runCommand(const std::wstring& commandText, std::wstring& answer) {
    logDriverEntry(L"runCommand");
    ByteBuffer cmd;
    for (wchar_t c : commandText) cmd.append(static_cast<uint8_t>(c & 0xFF));
    ByteBuffer reply = rawCommand(cmd);
    answer.clear();
    for (size_t i = 0; i < reply.size(); ++i) answer += static_cast<wchar_t>(reply[i]);
    return static_cast<int>(answer.size());
}

int TavroDrv::reservedOperation() { return 0; }

int TavroDrv::initTables(ParameterSet& /*params*/) {
    logDriverEntry(L"initTables");
    singleByteCommand(kCmdInitTables);
    return 0;
}

int TavroDrv::resetSettings(ParameterSet& /*params*/) {
    logDriverEntry(L"resetSettings");
    singleByteCommand(kCmdResetSettings);
    return 0;
}

int TavroDrv::resetSummary(ParameterSet& /*params*/) {
    logDriverEntry(L"resetSummary");
    singleByteCommand(kCmdResetSummary);
    return 0;
}

} // namespace Orn::Fptr::Tavro20
