#pragma once
// The layouts of what the register answers and of the commands whose fields are read again, each
// in one place: a named view reads an answer's fields where they stand, and the commands a lost
// answer is judged by are built and read back by the same offsets. Every view reads bytes past
// the end of a short answer as zero.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ByteBuffer.h"
#include "core/Value.h"
#include "fptr/AbstractFptrDriver.h"
#include "fptr/DriverValues.h"
#include "fptr/Registers.h"
#include "fptr/tavro20/Commands.h"

namespace Orn::Fptr::Tavro20 {

// Bounds-safe readers of answer fields: bytes past the end of the answer read as zero.
ByteBuffer field(const ByteBuffer& answer, size_t offset, size_t n);
int64_t bcdAt(const ByteBuffer& answer, size_t offset, size_t n);
// BCD amount divided by 10^decimals, decoded digit by digit.
double amountAt(const ByteBuffer& answer, size_t offset, size_t n, int decimals);
// The raw bytes as upper-case hexadecimal digits, two per byte; setHex writes them into a value.
std::wstring hexAt(const ByteBuffer& answer, size_t offset, size_t n);
void setHex(Value& value, const ByteBuffer& answer, size_t offset, size_t n);

// Day, month and two-digit year, then hour, minute and second, one BCD byte each.
Clock clockAt(const ByteBuffer& answer, size_t dayAt, size_t hourAt);
// The date alone, its time of day 0.
Clock dateAt(const ByteBuffer& answer, size_t dayAt);

// The status answer (0x3F): 0x44, operator, machine number, the clock, flags, factory number,
// model, mode, receipt number, last shift, receipt state and total. The flags byte's bits are
// read here and nowhere else.
class StatusAnswer {
public:
    explicit StatusAnswer(const ByteBuffer& a) : a_(a) {}
    bool isStatus() const { return a_.at(0) == kAnswerStatus; }
    // Long enough for every field the driver reads.
    bool whole() const { return isStatus() && a_.size() > kChequeState; }
    int year() const;
    int month() const { return static_cast<int>(bcdAt(a_, 4, 1)); }
    int day() const { return static_cast<int>(bcdAt(a_, 5, 1)); }
    int hour() const { return static_cast<int>(bcdAt(a_, 6, 1)); }
    int minute() const { return static_cast<int>(bcdAt(a_, 7, 1)); }
    int second() const { return static_cast<int>(bcdAt(a_, 8, 1)); }
    int flags() const { return a_.at(kFlags); }
    bool hasFlags() const { return a_.size() > kFlags; }
    bool fiscal() const { return (flags() & kFiscalFlag) != 0; }
    bool shiftOpen() const { return (flags() & kShiftOpenFlag) != 0; }
    bool paperLoaded() const { return (flags() & kPaperFlag) != 0; }
    bool bit5() const { return (flags() & kBit5Flag) != 0; }
    std::wstring serialNumber() const { return hexAt(a_, 10, 4); }
    int model() const { return a_.at(14); }
    int mode() const { return a_.at(17); }
    int shiftNumber() const { return static_cast<int>(bcdAt(a_, 20, 2)); }
    int chequeState() const { return a_.at(kChequeState) & 7; }
    Clock clock() const { return Clock{year(), month(), day(), hour(), minute(), second()}; }
    Status value() const;

private:
    static constexpr size_t kFlags = 9;
    static constexpr size_t kChequeState = 22;
    static constexpr uint8_t kFiscalFlag = 0x01, kShiftOpenFlag = 0x02, kPaperFlag = 0x08, kBit5Flag = 0x20;
    const ByteBuffer& a_;
};

// The state answer (0x45): 0x55, the mode byte, the printer's flags byte. The second byte is the
// mode, never an error code.
class StateAnswer {
public:
    explicit StateAnswer(const ByteBuffer& a) : a_(a) {}
    // An answer that is not the state's reads as mode 0 with flags 3.
    ModeState value() const { return a_.at(0) != kAnswerOk ? ModeState{0x00, 0x03} : ModeState{a_.at(1), a_.at(2)}; }

private:
    const ByteBuffer& a_;
};

// The drawer's cash (0x4D): the code again, then seven BCD bytes; nothing else is its answer.
class SummAnswer {
public:
    explicit SummAnswer(const ByteBuffer& a) : a_(a) {}
    bool whole() const { return a_.size() == 8; }
    int64_t amount() const { return bcdAt(a_, 1, 7); }

private:
    const ByteBuffer& a_;
};

// The device-type answer (0xA5): its error code alone first, the version from byte 6, the name
// from byte 11.
class DeviceTypeAnswer {
public:
    explicit DeviceTypeAnswer(const ByteBuffer& a) : a_(a) {}
    bool ok() const { return !a_.empty() && a_[0] == 0; }
    int versionMajor() const { return static_cast<int>(bcdAt(a_, 6, 1)); }
    int versionMinor() const { return static_cast<int>(bcdAt(a_, 7, 1)); }
    int versionPatch() const { return static_cast<int>(bcdAt(a_, 8, 1)); }
    int build() const { return static_cast<int>(bcdAt(a_, 9, 2)); }
    std::wstring name() const;
    DeviceType value() const { return DeviceType{versionMajor(), versionMinor(), versionPatch(), build(), name()}; }

private:
    const ByteBuffer& a_;
};

// A register read's answer: 0x55, the error code, then the register's bytes.
class RegisterAnswer {
public:
    explicit RegisterAnswer(const ByteBuffer& a) : a_(a) {}
    // The register answered without an error.
    bool ok() const { return a_.at(1) == 0; }
    // An answer with all `bytes` of the register: only a whole one tells the counters anything.
    bool whole(size_t bytes) const { return a_.size() >= kData + bytes && a_[0] == kAnswerOk && a_[1] == 0; }

protected:
    static constexpr size_t kData = 2;
    const ByteBuffer& a_;
};

// Registers 1 to 5: an amount in six BCD bytes (4 and 5: the shift's cash in and cash out).
class ShiftAmountRegister : public RegisterAnswer {
public:
    using RegisterAnswer::RegisterAnswer;
    static constexpr size_t kBytes = 6;
    int64_t amount() const { return bcdAt(a_, kData, kBytes); }
    Amount amount(int decimals) const { return Amount{amount(), decimals}; }
};

// Register 18: whether the shift is open, and when it was opened.
class ShiftStateRegister : public RegisterAnswer {
public:
    using RegisterAnswer::RegisterAnswer;
    bool open() const { return a_.at(kData) != 0; }
    bool whole() const { return RegisterAnswer::whole(1); }
    Clock openedAt() const { return clockAt(a_, kData + 1, kData + 4); }
    ShiftState value() const { return ShiftState{open(), openedAt()}; }
};

// Register 19: the mode byte, the receipt's state, the numbers the next receipt and document get.
class ChequeStateRegister : public RegisterAnswer {
public:
    using RegisterAnswer::RegisterAnswer;
    bool whole() const { return RegisterAnswer::whole(8); }
    int mode() const { return a_.at(kData) & 15; }
    int subMode() const { return a_.at(kData) >> 4; }
    int chequeState() const { return a_.at(kData + 1) & 7; }
    int64_t chequeNumber() const { return bcdAt(a_, kData + 2, 2); }
    int64_t documentNumber() const { return bcdAt(a_, kData + 4, 4); }
    ChequeState value() const { return ChequeState{mode(), subMode(), chequeState(), chequeNumber(), documentNumber()}; }
};

// Register 20: the open receipt's total, what remains to pay and the change, an amount each.
class ChequeTotalRegister : public RegisterAnswer {
public:
    using RegisterAnswer::RegisterAnswer;
    bool whole() const { return RegisterAnswer::whole(15); }
    int64_t total() const { return bcdAt(a_, kTotal, kBytes); }
    int64_t remainder() const { return bcdAt(a_, kRemainder, kBytes); }
    int64_t change() const { return bcdAt(a_, kChange, kBytes); }
    ChequeTotals value(int decimals) const {
        return ChequeTotals{Amount{total(), decimals}, Amount{remainder(), decimals}, Amount{change(), decimals}};
    }

private:
    static constexpr size_t kBytes = kAmountBcdBytes, kTotal = kData, kRemainder = kTotal + kBytes,
                            kChange = kRemainder + kBytes;
};

// Register 24: characters and dots a line, and the further print settings.
class PrintSettingsRegister : public RegisterAnswer {
public:
    using RegisterAnswer::RegisterAnswer;
    int charLineLength() const { return static_cast<int>(bcdAt(a_, kData, 1)); }
    int pixelLineLength() const { return static_cast<int>(bcdAt(a_, kData + 1, 2)); }
    int setting2() const { return static_cast<int>(bcdAt(a_, kData + 3, 1)); }
    int setting4() const { return static_cast<int>(bcdAt(a_, kData + 4, 2)); }
    int setting1() const { return static_cast<int>(bcdAt(a_, kData + 6, 1)); }
    int setting3() const { return static_cast<int>(bcdAt(a_, kData + 7, 2)); }
    PrintSettings value() const {
        return PrintSettings{charLineLength(), pixelLineLength(), setting1(), setting2(), setting3(), setting4()};
    }
};

// Registers 10, 12, 13, 14 and 30: an amount in seven BCD bytes.
class LongAmountRegister : public RegisterAnswer {
public:
    using RegisterAnswer::RegisterAnswer;
    Amount amount() const { return Amount{bcdAt(a_, kData, 7), kAmountDecimals}; }
};

// Register 11: a sign byte (not 0: negative), then an amount in six BCD bytes.
class SignedAmountRegister : public RegisterAnswer {
public:
    using RegisterAnswer::RegisterAnswer;
    Amount amount() const {
        const int64_t units = bcdAt(a_, kData + 1, 6);
        return Amount{a_.at(kData) != 0 ? -units : units, kAmountDecimals};
    }
};

// The count registers: two BCD bytes (6 to 9, 16, 25), one (15), one after a byte of its own (26).
class CountRegister : public RegisterAnswer {
public:
    using RegisterAnswer::RegisterAnswer;
    int64_t count(int reg) const {
        if (reg == kRegisterResource15) return bcdAt(a_, kData, 1);
        if (reg == kRegisterResource26) return bcdAt(a_, kData + 1, 1);
        return bcdAt(a_, kData, 2);
    }
};

// Register 17: the clock, day first.
class ClockRegister : public RegisterAnswer {
public:
    using RegisterAnswer::RegisterAnswer;
    Clock clock() const { return clockAt(a_, kData, kData + 3); }
};

// Register 21: the last closed shift, two BCD bytes.
class LastShiftRegister : public RegisterAnswer {
public:
    using RegisterAnswer::RegisterAnswer;
    int64_t shift() const { return bcdAt(a_, kData, 2); }
};

// Register 22: the factory number, four bytes of hexadecimal digits.
class SerialNumberRegister : public RegisterAnswer {
public:
    using RegisterAnswer::RegisterAnswer;
    std::wstring digits() const { return hexAt(a_, kData, 4); }
};

// Register 23: the model and its version, a byte each.
class ModelRegister : public RegisterAnswer {
public:
    using RegisterAnswer::RegisterAnswer;
    ModelVersion value() const { return ModelVersion{a_.at(kData), a_.at(kData + 1), a_.at(kData + 2)}; }
};

// Register 27: the taxpayer number (six bytes) and the machine number (five) as hexadecimal
// digits, the shift (two BCD bytes) and the date.
class FiscalizationRegister : public RegisterAnswer {
public:
    using RegisterAnswer::RegisterAnswer;
    FiscalizationRecord value() const {
        return FiscalizationRecord{hexAt(a_, kData, 6), hexAt(a_, kData + 6, 5), bcdAt(a_, kData + 11, 2),
                                   dateAt(a_, kData + 13)};
    }
};

// Register 28: the EKLZ's number (five bytes) as hexadecimal digits, its date and shift.
class EklzRegister : public RegisterAnswer {
public:
    using RegisterAnswer::RegisterAnswer;
    EklzRecord value() const { return EklzRecord{hexAt(a_, kData, 5), dateAt(a_, kData + 5), bcdAt(a_, kData + 8, 2)}; }
};

// The fiscal memory's range (0x63): first and last date, a plain byte each with a two-digit
// year, then the first and last shift, two BCD bytes each.
class FiscalRangeAnswer {
public:
    explicit FiscalRangeAnswer(const ByteBuffer& a) : a_(a) {}
    FiscalRange value() const;

private:
    const ByteBuffer& a_;
};

// The EKLZ's state (0xAE): the total (five BCD bytes), the date and time (plain bytes), the
// counter, the EKLZ's number, its state and the shift.
class EklzStatusAnswer {
public:
    explicit EklzStatusAnswer(const ByteBuffer& a) : a_(a) {}
    EklzState value() const;

private:
    const ByteBuffer& a_;
};

// The picture memory (0x8C): free bytes (two, high first), pictures, an upload left open.
class PictureArrayAnswer {
public:
    explicit PictureArrayAnswer(const ByteBuffer& a) : a_(a) {}
    PictureArray value() const {
        return PictureArray{a_.at(4), (a_.at(2) << 8) | a_.at(3), a_.at(5) != 0};
    }

private:
    const ByteBuffer& a_;
};

// One picture (0x90) and a picture's header when it is read back (0x9F): its width in bytes,
// its height (two bytes, high first) and, for 0x90, an upload left open.
class PictureAnswer {
public:
    explicit PictureAnswer(const ByteBuffer& a) : a_(a) {}
    int widthBytes() const { return a_.at(2); }
    int height() const { return (a_.at(3) << 8) | a_.at(4); }
    PictureInfo value() const { return PictureInfo{widthBytes() * 8, height(), a_.at(5) != 0}; }

private:
    const ByteBuffer& a_;
};

// The answer to a payment: 0x55, 0, the remainder and the change, an amount each.
class PaymentAnswer {
public:
    explicit PaymentAnswer(const ByteBuffer& a) : a_(a) {}
    // Where the remainder and the change stand, and the whole answer's length.
    static constexpr size_t kRemainder = 2, kChange = kRemainder + kAmountBcdBytes, kSize = kChange + kAmountBcdBytes;
    bool whole() const { return a_.size() >= kSize; }
    int64_t remainder() const { return bcdAt(a_, kRemainder, kAmountBcdBytes); }
    int64_t change() const { return bcdAt(a_, kChange, kAmountBcdBytes); }
    // The answer a payment with these figures gets.
    static ByteBuffer make(int64_t remainder, int64_t change);

private:
    const ByteBuffer& a_;
};

// --- commands whose fields are read again -------------------------------------------------------

// Where a command's fields stand; the builders below put them there.
namespace CommandField {
constexpr size_t kFlags = 1;               // every command here: the flags byte after the code
constexpr size_t kOpenType = 2;            // open receipt: the receipt type
constexpr size_t kLinePrice = 2;           // registration: price, quantity in thousandths (five
constexpr size_t kLineQuantity = 7;        //   BCD bytes each), for sales the department
constexpr size_t kPayType = 2;             // payment and close: the payment type (one BCD byte),
constexpr size_t kPaySum = 3;              //   then the sum
constexpr size_t kCashSum = 2;             // cash in and out: the sum
constexpr size_t kDiscountKind = 3;        // discount: 0x01, the kind (1: an amount), the sign, the
constexpr size_t kDiscountValue = 5;       //   value (five BCD bytes for an amount, three for a percentage)
} // namespace CommandField

constexpr uint8_t kDiscountAmount = 1;     // the kind byte of an amount discount

ByteBuffer openChequeCommand(int flags, int type);
// A negative department leaves the department byte out.
ByteBuffer lineCommand(uint8_t code, int flags, int64_t price, int64_t thousandths, int department);
ByteBuffer discountCommand(int flags, bool amount, int sign, int64_t value);
ByteBuffer paymentCommand(uint8_t code, int flags, int registerType, int64_t sum);
ByteBuffer cashCommand(uint8_t code, int flags, int64_t sum);

} // namespace Orn::Fptr::Tavro20
