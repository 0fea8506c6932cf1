/*
 * Turns numeric error codes into texts and exceptions. Each catalogue table is built once, on
 * first use, into a code-to-text map held in a function-local static. The public lookups pick a
 * map and fall back to kNoDescription. The Error classes prefer a stored description and otherwise
 * ask their family's lookup, while raiseError and raise log every failure before throwing.
 * errorFromRegisterCode translates a register's error byte into a code through a map assembled
 * from two tables.
 */
#include "Error.h"

#include <map>
#include <string>

#include "ErrorCatalogue.h"
#include "Logger.h"
#include "Platform.h"

namespace Orn {

using namespace Catalogue;

const wchar_t* const kNoDescription = L"Описание ошибки недоступно";

namespace {

const wchar_t* const kNotSupportedSuffix = L" не поддерживается в данной модели оборудования";

// Code -> text map of one table, built on first use.
template <typename Row, typename TextOf>
std::map<int32_t, std::wstring> buildMap(const Row* rows, size_t n, TextOf textOf) {
    std::map<int32_t, std::wstring> m;
    for (size_t i = 0; i < n; ++i) {
        std::wstring text = textOf(rows[i]);
        // emplace keeps the first row for a code, so a later duplicate row never replaces it.
        if (!text.empty()) m.emplace(rows[i].code, text);  // rows without a text of their own stay out
    }
    return m;
}

std::wstring lookup(const std::map<int32_t, std::wstring>& m, int32_t code, bool* found = nullptr) {
    auto it = m.find(code);
    if (found) *found = it != m.end();
    // Any absent code gets the common fallback text, and found tells the caller whether it was the
    // fallback.
    return it != m.end() ? it->second : std::wstring(kNoDescription);
}

std::wstring plainText(const CodeText& r) {
    return r.text ? std::wstring(r.text) : std::wstring();
}

const std::map<int32_t, std::wstring>& driverMap() {
    static const std::map<int32_t, std::wstring> m = buildMap(kDriverTable, kDriverTableSize, plainText);
    return m;
}

const std::map<int32_t, std::wstring>& parameterMap() {
    static const std::map<int32_t, std::wstring> m =
        buildMap(kParameterTable, kParameterTableSize, [](const ParameterRow& r) {
            // A row with its own text uses it whole; otherwise the name is prefixed, and a row
            // with neither is left out by buildMap.
            if (r.text) return std::wstring(r.text);
            return r.name ? std::wstring(L"Ошибка в ") + r.name : std::wstring();
        });
    return m;
}

const std::map<int32_t, std::wstring>& fptrMap() {
    static const std::map<int32_t, std::wstring> m =
        buildMap(kFptrTable, kFptrTableSize, [](const FptrRow& r) {
            return r.text ? std::wstring(r.text) : std::wstring();
        });
    return m;
}

const std::map<int32_t, std::wstring>& scaleLPMap() {
    static const std::map<int32_t, std::wstring> m = buildMap(kScaleLPTable, kScaleLPTableSize, plainText);
    return m;
}

const std::map<int32_t, std::wstring>& scaleMap() {
    static const std::map<int32_t, std::wstring> m = buildMap(kScaleTable, kScaleTableSize, plainText);
    return m;
}

const std::map<int32_t, std::wstring>& rcpprnMap() {
    static const std::map<int32_t, std::wstring> m =
        buildMap(kRcpprnTable, kRcpprnTableSize, [](const RcpprnRow& r) {
            const std::wstring name = r.text ? r.text : L"";
            // The kind decides how the stored words are framed. Full returns them unchanged, so a
            // Full row without text comes out empty and stays out of the map.
            switch (r.kind) {
            case RcpprnText::Feature: return name + kNotSupportedSuffix;
            case RcpprnText::InvalidField: return L"Неверное значение в поле " + name;
            case RcpprnText::UnsupportedField: return L"Значение в поле " + name + kNotSupportedSuffix;
            case RcpprnText::Full: break;
            }
            return name;
        });
    return m;
}

const std::map<int32_t, std::wstring>& apiMap() {
    static const std::map<int32_t, std::wstring> m = buildMap(kApiResultTable, kApiResultTableSize, plainText);
    return m;
}

// Register byte -> error code, from the fiscal rows and the bytes that mean driver codes.
const std::map<int, int32_t>& registerByteMap() {
    // Built once by an immediately called lambda. The fiscal rows go in first and emplace never
    // overwrites, so where a byte appears in both tables the fiscal row's code wins.
    static const std::map<int, int32_t> m = [] {
        std::map<int, int32_t> r;
        for (size_t i = 0; i < kFptrTableSize; ++i)
            if (kFptrTable[i].registerByte != kNoByte) r.emplace(kFptrTable[i].registerByte, kFptrTable[i].code);
        for (size_t i = 0; i < kRegisterBytesToDriverCodesSize; ++i)
            r.emplace(kRegisterBytesToDriverCodes[i].registerByte, kRegisterBytesToDriverCodes[i].code);
        return r;
    }();
    return m;
}

// Family tables answer only for their own range; everything above -199 is the driver's.
std::wstring familyText(int32_t code, int32_t low, int32_t high,
                        const std::map<int32_t, std::wstring>& (*table)()) {
    // Every family code lies below -199; anything at or above it is a driver code and goes to the
    // driver table. For fptr, -3807 is looked up in the fptr map, -1 gets the driver's text, and
    // -5000, below the range, gets the fallback.
    if (code < -199) {
        if (code < low || code > high) return kNoDescription;
        return lookup(table(), code);
    }
    return driverErrorText(code);
}

} // namespace

std::wstring driverErrorText(int32_t code) { return lookup(driverMap(), code); }

std::wstring parameterErrorText(int32_t parameterCode) {
    // Only 0 down to -200 is looked up; any other code gets the fallback without a search.
    if (parameterCode < -200 || parameterCode > 0) return kNoDescription;
    return lookup(parameterMap(), parameterCode);
}

std::wstring fptrErrorText(int32_t code) { return familyText(code, -3971, -3800, fptrMap); }
std::wstring scaleLPErrorText(int32_t code) { return familyText(code, -2099, -2001, scaleLPMap); }
std::wstring scaleErrorText(int32_t code) { return familyText(code, -2705, -2700, scaleMap); }
std::wstring rcpprnErrorText(int32_t code) { return familyText(code, -6107, -6001, rcpprnMap); }

std::wstring apiResultText(int32_t code, bool* found) { return lookup(apiMap(), code, found); }

int32_t apiResultCode(int32_t errorCode) {
    // A linear scan in table order: the first row for an error code wins, and an unlisted code
    // gives kResultUnlisted.
    for (size_t i = 0; i < Catalogue::kApiResultCodesSize; ++i)
        if (Catalogue::kApiResultCodes[i].error == errorCode) return Catalogue::kApiResultCodes[i].result;
    return Catalogue::kResultUnlisted;
}

// ---- Error family

std::wstring Error::description() const {
    if (!description_.empty()) return description_;
    // An Error with no stored text reads the driver table, whatever code it holds.
    return driverErrorText(code_);
}

std::wstring Error::parameterDescription() const { return kNoDescription; }

void Error::clear() {
    code_ = 0;
    parameterCode_ = 0;
    description_.clear();
}

void Error::assign(const Exception& e) {
    // Only the exception's description is copied. A plain Exception gives an empty one, so the
    // stored text stays empty and description() later falls back to a table.
    const std::wstring d = e.description();
    const int32_t p = e.parameterCode();
    const int32_t c = e.code();
    set(c, p, d);
}

void Error::set(int32_t code, int32_t parameterCode, const std::wstring& description) {
    code_ = code;
    parameterCode_ = parameterCode;
    description_ = description;
}

void Error::assign(const Error& other) {
    // Copies other's description() through its virtual call, so a family error's table text
    // becomes the stored text of this one.
    const std::wstring d = other.description();
    const int32_t p = other.parameterCode();
    const int32_t c = other.code();
    set(c, p, d);
}

std::wstring FptrError::description() const {
    if (!storedDescription().empty()) return storedDescription();
    return fptrErrorText(code());
}

std::wstring FptrError::parameterDescription() const { return parameterErrorText(parameterCode()); }

std::wstring ScaleLPError::description() const {
    if (!storedDescription().empty()) return storedDescription();
    return scaleLPErrorText(code());
}

std::wstring ScaleError::description() const {
    if (!storedDescription().empty()) return storedDescription();
    return scaleErrorText(code());
}

std::wstring RcpprnError::description() const {
    if (!storedDescription().empty()) return storedDescription();
    return rcpprnErrorText(code());
}

// No table stands behind this family, so with no stored text the description is empty.
std::wstring PayCardError::description() const { return storedDescription(); }

// ---- Exceptions

// A rejected parameter is always reported as "invalid value" with the parameter beside it.
Exception::Exception(int32_t code, int32_t parameterCode)
    : code_(parameterCode != 0 ? kErrorInvalidValue : code), parameterCode_(parameterCode) {}

std::string Exception::message() const { return "QLM Error (" + std::to_string(code()) + ")"; }

CustomDescriptionException::CustomDescriptionException(int32_t code, const std::wstring& description,
                                                       int32_t parameterCode)
    : Exception(code, parameterCode), description_(description) {}

std::string CustomDescriptionException::message() const {
    // The description goes through Platform::toAnsi because message() returns a narrow string.
    return "QLM Error (" + std::to_string(code()) + " - " + Platform::toAnsi(description_) + ")";
}

void logRaised(int32_t code, int32_t parameterCode, const std::wstring& description) {
    Logger::instance().write(2, L"Ошибка %d.%d (%ls)", static_cast<int>(code), static_cast<int>(parameterCode),
                             description.c_str());
}

void raiseError(int32_t code, int32_t parameterCode, const std::wstring& description) {
    // Code 0 means success and returns without logging. A non-empty description selects the
    // exception that carries it.
    if (code == 0) return;
    logRaised(code, parameterCode, description);
    if (!description.empty()) throw CustomDescriptionException(code, description, parameterCode);
    throw Exception(code, parameterCode);
}

int32_t errorFromRegisterCode(int32_t registerCode) {
    if (registerCode < 0) return registerCode;
    if (registerCode == 0) return 0;
    const auto& m = registerByteMap();
    auto it = m.find(registerCode);
    if (it != m.end()) return it->second;
    // Unknown bytes are logged before the unexpected-error code is returned, so each one leaves a
    // trace.
    Logger::instance().write(2, L"Запрос неизвестная ошибка %d протокола TAVRO", static_cast<int>(registerCode));
    return kErrorUnexpected;
}

} // namespace Orn
