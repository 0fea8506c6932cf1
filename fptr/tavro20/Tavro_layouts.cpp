// The layouts of the register's answers and of the commands read back (Layouts.h), and the
// bounds-safe readers of answer fields: bytes, BCD numbers, amounts, hex texts and years.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/StringUtils.h"
#include "fptr/AbstractFptrDriver.h"
#include "fptr/tavro20/Layouts.h"
#include "fptr/tavro20/TavroDrv.h"

namespace Orn::Fptr::Tavro20 {

namespace Str = Orn::Utils::String;

// Two-digit years from the register: 90 to 99 are the 1990s, the rest this century.
int TavroDrv::yearFromTwoDigits(int yy) { return yy <= 89 ? 2000 + yy : 1900 + yy; }

// Copies the n bytes one by one through at(), so a field that reaches past the answer's end is
// left to the buffer's own accessor rather than read from raw memory.
ByteBuffer field(const ByteBuffer& answer, size_t offset, size_t n) {
    ByteBuffer out(n);
    for (size_t i = 0; i < n; ++i) out[i] = answer.at(offset + i);
    return out;
}

// Reads n BCD bytes as an integer. Example: n = 10 at offset 4 keeps only the bytes at offsets 6
// to 13, losing the top four digits.
int64_t bcdAt(const ByteBuffer& answer, size_t offset, size_t n) {
    // Sixteen digits at most fit; a wider field keeps its low digits.
    if (n > 8) {
        offset += n - 8;
        n = 8;
    }
    // Status answers read a dozen of these: a field within the answer is read where it is.
    if (offset + n <= answer.size()) return Str::fromBcdBytes(answer.data() + offset, static_cast<int>(n));
    // A field that runs past the answer is copied byte by byte through at() into a zeroed
    // eight-byte buffer.
    uint8_t f[8] = {};
    for (size_t i = 0; i < n; ++i) f[i] = answer.at(offset + i);
    return Str::fromBcdBytes(f, static_cast<int>(n));
}

// Decodes the BCD field as a double, then shifts the point: digits 12345 with decimals 2 give
// 123.45. Zero or negative decimals leave the value unscaled.
double amountAt(const ByteBuffer& answer, size_t offset, size_t n, int decimals) {
    ByteBuffer f = field(answer, offset, n);
    double v = Str::bcdBytesToDouble(f.data(), static_cast<int>(n));
    return decimals > 0 ? v / std::pow(10.0, decimals) : v;
}

std::wstring hexAt(const ByteBuffer& answer, size_t offset, size_t n) {
    ByteBuffer f = field(answer, offset, n);
    return Str::toHex(f.data(), n);
}

// A short field inside the answer is written from a stack buffer of 32 digits, two per byte. A
// wider field, or one running past the end, takes the string-building path.
void setHex(Value& value, const ByteBuffer& answer, size_t offset, size_t n) {
    constexpr size_t kMost = 16;   // the widest hexadecimal field of an answer, in bytes
    if (n > kMost || offset + n > answer.size()) {
        value.setText(hexAt(answer, offset, n));
        return;
    }
    wchar_t digits[2 * kMost];
    value.setText(digits, Str::hexDigits(answer.data() + offset, n, digits));
}

// Each part is one BCD byte: day, month and two-digit year from dayAt on, then hour, minute and
// second from hourAt on. Example: 0x25 0x12 0x07 gives 25, 12, 2007.
Clock clockAt(const ByteBuffer& a, size_t dayAt, size_t hourAt) {
    auto at = [&](size_t i) { return static_cast<int>(bcdAt(a, i, 1)); };
    return Clock{TavroDrv::yearFromTwoDigits(at(dayAt + 2)), at(dayAt + 1), at(dayAt), at(hourAt), at(hourAt + 1),
                 at(hourAt + 2)};
}

// The time is read from offset 0 only to be discarded, since hour, minute and second are then set
// to zero.
Clock dateAt(const ByteBuffer& a, size_t dayAt) {
    Clock c = clockAt(a, dayAt, 0);
    c.hour = c.minute = c.second = 0;
    return c;
}

namespace {
// A plain byte of an answer, past its end 0.
int byteAt(const ByteBuffer& a, size_t i) { return a.at(i); }
} // namespace

// These dates are plain binary bytes, not BCD: day, month and year at 2..4 for the first date and
// at 5..7 for the last. Each shift number is two BCD bytes.
FiscalRange FiscalRangeAnswer::value() const {
    FiscalRange out;
    out.first = Clock{TavroDrv::yearFromTwoDigits(byteAt(a_, 4)), byteAt(a_, 3), byteAt(a_, 2), 0, 0, 0};
    out.last = Clock{TavroDrv::yearFromTwoDigits(byteAt(a_, 7)), byteAt(a_, 6), byteAt(a_, 5), 0, 0, 0};
    out.shiftNumber = static_cast<int>(bcdAt(a_, 8, 2));
    out.lastShift = static_cast<int>(bcdAt(a_, 10, 2));
    return out;
}

// The total is five BCD bytes at offset 2, read with no decimals and converted to minor units with
// kAmountDecimals before it is clamped.
EklzState EklzStatusAnswer::value() const {
    EklzState out;
    const int64_t amount = Str::toMinorUnits(amountAt(a_, 2, 5, 0), kAmountDecimals);
    // The total is given in 32 bits; saturate rather than wrap a larger one.
    out.total = static_cast<int>(std::max<int64_t>(std::numeric_limits<int>::min(),
                                                   std::min<int64_t>(std::numeric_limits<int>::max(), amount)));
    // Unlike the fiscal range, this clock is stored year first: year, month, day, hour and minute
    // as plain bytes at 7..11, with no seconds.
    out.clock = Clock{TavroDrv::yearFromTwoDigits(byteAt(a_, 7)), byteAt(a_, 8), byteAt(a_, 9), byteAt(a_, 10),
                      byteAt(a_, 11), 0};
    out.counter = bcdAt(a_, 12, 5);
    out.serialNumber = hexAt(a_, 17, 5);
    out.state = byteAt(a_, 22);
    out.shiftNumber = static_cast<int>(bcdAt(a_, 23, 2));
    return out;
}

int StatusAnswer::year() const { return TavroDrv::yearFromTwoDigits(static_cast<int>(bcdAt(a_, 3, 1))); }

Status StatusAnswer::value() const {
    Status s;
    s.clock = clock();
    s.flags = flags();
    s.fiscal = fiscal();
    s.shiftOpen = shiftOpen();
    s.paperLoaded = paperLoaded();
    s.bit5 = bit5();
    s.serialNumber = serialNumber();
    s.model = model();
    s.mode = mode();
    s.shiftNumber = shiftNumber();
    s.chequeState = chequeState();
    return s;
}

// The text starts after the first eleven bytes, so an answer of eleven bytes or fewer yields an
// empty name.
std::wstring DeviceTypeAnswer::name() const {
    constexpr size_t kName = 11;
    return a_.size() > kName ? TavroDrv::decodeText(a_.data() + kName, a_.size() - kName) : std::wstring();
}

// Builds an answer by hand: kAnswerOk, a zero byte, then the remainder and the change as
// kAmountBcdBytes BCD bytes each.
ByteBuffer PaymentAnswer::make(int64_t remainder, int64_t change) {
    ByteBuffer answer{kAnswerOk, 0x00};
    answer.append(Str::toBcdBytes(remainder, kAmountBcdBytes));
    answer.append(Str::toBcdBytes(change, kAmountBcdBytes));
    return answer;
}

// --- commands -----------------------------------------------------------------------------------

ByteBuffer openChequeCommand(int flags, int type) {
    return ByteBuffer{kCmdOpenCheque, static_cast<uint8_t>(flags), static_cast<uint8_t>(type)};
}

// Price and quantity in thousandths take kAmountBcdBytes BCD bytes each. The department keeps two
// digits, so 123 is sent as BCD 23, and a negative one leaves the byte out.
ByteBuffer lineCommand(uint8_t code, int flags, int64_t price, int64_t thousandths, int department) {
    ByteBuffer cmd{code, static_cast<uint8_t>(flags)};
    cmd.append(Str::toBcdBytes(price, kAmountBcdBytes));
    cmd.append(Str::toBcdBytes(thousandths, kAmountBcdBytes));
    if (department >= 0) cmd.append(Str::byteToBcd(department % 100));
    return cmd;
}

// An amount takes kAmountBcdBytes BCD bytes and the kDiscountAmount byte. A percentage takes three
// BCD bytes and a zero byte.
ByteBuffer discountCommand(int flags, bool amount, int sign, int64_t value) {
    constexpr int kPercentBcdBytes = 3;
    ByteBuffer cmd{kCmdDiscount, static_cast<uint8_t>(flags), 0x01, static_cast<uint8_t>(amount ? kDiscountAmount : 0),
                   static_cast<uint8_t>(sign)};
    cmd.append(Str::toBcdBytes(value, amount ? kAmountBcdBytes : kPercentBcdBytes));
    return cmd;
}

// The register's payment type goes as one BCD byte before the sum.
ByteBuffer paymentCommand(uint8_t code, int flags, int registerType, int64_t sum) {
    ByteBuffer cmd{code, static_cast<uint8_t>(flags)};
    cmd.append(Str::toBcdBytes(registerType, 1));
    cmd.append(Str::toBcdBytes(sum, kAmountBcdBytes));
    return cmd;
}

ByteBuffer cashCommand(uint8_t code, int flags, int64_t sum) {
    ByteBuffer cmd{code, static_cast<uint8_t>(flags)};
    cmd.append(Str::toBcdBytes(sum, kAmountBcdBytes));
    return cmd;
}

} // namespace Orn::Fptr::Tavro20
