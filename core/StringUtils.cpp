/*
 * Converts between the register's wire forms and the library's wide text and numbers: Windows-1251
 * and ASCII bytes to and from wide strings, padding, fitting and word breaking of text,
 * printf-style formatting, hex and decimal digits, packed BCD and byte orders, and money held as
 * doubles turned into minor units. The functions keep no state; they share the helpers in the
 * unnamed namespace. Through truncToInt64, a double out of the int64 range comes out as the
 * smallest int64, a negative value that toRegisterUnits and bcdDigits then refuse.
 */
#include "StringUtils.h"

#include <cmath>
#include <cwchar>
#include <limits>
#include <sstream>

#include "CodePages.h"
#include "Error.h"
#include "Platform.h"

namespace Orn::Utils::String {

namespace {

// Added before truncating money and used as the equality margin, so an amount stored just below
// its decimal value, like 0.29, still gives 29 hundredths.
const double kTolerance = 0.00001;

// Repeated multiplication; n of zero or below gives 1.
double powerOf(double base, int n) {
    double r = 1.0;
    for (int i = 0; i < n; ++i) r *= base;
    return r;
}

// Truncation toward zero; values the type cannot hold (and NaN) give the smallest int64,
// as the processor's own conversion does.
int64_t truncToInt64(double x) {
    // The negated test is also true for NaN, so NaN takes the sentinel; both bounds are 2^63,
    // exact as doubles, and the upper is excluded since the cast would overflow there.
    if (!(x > -9223372036854775808.0 && x < 9223372036854775808.0)) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

// Packed BCD has no sign: a negative number is refused rather than sent as its positive.
uint64_t bcdDigits(int64_t v) {
    if (v < 0) raiseError(kErrorInvalidValue, 0, L"Отрицательное число не записывается в BCD");
    return static_cast<uint64_t>(v);
}

// Both orders named and different: most significant byte first.
bool mostSignificantFirst(int orderA, int orderB) {
    // Codes 1 and 2 in either pairing; equal codes or any other values mean least significant byte
    // first.
    return (orderA == 1 && orderB == 2) || (orderA == 2 && orderB == 1);
}

// Set 1 breaks at blanks, phrase-ending punctuation, closing brackets and newlines; set 2 only at
// newlines; any other set never breaks, so nextWord takes the whole input.
bool isBreak(wchar_t c, int breakSet) {
    switch (breakSet) {
    case 1:
        return c == L' ' || c == L';' || c == L'-' || c == L'?' || c == L'!' || c == L')' || c == L'}' ||
               c == L']' || c == L'\n';
    case 2:
        return c == L'\n';
    default:
        return false;
    }
}

int hexDigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads hex digits from the start, at most maxLen, up to the first non-digit; digits gets the
// count, zero when the text is empty or starts with a non-digit. Past eight digits the shift drops
// the highest ones.
template <typename S>
uint32_t parseHexT(const S& text, size_t maxLen, size_t* digits) {
    uint32_t v = 0;
    size_t i = 0;
    for (; i < text.size() && i < maxLen; ++i) {
        const int d = hexDigit(static_cast<int>(text[i]));
        if (d < 0) break;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    if (digits) *digits = i;
    return v;
}

} // namespace

// ---- Code pages

// Byte 0xA0 reads as a plain blank and the unassigned 0x98 as U+0000, which the register's
// text handling expects.
std::wstring fromCp1251(const char* bytes, int count) {
    std::wstring out;
    if (!bytes) return out;
    // A negative count reads up to the first NUL; with an explicit count NUL bytes stay in and
    // become U+0000.
    const size_t n = count < 0 ? std::char_traits<char>::length(bytes) : static_cast<size_t>(count);
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        // ASCII maps to itself; the upper half is looked up in a table indexed from 0x80, where a
        // zero entry means no character.
        if (b < 0x80) out += static_cast<wchar_t>(b);
        else if (b == 0xA0) out += L' ';
        else if (const wchar_t c = CodePages::kWindows1251[b - 0x80]) out += c;
        // The one byte without a character: a visible replacement, never a terminator that
        // would cut the text short on its way to C strings and the journal.
        else out += CodePages::kReplacementCharacter;
    }
    return out;
}

std::wstring fromCp1251(const std::string& bytes) { return fromCp1251(bytes.data(), static_cast<int>(bytes.size())); }

std::string toCp1251(const std::wstring& text) { return CodePages::toWindows1251(text); }

// An empty text skips the platform conversion.
std::string toAnsi(const std::wstring& text) { return text.empty() ? std::string() : Platform::toAnsi(text); }

std::string toNarrowByTable(const std::wstring& text, const wchar_t* table128) {
    // Without a table the host ANSI code page is used.
    if (!table128) return toAnsi(text);
    return CodePages::encode(text, table128);
}

std::wstring fromAscii(const char* bytes) {
    std::wstring out;
    if (!bytes) return out;
    for (; *bytes; ++bytes) {
        const unsigned char b = static_cast<unsigned char>(*bytes);
        // Each byte of 0x80 or above becomes a question mark.
        out += b < 0x80 ? static_cast<wchar_t>(b) : L'?';
    }
    return out;
}

// ---- Text layout

std::wstring pad(const std::wstring& text, int width, int mode, wchar_t fill) {
    // An empty text stays empty at any width. Mode 0 fills on the right, 1 on the left, 2 centres,
    // any other only cuts; the result is always cut to width, so a width of 0 or less gives empty.
    if (text.empty()) return text;
    std::wstring out = text;
    const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    switch (mode) {
    case 0:
        if (out.size() < w) out.append(w - out.size(), fill);
        break;
    case 1:
        if (out.size() < w) out.insert(0, w - out.size(), fill);
        break;
    case 2: {
        // Centring ends the text at (w + size) / 2: width 10 and "abc" give front 6, so three fill
        // characters before and four after.
        const size_t front = (w + text.size()) / 2;
        if (out.size() < front) out.insert(0, front - out.size(), fill);
        if (out.size() < w) out.append(w - out.size(), fill);
        break;
    }
    default:
        break;
    }
    if (out.size() > w) out.resize(w);
    return out;
}

std::wstring fitToWidth(const std::wstring& text, int width, int alignment) {
    // Width 0 or less returns the text unchanged; longer text is cut. Alignment 1 centres with the
    // odd blank on the right (room 5: two before, three after), 2 aligns right, anything else
    // left.
    if (width <= 0) return text;
    const size_t w = static_cast<size_t>(width);
    if (text.size() >= w) return text.substr(0, w);
    const size_t room = w - text.size();
    switch (alignment) {
    case 1: return std::wstring(room / 2, L' ') + text + std::wstring(room - room / 2, L' ');
    case 2: return std::wstring(room, L' ') + text;
    default: return text + std::wstring(room, L' ');
    }
}

// Moves the first word from input to output and returns its length. Carriage returns are dropped.
// Break characters before the word begins stay in output without ending it, so leading blanks
// travel with the word; the first break after it has begun ends it and is kept.
int nextWord(std::wstring& input, std::wstring& output, int breakSet) {
    output.clear();
    bool begun = false;
    for (size_t i = 0; i < input.size(); ++i) {
        const wchar_t c = input[i];
        if (c == L'\r') continue;
        output += c;
        const bool brk = isBreak(c, breakSet);
        if (static_cast<unsigned long>(c) > 0x7E || !brk) {
            begun = true;
        } else if (begun) {
            size_t consumed = i + 1;
            // A break other than a blank, such as '-' or ';', takes one following blank with it,
            // so that blank does not open the next word.
            if (c != L' ' && consumed < input.size() && input[consumed] == L' ') {
                output += L' ';
                ++consumed;
            }
            input.erase(0, consumed);
            return static_cast<int>(output.size());
        }
    }
    // No break after the word: all of input is the word and input is left empty.
    input.clear();
    return static_cast<int>(output.size());
}

// Empty tokens between delimiters are kept only with keepEmpty, and an empty token after a final
// delimiter never is: "a,,b," with ',' and keepEmpty gives a, empty, b.
void split(const std::wstring& text, const std::wstring& delimiters, bool keepEmpty,
           std::vector<std::wstring>& out) {
    out.clear();
    std::wstring token;
    for (wchar_t c : text) {
        if (delimiters.find(c) != std::wstring::npos) {
            if (!token.empty() || keepEmpty) out.push_back(token);
            token.clear();
        } else {
            token += c;
        }
    }
    if (!token.empty()) out.push_back(token);
}

std::wstring format(const wchar_t* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::wstring s = vformat(fmt, ap);
    va_end(ap);
    return s;
}

std::wstring vformat(const wchar_t* fmt, va_list ap) {
    if (!fmt) return std::wstring();
    // A wide formatter reports "too small" and "cannot convert" alike; the cap ends the growth.
    const size_t kLimit = size_t(1) << 24;
    // Starts at 256 characters and doubles up to the cap; each try formats a copy of the argument
    // list, since one pass uses a va_list up. Failing at every size gives an empty text.
    for (size_t size = 256; size <= kLimit; size *= 2) {
        std::wstring buf(size, L'\0');
        va_list copy;
        va_copy(copy, ap);
        const int n = std::vswprintf(&buf[0], size, fmt, copy);
        va_end(copy);
        // The terminator needs room too, hence n strictly below size.
        if (n >= 0 && static_cast<size_t>(n) < size) {
            buf.resize(static_cast<size_t>(n));
            return buf;
        }
    }
    return std::wstring();
}

// ---- Numbers as text

int32_t parseInt(const std::wstring& text) {
    // The stream skips leading blanks and stops after the number, so "12ab" gives 12; text without
    // a leading number, or one beyond int32, gives 0.
    std::wistringstream in(text);
    int32_t v = 0;
    if (!(in >> v)) return 0;
    return v;
}

double parseDouble(const std::wstring& text) {
    std::wistringstream in(text);
    double v = 0.0;
    if (!(in >> v)) return 0.0;
    return v;
}

// Two upper-case digits a byte, no terminator; the returned end lets callers write on after it.
wchar_t* hexDigits(const uint8_t* bytes, size_t n, wchar_t* out) {
    static const wchar_t digits[] = L"0123456789ABCDEF";
    for (size_t i = 0; i < n; ++i) {
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 0x0F];
    }
    return out;
}

std::wstring toHex(const uint8_t* bytes, size_t n) {
    std::wstring out;
    if (!bytes) return out;
    out.resize(n * 2);
    hexDigits(bytes, n, &out[0]);
    return out;
}

// Fills backwards from end and returns the first character; the room before end must hold up to 20
// characters, the lowest int64 with its sign.
wchar_t* decimalDigits(int64_t v, wchar_t* end) {
    wchar_t* p = end;
    // Work on the magnitude as unsigned so that the lowest int64 value does not overflow.
    uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
        *--p = static_cast<wchar_t>(L'0' + m % 10);
        m /= 10;
    } while (m != 0);
    if (v < 0) *--p = L'-';
    return p;
}

std::wstring decimal(int64_t v) {
    wchar_t digits[kDecimalDigits];
    return std::wstring(decimalDigits(v, digits + kDecimalDigits), digits + kDecimalDigits);
}

// Low byte first: 0x1234 gives "3412".
std::wstring hex16(uint16_t v) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
    return toHex(bytes, 2);
}

uint32_t parseHex(const std::wstring& text, size_t maxLen, size_t* digits) { return parseHexT(text, maxLen, digits); }
uint32_t parseHex(const std::string& text, size_t maxLen, size_t* digits) { return parseHexT(text, maxLen, digits); }

// ---- Register number encodings

// Digits beyond the sixteenth are dropped.
int64_t toBcd(int64_t v) {
    // One decimal digit a nibble, lowest first: 1234 gives 0x1234.
    uint64_t m = bcdDigits(v);
    uint64_t r = 0;
    for (int shift = 0; m != 0 && shift < 64; shift += 4) {
        r |= (m % 10) << shift;
        m /= 10;
    }
    return static_cast<int64_t>(r);
}

int64_t fromBcd(int64_t v) {
    const uint64_t u = static_cast<uint64_t>(v);
    uint64_t r = 0;
    for (int shift = 60; shift >= 0; shift -= 4) r = r * 10 + ((u >> shift) & 0x0F);
    return static_cast<int64_t>(r);
}

// Negative values become 0, and only the last two digits are kept, so 123 gives 0x23.
uint8_t byteToBcd(int v) {
    if (v < 0) v = 0;
    return static_cast<uint8_t>(((v / 10 % 10) << 4) | (v % 10));
}

int bcdToByte(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

// Fills from the last byte, two digits a byte with the lower digit in the low nibble: 12345 in 3
// bytes gives 01 23 45. Digits that do not fit are dropped; n of 0 or less gives an empty buffer.
ByteBuffer toBcdBytes(int64_t v, int n) {
    uint64_t m = bcdDigits(v);
    ByteBuffer out(n > 0 ? static_cast<size_t>(n) : 0);
    for (int i = n - 1; i >= 0; --i) {
        const unsigned low = static_cast<unsigned>(m % 10);
        m /= 10;
        const unsigned high = static_cast<unsigned>(m % 10);
        m /= 10;
        out[static_cast<size_t>(i)] = static_cast<uint8_t>((high << 4) | low);
    }
    return out;
}

// fromBcd(fromBigEndian(bytes, n)) digit by digit: the last eight bytes count, and the zero
// digits in front of them add nothing.
int64_t fromBcdBytes(const uint8_t* bytes, int n) {
    if (!bytes) return 0;
    uint64_t r = 0;
    for (int i = n > 8 ? n - 8 : 0; i < n; ++i) r = (r * 10 + (bytes[i] >> 4)) * 10 + (bytes[i] & 0x0F);
    return static_cast<int64_t>(r);
}

// Adding 0.5 before truncation rounds halves up; a value out of the int64 range becomes the
// sentinel, which bcdDigits refuses as negative.
ByteBuffer doubleToBcdBytes(double x, int n) { return toBcdBytes(truncToInt64(x + 0.5), n); }

double bcdBytesToDouble(const uint8_t* bytes, int n) {
    double v = 0.0;
    if (!bytes) return v;
    // Unlike fromBcdBytes, every byte counts, at the price of exactness beyond what a double
    // holds.
    for (int i = 0; i < n; ++i) v = v * 100 + (bytes[i] >> 4) * 10 + (bytes[i] & 0x0F);
    return v;
}

int64_t fromBigEndian(const uint8_t* bytes, int n) {
    uint64_t v = 0;
    if (!bytes) return 0;
    // Past eight bytes the first ones are shifted out.
    for (int i = 0; i < n; ++i) v = (v << 8) | bytes[i];
    return static_cast<int64_t>(v);
}

ByteBuffer toBigEndian(int64_t v, int n) {
    ByteBuffer out(n > 0 ? static_cast<size_t>(n) : 0);
    uint64_t u = static_cast<uint64_t>(v);
    // Keeps the lowest n bytes of v, last byte lowest; beyond eight bytes the front is zeros, also
    // for negative v.
    for (int i = n - 1; i >= 0; --i) {
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(u & 0xFF);
        u >>= 8;
    }
    return out;
}

ByteBuffer intToBytes(int64_t v, int n, int orderA, int orderB) {
    ByteBuffer out = toBigEndian(v, n);
    if (!mostSignificantFirst(orderA, orderB)) {
        for (size_t i = 0, j = out.size(); i + 1 < j; ++i, --j) std::swap(out[i], out[j - 1]);
    }
    return out;
}

int64_t bytesToInt(const uint8_t* bytes, int n, int orderA, int orderB) {
    if (!bytes || n <= 0) return 0;
    if (mostSignificantFirst(orderA, orderB)) return fromBigEndian(bytes, n);
    uint64_t v = 0;
    // Least significant first: the last byte is the highest.
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | bytes[i];
    return static_cast<int64_t>(v);
}

// ---- Money

int64_t toMinorUnits(double amount, int decimals) {
    // 0.29 at 2 decimals: 0.29001 × 100 truncates to 29; 1.005 gives 100.501, truncated to 100.
    return truncToInt64(powerOf(10.0, decimals) * (amount + kTolerance));
}

double fromMinorUnits(int64_t v, int decimals) { return powerOf(0.1, decimals) * static_cast<double>(v); }

double roundTo(double x, int decimals) {
    const double step = powerOf(0.1, decimals);
    const double s = x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0);
    const double e = std::trunc((x + s * kTolerance) / step);
    if (std::fabs(x / step - e) > 0.49999) return step * (e + s);
    return step * e;
}

int compareAmounts(double a, double b) {
    // A difference below the tolerance counts as equal.
    if (std::fabs(a - b) < kTolerance) return 0;
    return a > b ? 1 : -1;
}

bool inRange(double x, double low, double high) {
    // Both bounds are inclusive and stretched by the tolerance on their outer side.
    return (std::fabs(x - low) < kTolerance || x > low) && (std::fabs(x - high) < kTolerance || x <= high);
}

// The nearest integer is taken with floor(v + 0.5) so that negative amounts are judged alike.
bool hasDecimals(double x, double low, double high, int decimals) {
    // 1.25 with 1 decimal scales to 12.5, which is 0.5 from 13, so false; 1.2 scales to 12 and
    // passes.
    if (!inRange(x, low, high)) return false;
    const double scaled = x * powerOf(10.0, decimals);
    return std::fabs(scaled - std::floor(scaled + 0.5)) < kTolerance;
}

} // namespace Orn::Utils::String
