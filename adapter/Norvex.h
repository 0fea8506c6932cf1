#pragma once
// The adapter: the one object that implements every API operation on top of the
// fiscal-printer driver interface. Its sources are split by operation family.
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "adapter/Answer.h"
#include "adapter/Documents.h"
#include "adapter/FiscalDocument.h"
#include "adapter/Journal.h"
#include "adapter/NorvexError.h"
#include "adapter/PrintStyle.h"
#include "adapter/Receipts.h"
#include "adapter/RegisterReports.h"
#include "adapter/RegisterSettings.h"
#include "core/Error.h"
#include "core/Logger.h"
#include "core/Value.h"
#include "adapter/Readings.h"
#include "adapter/RegisterNumbers.h"
#include "fptr/AbstractFptrDriver.h"

namespace Orn::Fptr::Norvex {

using Orn::AdapterErrorCode;
using Orn::kErrorAlreadyOpened;
using Orn::kErrorChequeTypeUnsupported;
using Orn::kErrorFiscalDocOpened;
using Orn::kErrorNoFiscalDoc;
using Orn::kErrorNotOpened;

// The decimals of the amounts the register keeps.
constexpr int32_t kPricePointPosition = kAmountDecimals;
// Every line goes to department 0, every command is performed (not only checked).
constexpr int kDepartment = 0;
constexpr bool kPerform = false;

class Norvex {
public:
    Norvex();
    virtual ~Norvex();
    Norvex(const Norvex&) = delete;
    Norvex& operator=(const Norvex&) = delete;

    // --- connection and settings -------------------------------------------------------
    int32_t openDLL(const std::wstring& adminName, const std::wstring& accessPassword,
                    const std::wstring& port, const std::wstring& baudRate);
    int32_t closeDLL();
    int32_t setBaudrate(const std::wstring& rate);
    int32_t status();
    uint8_t statusByte(uint32_t n);
    void updateMode(bool force);
    int32_t updateModel();
    int32_t pricePointPosition();
    std::wstring decode(const char* text, int32_t flag);
    std::string decode(const std::wstring& text, int32_t flag);
    void setDecoderFlag(int32_t flag);
    int32_t initError(int32_t code);
    std::wstring errorDescription(int32_t number);
    int32_t apiResultCode() const;
    bool isOpened() const { return opened; }
    void setHeaderLineCount(bool full);
    // Programming the register: captions, values, the clock.
    RegisterSettings& registerSettings() { return settings_; }
    // A new access password the register took: the link sends it from now on.
    void useAccessPassword(const std::wstring& password);

    // --- answer fields -------------------------------------------------------------------
    // A status query that leaves the answer of this code: its status fields filled, the others
    // empty, as many as the code's answer has (AnswerFields.def), or `count`.
    int32_t prepareAnswerFields(int32_t code) { return prepareAnswerFields(code, Orn::Fptr::Norvex::answerFieldCount(code)); }
    int32_t prepareAnswerFields(int32_t code, int32_t count);
    // Reader side of the GetFld family (a missing field reads as the empty text).
    const Answer& answerFields() const { return answer; }
    int32_t answerFieldCount() const { return answer.count(); }
    uint32_t answerFieldHex(int32_t n, int bytes) const { return answer.hex(n, bytes); }   // GetFldInt 4, Word 2, Byte 1
    double answerFieldDouble(int32_t n) const { return answer.number(n); }               // GetFldFloat
    std::wstring answerFieldText(int32_t n) const { return answer.text(n); }             // GetFldStr (before encoding)

    // --- receipts ------------------------------------------------------------------------
    Receipts& receipts() { return receipts_; }
    std::wstring summ();
    int32_t printHeader();
    // The header ahead of a document (a cash move, a report, a shift's opening): one that fails
    // to print stops nothing, and its failure is not the document's result.
    void printHeaderAhead();

    // --- fiscal documents and free text --------------------------------------------------
    Documents& documents() { return documents_; }
    int32_t printFormatString(int8_t attribute, const std::wstring& text);
    int32_t printString(const std::wstring& text);
    int32_t closeNonFiscalDoc();
    int32_t printFooter();
    int32_t cut(int32_t feedLines);
    std::wstring serialNumber();
    std::wstring docNumber();
    std::wstring inn();
    std::wstring cashier();
    std::wstring date();
    std::wstring time();

    // --- reports, the shift and device information -------------------------------------------
    RegisterReports& reports() { return reports_; }
    int32_t setSeanceState(bool started);
    int32_t openDrawer();

    // --- document journal ----------------------------------------------------------------
    Journal& journal() { return journal_; }

    // --- read access for the API layer and tests -----------------------------------------
    const NorvexError& error() const { return lastError; }
    const Settings& connectionSettings() const { return settings; }
    Readings& registerReadings() { return readings; }
    // What the adapter chooses of printed text and lines, for the tests.
    const TextFormat& currentTextFormat() const { return style.format; }
    // How the next text prints, for the operation families that print.
    PrintStyle& printStyle() { return style; }
    int32_t currentRegistrationFlags() const { return style.registrationFlags; }
    void setRegistrationFlags(int32_t flags) { style.registrationFlags = flags; }
    TextLayout textLayout() const;
    bool textFieldsCheckOnly() const { return style.textFieldCheckOnly; }
    void setTextFieldsCheckOnly(bool on) { style.textFieldCheckOnly = on; }
    int64_t operatorPassword() const { return userPassword; }
    AbstractFptrDriver* currentDriver() const { return driver.get(); }
    int32_t currentDecoderFlag() const { return decoderFlag; }

    // --- shared by the operation families --------------------------------------------------
    // The start of an API call, for the driver to tell a fiscal command of this call taken.
    void beginCall() noexcept {
        if (driver) driver->beginCall();
    }
    // Runs body with the last error cleared; a failure becomes the last error. Returns
    // apiResultCode(). Nothing escapes.
    template <typename Body>
    int32_t run(Body&& body) noexcept {
        lastError.clear();
        protect(std::forward<Body>(body));
        return apiResultCode();
    }

    // Runs body keeping the last error it finds; a failure becomes the last error.
    // True when the body completed.
    template <typename Body>
    bool protect(Body&& body) noexcept {
        try {
            body();
            return true;
        } catch (const Orn::Exception& e) {
            recordException(e);
        } catch (const std::bad_alloc&) {
            recordOutOfMemory();
        } catch (const std::exception& e) {
            recordUnexpected(&e);
        } catch (...) {
            recordUnexpected(nullptr);
        }
        return false;
    }

    // The driver in use; raises -9 when there is none (a model the registry does not know).
    AbstractFptrDriver& drv();
    // Reads amount register reg (first, second) into the readings and returns its text.
    std::wstring readRegister(int reg, int first, int second);
    // Asks the driver's info and keeps what it read.
    void readInfo();
    // Enters a register mode with the operator password.
    void enterMode(int mode);
    // Money between currency amounts and the driver's minor units (pricePointPosition decimals).
    // An amount the register cannot take (NaN, negative, too large for its field) raises -6
    // with parameterCode; callers convert before they send anything.
    int64_t amountToMinorUnits(double amount, int32_t parameterCode);
    double minorUnitsToAmount(int64_t value);
    // Raises -6 (Quantity) for a quantity the register cannot take, as the money above.
    void checkQuantity(double quantity);
    // Raises -6 (Caption) when a cash-move text cannot go to the register in one command.
    void checkTextField(const std::wstring& text);
    // Makes code the last error, as a failure the operation found itself; its API result code.
    int32_t failWith(int32_t code) {
        lastError.set(code, 0, std::wstring());
        return apiResultCode();
    }
    // Answer field writers; the field vector grows when n is beyond its end.
    void setAnswerField(size_t n, const std::wstring& text) { answer.set(n, text); }
    void setAnswerHex16(size_t n, uint16_t value) { answer.setHex16(n, value); }    // low byte first
    void setAnswerAmount(size_t n, double amount) { answer.setAmount(n, amount); }  // "%lf"

private:
    // The log the operations write their entry records and failures to.
    static Logger& log() { return Logger::instance(); }
    void recordException(const Orn::Exception& e) noexcept;
    void recordOutOfMemory() noexcept;
    void recordUnexpected(const std::exception* e) noexcept;
    void logAssignedError() noexcept;
    // The driver of the model the register reports, enabled, and what it told read.
    void useDriverOfModel();
    // OpenDLL's rest when opened only to read: the register's identity into the answer fields,
    // nothing written to it.
    void openReadOnly();
    void configureRegister(const std::wstring& adminName);

    int32_t decoderFlag = 0;
    NorvexError lastError;
    std::unique_ptr<AbstractFptrDriver> driver;
    Settings settings;
    // What the register last told (the answer fields and the text readers show it).
    Readings readings;
    int64_t userPassword = 0;
    PrintStyle style;
    bool opened = false;
    // StartSeans was called since the adapter was made (answer field 2 tells it).
    bool seanceStarted = false;
    // The answer the last operation left.
    Answer answer;
    Documents documents_{*this};
    Journal journal_{*this};
    Receipts receipts_{*this};
    RegisterReports reports_{*this};
    RegisterSettings settings_{*this};
};

// The library's one adapter, built while the library loads.
Norvex& norvexAdapter();

} // namespace Orn::Fptr::Norvex
