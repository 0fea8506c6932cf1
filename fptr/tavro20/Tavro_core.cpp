// Driver core: construction, connection state, register state and device information, modes,
// the raw command pass-through and the single-byte service commands.
#include "fptr/tavro20/TavroDrv.h"
#include "core/Error.h"
#include "core/Logger.h"
#include "core/StringUtils.h"

namespace Orn { namespace Fptr { namespace Tavro20 {

namespace {
void entry(const wchar_t* name) { Logger::instance().logCall(4, name); }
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
    entry(L"state");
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
    entry(L"info");
    if (!isOpen()) raiseError(kErrorNotEnabled);

    params[kParamMode].setInt(state(params) & 0xFF);
    params[kParamDecimals].setInt(2);

    // Whatever goes wrong with the status request means the register is not reachable.
    try {
        ByteBuffer st = command(ByteBuffer{kCmdStatus});
        if (st.at(0) == kAnswerStatus) {
            params[kParamYear].setInt(yearFromTwoDigits(static_cast<int>(bcdAt(st, 3, 1))));
            params[kParamMonth].setInt(static_cast<int>(bcdAt(st, 4, 1)));
            params[kParamDay].setInt(static_cast<int>(bcdAt(st, 5, 1)));
            params[kParamHour].setInt(static_cast<int>(bcdAt(st, 6, 1)));
            params[kParamMinute].setInt(static_cast<int>(bcdAt(st, 7, 1)));
            params[kParamSecond].setInt(static_cast<int>(bcdAt(st, 8, 1)));
            params[kParamDeviceFlags].setInt(st.at(9));
            params[kParamShiftOpened].setBool((st.at(9) & 0x02) != 0);
            params[kParamSerialNumber].setText(hexAt(st, 10, 4));
            params[kParamModel].setInt(st.at(14));
            params[kParamMode].setInt(st.at(17));
            params[kParamShiftNumber].setInt(static_cast<int>(bcdAt(st, 20, 2)));
            params[kParamCheckState].setInt(st.at(22) & 7);
        }
    } catch (const Exception&) {
        raiseError(kErrorNoLink);
    }

    ByteBuffer r19 = getReg(kRegisterChequeState, 0, 0);
    if (r19.at(1) == 0) {
        params[kParamCheckState].setInt(r19.at(3) & 7);
        params[kParamCheckNumber].setInt(static_cast<int>(bcdAt(r19, 4, 2)));
        params[kParamDocumentNumber].setInt64(bcdAt(r19, 6, 4));
    }

    ByteBuffer r24 = getReg(kRegisterPrintSettings, 0, 0);
    if (r24.at(1) == 0) {
        params[kParamCharLineLength].setInt(static_cast<int>(bcdAt(r24, 2, 1)));
        params[kParamPixelLineLength].setInt(static_cast<int>(bcdAt(r24, 3, 2)));
        params[kParamPrintSetting2].setInt(static_cast<int>(bcdAt(r24, 5, 1)));
        params[kParamPrintSetting4].setInt(static_cast<int>(bcdAt(r24, 6, 2)));
        params[kParamPrintSetting1].setInt(static_cast<int>(bcdAt(r24, 8, 1)));
        params[kParamPrintSetting3].setInt(static_cast<int>(bcdAt(r24, 9, 2)));
    } else {
        params[kParamCharLineLength].setInt(20);
    }
    lineWidth_ = params[kParamCharLineLength].toInt();

    // The device-type answer starts with its error code alone.
    ByteBuffer dev = command(ByteBuffer{kCmdDeviceType});
    if (!dev.empty() && dev[0] == 0) {
        params[kParamVersionMajor].setInt(static_cast<int>(bcdAt(dev, 6, 1)));
        params[kParamVersionMinor].setInt(static_cast<int>(bcdAt(dev, 7, 1)));
        params[kParamVersionPatch].setInt(static_cast<int>(bcdAt(dev, 8, 1)));
        params[kParamVersionBuild].setInt(static_cast<int>(bcdAt(dev, 9, 2)));
        params[kParamDeviceName].setText(dev.size() > 11 ? decodeText(dev.data() + 11, dev.size() - 11) : std::wstring());
    }
    return 0;
}

int TavroDrv::setSettings(const Settings& settings) {
    if (!device()) raiseError(kErrorInitFailed);
    configure(settings);
    return 0;
}

int TavroDrv::resetMode(ParameterSet& /*params*/) {
    entry(L"resetMode");
    return singleByteCommand(kCmdExitMode);
}

int TavroDrv::setMode(int mode, ParameterSet& params) {
    entry(L"setMode");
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
    entry(L"runCommand");
    ByteBuffer cmd;
    for (wchar_t c : commandText) cmd.append(static_cast<uint8_t>(c & 0xFF));
    ByteBuffer reply = rawCommand(cmd);
    answer.clear();
    for (size_t i = 0; i < reply.size(); ++i) answer += static_cast<wchar_t>(reply[i]);
    return static_cast<int>(answer.size());
}

int TavroDrv::reservedOperation() { return 0; }

int TavroDrv::initTables(ParameterSet& /*params*/) {
    entry(L"initTables");
    return singleByteCommand(kCmdInitTables);
}

int TavroDrv::resetSettings(ParameterSet& /*params*/) {
    entry(L"resetSettings");
    return singleByteCommand(kCmdResetSettings);
}

int TavroDrv::resetSummary(ParameterSet& /*params*/) {
    entry(L"resetSummary");
    return singleByteCommand(kCmdResetSummary);
}

}}} // namespace Orn::Fptr::Tavro20
