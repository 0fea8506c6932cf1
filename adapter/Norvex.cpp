// The adapter object itself: construction, the error frame, result codes, text conversion,
// the connection and the register settings programmed at open.
#include "adapter/Norvex.h"
#include "adapter/RegisterModes.h"

#include <cmath>
#include <cstdlib>

#include "core/ErrorCatalogue.h"
#include "core/Logger.h"
#include "core/Money.h"
#include "core/Platform.h"
#include "core/StringUtils.h"
#include "norvex.h"
#include "fptr/tavro20/FactoryDefaults.h"
#include "fptr/tavro20/ModelTables.h"
#include "fptr/tavro20/PortSpeeds.h"

namespace Orn::Fptr::Norvex {

namespace Str = Orn::Utils::String;

namespace {

using Tavro20::kFactoryAccessPassword;   // the register's factory defaults; the emulator uses the same
using Tavro20::kFactoryUserPassword;

constexpr int kModelDefault = Tavro20::kModel10;
constexpr int kModelLumo30 = Tavro20::kModel30;

using Tavro20::kPortSpeeds;
using Tavro20::kPortSpeedCodeUnlisted;
using Tavro20::kValuePortSpeed;
using Tavro20::PortSpeed;

// Register values programmed at open, in the order they are written.
struct ValueRow {
    int number;
    double value;
};
constexpr ValueRow kOpenValuesBeforeFooter[] = {
    {228, 0},  // "Формат и печать ЭЖ"
    {83, 3},   // print-line command setting
    {235, 3},  // "Печать скидок/надбавок в X и Z-отчёте и при регистрации"
    {252, 3},  // "Отображение налогов в Z-отчёте и при регистрации"
    {59, 3},   // "Печатать название чека продажи"
    {285, 0},  // "Печать служебныйх сообщений"
};
constexpr ValueRow kOpenValuesAfterFooter[] = {
    {286, 1},  // no description in the register's table
    {58, 0},   // "Обнулять счетчик чеков при закрытии смены"
    {67, 0},   // "Кол-во строк клише на КЛ"
};
constexpr int kValueThroughNumbering = 57;  // "Печатать сквозной номер документов"
constexpr int kValueCutAfterDocument = 51;  // "Отрезать чек после завершения"
constexpr int kValueHeaderLinesTape = 66;   // "Кол-во строк клише на ЧЛ"
constexpr int kValueHeaderLinesTotal = 284; // "Общее кол-во строк клише"
// Seven header lines set: the header is already in place (after a Z report).
constexpr double kFullHeader = 7.0;

const wchar_t* pageName(int32_t flag) { return flag == 2 ? L"OEM" : L"CP1251"; }

// The six status bytes GetStatusNum and answer field 4 give hosts, made from the register's last
// status in this one place: byte 3 (NORVEX_STATUS_PAPER_OUT) and byte 5 tell the paper's running
// out, byte 3's bit 7 the status's bit 5.
std::array<uint8_t, 6> statusBytesOf(const std::optional<Status>& status) {
    constexpr uint8_t kPaperOutOfByte5 = 0x40;
    constexpr uint8_t kStatusBit5Mirror = 0x80;
    const bool paperOut = !status || !status->paperLoaded;
    std::array<uint8_t, 6> bytes{0x3E, 0x12, 0x12, 0x12, 0x12, 0x76};
    if (paperOut) {
        bytes[NORVEX_STATUS_PAPER_BYTE - 1] |= NORVEX_STATUS_PAPER_OUT;
        bytes[4] |= kPaperOutOfByte5;
    }
    if (status && status->bit5) bytes[NORVEX_STATUS_PAPER_BYTE - 1] |= kStatusBit5Mirror;
    return bytes;
}

} // namespace

Norvex::Norvex() {
    try {
        log().logCall(3, L"Norvex", L"%d.%d.%d.%d", 1, 1, 6, 204);
        settings.set(L"Model", kModelDefault);
        settings.set(L"AccessPassword", kFactoryAccessPassword);
        settings.set(L"UserPassword", kFactoryUserPassword);
        settings.set(L"Port", 1);
        settings.set(L"BaudRate", Tavro20::kDefaultPortSpeed);
        settings.set(L"Bits", 8);
        settings.set(L"Parity", 0);
        settings.set(L"StopBits", 0);
        settings.set(L"TTYSuffix", L"ttyACM0");
        // The operator password is decimal: read so, never as octal for a leading zero.
        userPassword = settings.find(L"UserPassword").toInt64();
        driver.reset(createDriver(settings.find(L"Model").toInt()));
    } catch (...) {
        // Built while the library loads: a failure here leaves no driver, which every
        // operation then reports through drv().
    }
}

Norvex::~Norvex() {
    try {
        log().logCall(3, L"~Norvex");
    } catch (...) {
    }
}

// --- error frame ---------------------------------------------------------------------------

void Norvex::logAssignedError() noexcept {
    try {
        if (lastError.code() == 0) return;
        const std::wstring text = lastError.description();
        // The address as hexadecimal digits of its own: "%p" adds "0x" on some C libraries only.
        const unsigned long long address = reinterpret_cast<uintptr_t>(this);
        if (lastError.parameterCode() != 0)
            log().write(2, L"Объекту (0x%0*llX) присвоен код ошибки %d.%d (%ls)", int(2 * sizeof(void*)),
                        address, lastError.code(), lastError.parameterCode(), text.c_str());
        else
            log().write(2, L"Объекту (0x%0*llX) присвоен код ошибки %d (%ls)", int(2 * sizeof(void*)),
                        address, lastError.code(), text.c_str());
    } catch (...) {
    }
}

void Norvex::recordException(const Orn::Exception& e) noexcept {
    try {
        lastError.assign(e);
        // "Nothing reached the register" (62561) is untrue once the register took a fiscal
        // command of this call: the line failing after it is a lost answer (22), which the
        // register's counters settle as any other.
        if (lastError.code() == kErrorNoLink && driver && driver->fiscalCommandTaken()) {
            log().write(2, L"the line failed after the register took a fiscal command of this call: answer lost");
            lastError.set(kErrorNoAnswer, 0, std::wstring());
        }
    } catch (...) {
        lastError.set(kErrorOutOfMemory, 0, std::wstring());
    }
    logAssignedError();
}

void Norvex::recordOutOfMemory() noexcept {
    lastError.set(kErrorOutOfMemory, 0, std::wstring());
    logAssignedError();
}

void Norvex::recordUnexpected(const std::exception* e) noexcept {
    try {
        if (e)
            log().write(2, L"Необрабатываемое исключение (%ls)", Platform::fromAnsi(e->what()).c_str());
        else
            log().write(2, L"Неизвестное исключение");
    } catch (...) {
    }
    // Nothing may cross the library boundary: the failure stays as the last error.
    lastError.set(kErrorUnexpected, 0, std::wstring());
    logAssignedError();
}

int32_t Norvex::apiResultCode() const {
    return Orn::apiResultCode(lastError.code());
}

int32_t Norvex::initError(int32_t code) {
    log().logCall(3, L"initError", L"%d", code);
    lastError.set(code, 0, std::wstring());
    return apiResultCode();
}

std::wstring Norvex::errorDescription(int32_t number) {
    log().logCall(3, L"errorDescription", L"%d", number);
    if (number == NORVEX_LAST_ERROR) return lastError.description();
    bool found = false;
    std::wstring text = apiResultText(number, &found);
    return found ? text : std::wstring(kNoDescription);
}

// --- helpers shared by the families ----------------------------------------------------------

AbstractFptrDriver& Norvex::drv() {
    if (!driver) raiseError(kErrorDeviceNotFound);
    return *driver;
}

std::wstring Norvex::readRegister(int reg, int first, int second) {
    readings.recordAmount(drv().amountRegister(reg, first, second));
    return readings.summ.toText();
}

void Norvex::readInfo() {
    const DeviceInfo info = drv().info();
    readings.record(info);
    if (info.status) style.textFieldCheckOnly = info.status->fiscal;
}

void Norvex::enterMode(int mode) { drv().setMode(mode, userPassword); }

TextLayout Norvex::textLayout() const { return style.layout(readings.charLineLength.toInt()); }

namespace {
// Amounts and quantities share the register's amount field.
int64_t registerUnits(double value, int decimals, int32_t parameterCode) {
    return Money::toRegisterUnits(value, decimals, Money::bcdFieldLimit(kAmountBcdBytes), parameterCode);
}
} // namespace

int64_t Norvex::amountToMinorUnits(double amount, int32_t parameterCode) {
    return registerUnits(amount, pricePointPosition(), parameterCode);
}

void Norvex::checkQuantity(double quantity) {
    registerUnits(quantity, kQuantityDecimals, kBadQuantity);
}

void Norvex::checkTextField(const std::wstring& text) {
    if (!drv().textFieldFits(text, style.format.attributes, style.textFieldCheckOnly))
        raiseError(kErrorInvalidValue, kBadCaption,
                   parameterErrorText(kBadCaption) + L": текст не помещается в одну команду");
}

double Norvex::minorUnitsToAmount(int64_t value) {
    return static_cast<double>(value) * std::pow(10.0, -pricePointPosition());
}

// --- text conversion -----------------------------------------------------------------------

std::wstring Norvex::decode(const char* text, int32_t flag) {
    if (flag == 0) flag = decoderFlag;
    log().logCall(3, L"decode", L"from %ls", pageName(flag));
    if (!text) return std::wstring();
    if (flag == 2) return Platform::fromOem(std::string(text));
    return Str::fromCp1251(text);
}

std::string Norvex::decode(const std::wstring& text, int32_t flag) {
    if (flag == 0) flag = decoderFlag;
    log().logCall(3, L"decode", L"\"%ls\" (to %ls)", text.c_str(), pageName(flag));
    if (flag == 2) return Platform::toOem(text);
    return Str::toCp1251(text);
}

void Norvex::setDecoderFlag(int32_t flag) {
    log().logCall(3, L"setDecoderFlag", L"%d", flag);
    decoderFlag = flag;
}

// --- connection ----------------------------------------------------------------------------

int32_t Norvex::updateModel() {
    log().logCall(4, L"updateModel");
    readInfo();
    const int32_t reported = readings.model.toInt();
    log().write(3, L"Определенная модель ККМ - %d", reported);
    return reported == kModelLumo30 ? kModelLumo30 : kModelDefault;
}

int32_t Norvex::openDLL(const std::wstring& adminName, const std::wstring& accessPassword,
                        const std::wstring& port, const std::wstring& baudRate) {
    log().logCall(3, L"openDLL", L"\"%ls\" \"%ls\" \"%ls\" \"%ls\"", adminName.c_str(),
                  accessPassword.c_str(), port.c_str(), baudRate.c_str());
    const int32_t result = run([&] {
        // The number follows "COM"; without it the text from its third character on.
        std::wstring portText;
        const size_t com = port.find(L"COM");
        if (com != std::wstring::npos)
            portText = port.substr(com + 3);
        else if (port.size() >= 2)
            portText = port.substr(2);
        else
            raiseError(kErrorInvalidValue, kBadPortNumber);  // no port number at all

        const std::wstring override = Platform::getEnv(L"NORVEX_COM");
        if (!override.empty()) {
            log().write(2, L"Подмена номера порта на %ls", override.c_str());
            portText = override;
        }

        settings.set(L"Model", kModelDefault);
        settings.set(L"Port", Str::parseInt(portText));
        settings.set(L"AccessPassword", accessPassword);
        if (!baudRate.empty()) settings.set(L"BaudRate", baudRate);
        const bool readOnly = Platform::getEnv(L"NORVEX_READ_ONLY") == L"1";
        settings.set(L"ReadOnly", readOnly ? 1 : 0);

        drv().setSettings(settings);
        drv().setEnabled(true);
        if (readOnly) {
            openReadOnly();
            return;
        }

        useDriverOfModel();
        if (readings.checkState.toInt() != 0) drv().cancelCheque();

        configureRegister(adminName);
        journal_.prepare();
        opened = true;
    });
    if (!opened && driver) {
        // A failed open must not keep the port: a retry with other settings opens it anew.
        const NorvexError failure = lastError;
        protect([&] { driver->setEnabled(false); });
        lastError = failure;
    }
    return result;
}

void Norvex::useDriverOfModel() {
    const int32_t model = updateModel();
    settings.set(L"Model", model);
    std::unique_ptr<AbstractFptrDriver> detected(createDriver(model));
    if (!detected) raiseError(kErrorDeviceNotFound);
    if (detected.get() != driver.get()) {
        // The old driver releases its port when it is destroyed.
        driver.reset();
        driver = std::move(detected);
    } else {
        detected.release();
    }

    drv().setSettings(settings);
    drv().setEnabled(true);
    readInfo();
}

void Norvex::openReadOnly() {
    // A speed where nothing answers costs a single line request. Once the register answered it is
    // opened, whatever the reads after it say: CloseDLL tells a register there from none.
    if (!drv().state()) raiseError(kErrorNoLink);
    opened = true;
    useDriverOfModel();
    if (prepareAnswerFields(kAnswerIdentity) != 0) return;
    const auto flag = [](bool on) { return static_cast<uint8_t>(on ? 1 : 0); };
    const int32_t model = readings.model.toInt();
    answer.setHexBytes(Field::IdentityModel, {static_cast<uint8_t>(model)});
    size_t count = 0;
    const ModelEntry* models = registryEntries(count);
    for (size_t i = 0; i < count; ++i)
        if (models[i].modelCode == model) answer.set(Field::IdentityModelName, models[i].displayName);
    answer.set(Field::IdentityDeviceName, readings.deviceName.toText());
    answer.set(Field::IdentitySerial, readings.serialNumber.toText());
    answer.setHexBytes(Field::IdentityFiscal, {flag(readings.status && readings.status->fiscal)});
    answer.setHexBytes(Field::IdentityShiftOpen, {flag(readings.shiftOpened.toBool(false))});
    answer.setHexBytes(Field::IdentityReceiptOpen, {flag(readings.checkState.toInt() != 0)});
    answer.set(Field::IdentitySpeed, std::to_wstring(settings.find(L"BaudRate").toInt(Tavro20::kDefaultPortSpeed)));
}

void Norvex::configureRegister(const std::wstring& adminName) {
    try {
        AbstractFptrDriver& d = drv();
        enterMode(kModeProgramming);
        updateMode(false);
        d.setCaption(kCaptionAdminName, adminName);
        for (const ValueRow& row : kOpenValuesBeforeFooter) d.setValue(row.number, row.value);
        d.setCaption(kCaptionFooterLine, std::wstring());
        for (const ValueRow& row : kOpenValuesAfterFooter) d.setValue(row.number, row.value);

        const double numbering = d.value(kValueThroughNumbering).value_or(0);
        const int32_t cleared = static_cast<int32_t>(numbering) & ~2;
        d.setValue(kValueThroughNumbering, cleared);

        setHeaderLineCount(false);
        lastError.clear();
        drv().resetMode();
        updateMode(false);
    } catch (const Orn::Exception&) {
        // The open does not depend on these settings being accepted.
    }
}

int32_t Norvex::closeDLL() {
    log().logCall(3, L"closeDLL");
    return run([&] {
        drv().setEnabled(false);
        opened = false;
    });
}

int32_t Norvex::setBaudrate(const std::wstring& rate) {
    log().logCall(3, L"setBaudrate", L"%ls", rate.c_str());
    return run([&] {
        enterMode(kModeProgramming);
        updateMode(false);
        // The rate's text as written, so "09600" or "9600.0" select the unlisted code (4800).
        int code = kPortSpeedCodeUnlisted;
        for (const PortSpeed& row : kPortSpeeds)
            if (rate == std::to_wstring(row.rate)) code = row.code;
        drv().setValue(kValuePortSpeed, code);
    });
}

// --- status and mode -----------------------------------------------------------------------

int32_t Norvex::status() {
    log().logCall(3, L"status");
    lastError.clear();
    answer.setStatusBytes({});
    return run([&] {
        readInfo();
        answer.setStatusBytes(statusBytesOf(readings.status));
    });
}

uint8_t Norvex::statusByte(uint32_t n) {
    log().logCall(3, L"statusByte", L"%d", static_cast<int>(n));
    return answer.statusByte(n);
}

void Norvex::updateMode(bool force) {
    log().logCall(4, L"updateMode");
    const NorvexError saved = lastError;
    if (saved.code() == 0 || force)
        protect([&] {
            const std::optional<ModeState> st = drv().state();
            readings.mode.setInt(st ? st->mode : 0xFF);
        });
    lastError = saved;
}

int32_t Norvex::pricePointPosition() {
    log().logCall(3, L"pricePointPosition");
    return kPricePointPosition;
}

// --- register values -----------------------------------------------------------------------

void Norvex::useAccessPassword(const std::wstring& password) {
    settings.set(L"AccessPassword", password);
    drv().setSettings(settings);
}

void Norvex::setHeaderLineCount(bool full) {
    const double lines = full ? 7.0 : 1.0;
    settings_.setValue(kValueHeaderLinesTape, lines);
    settings_.setValue(kValueHeaderLinesTotal, lines);
    lastError.clear();
}

std::wstring Norvex::summ() {
    log().logCall(3, L"summ");
    return Str::format(L"%.2lf", readings.summ.toDouble(0.0));
}

void Norvex::printHeaderAhead() {
    printHeader();
    lastError.clear();
}

int32_t Norvex::printHeader() {
    log().logCall(3, L"printHeader");
    return run([&] {
        enterMode(kModeProgramming);
        updateMode(false);
        const double headerLines = drv().value(kValueHeaderLinesTape).value_or(0.0);

        // Seven header lines are already set after a Z report: the header then stays unprinted.
        if (headerLines != kFullHeader) {
            setHeaderLineCount(true);
            enterMode(kModeProgramming);
            updateMode(false);
            const double savedCut = drv().value(kValueCutAfterDocument).value_or(0.0);
            drv().setValue(kValueCutAfterDocument, 0.0);
            try {
                drv().printHeader();
                drv().setValue(kValueCutAfterDocument, savedCut);
            } catch (const Orn::Exception& e) {
                // Put the cut option back before reporting; if even that is refused, the
                // header failure is still the one worth reporting.
                const int32_t code = e.code();
                const int32_t parameterCode = e.parameterCode();
                try {
                    drv().setValue(kValueCutAfterDocument, savedCut);
                } catch (const Orn::Exception&) {
                }
                raiseError(code, parameterCode);
            }
        }

        setHeaderLineCount(false);
        drv().resetMode();
        updateMode(false);
    });
}

} // namespace Orn::Fptr::Norvex
