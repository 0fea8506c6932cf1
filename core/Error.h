#pragma once
// The failure vocabulary: error objects with their texts, the exceptions that carry codes,
// the one raising routine and the register-byte mapping.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace Orn {

class Exception;

class Error {
public:
    Error() = default;
    virtual ~Error() = default;
    virtual int32_t code() const { return code_; }
    virtual int32_t parameterCode() const { return parameterCode_; }
    virtual std::wstring description() const;           // stored text, else the family table
    virtual std::wstring parameterDescription() const;  // "Описание ошибки недоступно"
    virtual void clear();
    virtual void assign(const Exception& e);
    virtual void set(int32_t code, int32_t parameterCode, const std::wstring& description);
    virtual void assign(const Error& other);

protected:
    const std::wstring& storedDescription() const { return description_; }

private:
    int32_t code_ = 0;
    int32_t parameterCode_ = 0;
    std::wstring description_;
};

class FptrError : public Error {
public:
    std::wstring description() const override;
    std::wstring parameterDescription() const override;
};

class ScaleLPError : public Error {
public:
    std::wstring description() const override;
};

class ScaleError : public Error {
public:
    std::wstring description() const override;
};

class RcpprnError : public Error {
public:
    std::wstring description() const override;
};

class PayCardError : public Error {
public:
    std::wstring description() const override;
};

class Exception : public std::exception {
public:
    Exception(int32_t code, int32_t parameterCode);
    virtual int32_t code() const { return code_; }
    virtual int32_t parameterCode() const { return parameterCode_; }
    virtual std::wstring description() const { return std::wstring(); }
    virtual std::wstring parameterDescription() const { return std::wstring(); }
    virtual std::string message() const;   // "QLM Error (<code>)"

private:
    int32_t code_;
    int32_t parameterCode_;
};

class CustomDescriptionException : public Exception {
public:
    CustomDescriptionException(int32_t code, const std::wstring& description, int32_t parameterCode);
    std::wstring description() const override { return description_; }
    std::string message() const override;  // "QLM Error (<code> - <text in ANSI>)"

private:
    std::wstring description_;
};

// "Недопустимое значение": the code of every raised error that names a rejected parameter.
constexpr int32_t kErrorInvalidValue = -6;

// The adapter's own error codes (no catalogue text of their own).
enum AdapterErrorCode : int32_t {
    kErrorNotOpened = -30001,
    kErrorAlreadyOpened = -30002,
    kErrorNoFiscalDoc = -30003,
    kErrorFiscalDocOpened = -30004,
    kErrorChequeTypeUnsupported = -30005,
};

// The codes the layers raise or look for, each named here once; the comment holds the
// catalogue's text (tests/error_codes.py checks both against it).
// The driver family's.
constexpr int32_t kErrorNoLink = -1;             // "Нет связи"
constexpr int32_t kErrorPortUnavailable = -3;    // "Порт недоступен"
constexpr int32_t kErrorDeviceNotFound = -9;     // "Устройство не найдено"
constexpr int32_t kErrorNotEnabled = -11;        // "Устройство не включено"
constexpr int32_t kErrorPortBusy = -14;          // "Порт занят"
constexpr int32_t kErrorBadAnswer = -15;         // "Некорректные данные от устройства"
constexpr int32_t kErrorNotInThisMode = -16;     // "Не поддерживается в данном режиме устройства"
constexpr int32_t kErrorNoMoreItems = -17;       // "Нет больше элементов отчёта"
constexpr int32_t kErrorNoAnswer = -20;          // "Нет ответа от устройства"
constexpr int32_t kErrorOutOfMemory = -22;       // "Ошибка выделения памяти"
constexpr int32_t kErrorInitFailed = -23;        // "Ошибка инициализации"
constexpr int32_t kErrorUnexpected = -199;       // "Неопознанная ошибка"
// The fiscal register's.
constexpr int32_t kErrorPaperOut = -3807;           // "Нет бумаги"
constexpr int32_t kErrorWrongPassword = -3825;      // "Неверный пароль"
constexpr int32_t kErrorPrinterLink = -3873;        // "Нет связи с принтером чеков"
constexpr int32_t kErrorReportInterrupted = -3883;  // "Снятие отчета прервалось"
constexpr int32_t kErrorPictureNumber = -3898;      // "Неверный номер картинки"
constexpr int32_t kErrorPrinterFault = -3909;       // "Ошибка печатающего устройства"
constexpr int32_t kErrorPictureTooWide = -3931;     // "Размер картинки слишком большой"

// Parameter codes that go with kErrorInvalidValue: which value was refused.
enum BadParameter : int32_t {
    kBadValue = -1,
    kBadValuePurpose = -2,
    kBadCaption = -3,
    kBadPrice = -5,
    kBadName = -6,
    kBadQuantity = -7,
    kBadSumm = -9,
    kBadSecond = -12,
    kBadMinute = -13,
    kBadHour = -14,
    kBadDay = -15,
    kBadMonth = -16,
    kBadYear = -17,
    kBadPassword = -19,
    kBadReportType = -20,
    kBadCaptionPurpose = -21,
    kBadPortNumber = -24,
    kBadInn = -29,
    kBadSerialNumber = -32,
    kBadMachineNumber = -33,
    kBadTable = -42,
    kBadRow = -43,
    kBadField = -44,
    kBadFieldType = -45,
    kBadAccessPassword = -60,
    kBadPrintPurpose = -65,
    kBadRecFont = -75,
    kBadCheckType = -80,
    kBadJrnFont = -88,
    kBadDiscountValue = -112,
};

// Returns only when code is 0; otherwise logs and throws.
void raiseError(int32_t code, int32_t parameterCode = 0, const std::wstring& description = std::wstring());
// The level-2 line every raised error leaves in the log.
void logRaised(int32_t code, int32_t parameterCode, const std::wstring& description);
// Raises an exception of a class of its own (one that carries more than the code), logged as
// raiseError logs.
template <typename E> [[noreturn]] void raise(const E& e) {
    logRaised(e.code(), e.parameterCode(), e.description());
    throw e;
}

// Register error byte -> error code (negative input passes through, 0 gives 0, unknown gives -199).
int32_t errorFromRegisterCode(int32_t registerCode);

// Catalogue lookups (fallback text for unknown codes).
extern const wchar_t* const kNoDescription;  // "Описание ошибки недоступно"
std::wstring driverErrorText(int32_t code);
std::wstring parameterErrorText(int32_t parameterCode);
std::wstring fptrErrorText(int32_t code);
std::wstring scaleLPErrorText(int32_t code);
std::wstring scaleErrorText(int32_t code);
std::wstring rcpprnErrorText(int32_t code);

// The API's own result table (98 rows), looked up by exact code; found=false when absent.
std::wstring apiResultText(int32_t code, bool* found = nullptr);
// The API result code that stands for an error code; 65535 for the codes it does not list.
int32_t apiResultCode(int32_t errorCode);

// Message texts of the pay-card family (it has no code table).
extern const wchar_t* const kPayCardTexts[];
extern const size_t kPayCardTextCount;

} // namespace Orn
