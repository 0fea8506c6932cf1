#include "Logger.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "Platform.h"
#include "StringUtils.h"

namespace {

const wchar_t* const kLevelVariable = L"QLM9_LOG_LVL";
const wchar_t* const kFileName = L"norvex_log.txt";

wchar_t levelLetter(int lvl) {
    switch (lvl) {
    case 1: return L'N';
    case 2: return L'U';
    case 3: return L'D';
    case 4: return L'I';
    default: return L'?';
    }
}

int levelFromEnvironment() {
    const std::wstring text = Platform::getEnv(kLevelVariable);
    if (text.empty()) return 0;
    const int v = Orn::Utils::String::parseInt(text);
    return v >= 0 && v <= 4 ? v : 0;
}

} // namespace

Logger::Logger() { reloadForTests(); }

void Logger::reloadForTests() {
    level_ = levelFromEnvironment();
    path_ = Platform::dataDirectory() + kFileName;
}

namespace {

// Records are built as UTF-8 by hand, in a buffer on the stack: at level 4 every transfer
// writes one, so a record costs no allocation and no formatter.
constexpr char kHexDigits[] = "0123456789ABCDEF";
// The level of the serial byte records, which carry a printable column.
constexpr int kByteLevel = 4;

// "00" to "99" for the numbers of the head and the counts; "00" to "FF" for the bytes.
struct CharPairs {
    char decimal[200];
    char hex[512];
    constexpr CharPairs() : decimal(), hex() {
        for (int i = 0; i < 100; ++i) {
            decimal[2 * i] = static_cast<char>('0' + i / 10);
            decimal[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
        for (int i = 0; i < 256; ++i) {
            hex[2 * i] = kHexDigits[i >> 4];
            hex[2 * i + 1] = kHexDigits[i & 0x0F];
        }
    }
};
constexpr CharPairs kPairs;

// The two digits of v < 100.
char* putPair(char* p, uint64_t v) {
    std::memcpy(p, kPairs.decimal + 2 * v, 2);
    return p + 2;
}

// Writes v with at least `width` digits (zeros in front); returns the end. Numbers of up to four
// digits, which are nearly all, go by pairs.
char* putNumber(char* p, uint64_t v, int width) {
    if (width <= 2 && v < 100) {
        if (v >= 10 || width == 2) return putPair(p, v);
        *p = static_cast<char>('0' + v);
        return p + 1;
    }
    if (width <= 3 && v < 1000 && (v >= 100 || width == 3)) {
        *p++ = static_cast<char>('0' + v / 100);
        return putPair(p, v % 100);
    }
    if (width <= 4 && v >= 1000 && v < 10000) return putPair(putPair(p, v / 100), v % 100);
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int i = n; i < width; ++i) *p++ = '0';
    while (n > 0) *p++ = digits[--n];
    return p;
}

char* putSigned(char* p, int64_t v) {
    if (v < 0) *p++ = '-';
    return putNumber(p, v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v), 0);
}

// The record being built: on the stack, moved to the heap only by a long one.
class Line {
public:
    Line() = default;
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Room for n more characters; end() keeps what was written there.
    char* room(size_t n) {
        if (n > capacity_ - size_) grow(size_ + n);
        return data_ + size_;
    }
    void end(const char* at) { size_ = static_cast<size_t>(at - data_); }
    void append(const char* s, size_t n) {
        std::memcpy(room(n), s, n);
        size_ += n;
    }
    const char* data() const { return data_; }
    size_t size() const { return size_; }

private:
    void grow(size_t need) {
        const size_t capacity = need > 2 * capacity_ ? need : 2 * capacity_;
        std::string bigger(capacity, '\0');
        std::memcpy(&bigger[0], data_, size_);
        heap_.swap(bigger);
        data_ = &heap_[0];
        capacity_ = capacity;
    }

    char stack_[1024];
    std::string heap_;
    char* data_ = stack_;
    size_t size_ = 0;
    size_t capacity_ = sizeof stack_;
};

// Wide text as UTF-8: ASCII directly, the rest by the platform's conversion.
void putText(Line& line, const wchar_t* s, size_t n) {
    char* const p = line.room(n);
    size_t ascii = 0;
    for (; ascii < n && static_cast<uint32_t>(s[ascii]) < 0x80; ++ascii) p[ascii] = static_cast<char>(s[ascii]);
    line.end(p + ascii);
    if (ascii < n) {
        const std::string rest = Platform::toUtf8(std::wstring(s + ascii, n - ascii));
        line.append(rest.data(), rest.size());
    }
}

void putText(Line& line, const wchar_t* s) { putText(line, s, std::wcslen(s)); }

// "[2024.03.07 09:05:01+042 I T:0000ABCD] "
void appendHead(Line& line, int lvl) {
    const Platform::LocalTime t = Platform::localTime();
    char* p = line.room(96);
    *p++ = '[';
    p = putSigned(p, t.year);
    const struct { char sep; int value; int width; } parts[] = {
        {'.', t.month, 2}, {'.', t.day, 2}, {' ', t.hour, 2}, {':', t.minute, 2}, {':', t.second, 2}, {'+', t.millisecond, 3}};
    for (const auto& part : parts) {
        *p++ = part.sep;
        p = putNumber(p, static_cast<uint64_t>(part.value < 0 ? 0 : part.value), part.width);
    }
    *p++ = ' ';
    *p++ = static_cast<char>(levelLetter(lvl));
    *p++ = ' ';
    *p++ = 'T';
    *p++ = ':';
    const uint32_t id = Platform::threadId();
    for (int shift = 24; shift >= 0; shift -= 8, p += 2) std::memcpy(p, kPairs.hex + 2 * ((id >> shift) & 0xFF), 2);
    *p++ = ']';
    *p++ = ' ';
    line.end(p);
}

void emit(const std::wstring& path, const Line& line) {
    // Logging never fails a caller. A log that cannot be opened (a directory the host may not
    // write) goes to the standard error stream instead, so a host that asked for a log still
    // learns what went wrong.
    if (!Platform::appendToFile(path, line.data(), line.size())) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
}

} // namespace

// The file is opened for the record and closed right after it: no handle stays open between records.
void Logger::record(int lvl, const wchar_t* text, size_t n) {
    Line line;
    appendHead(line, lvl);
    putText(line, text, n);
    emit(path_, line);
}

void Logger::write(int lvl, const wchar_t* fmt, ...) {
    if (!enabled(lvl)) return;
    va_list ap;
    va_start(ap, fmt);
    vwrite(lvl, fmt, ap);
    va_end(ap);
}

void Logger::vwrite(int lvl, const wchar_t* fmt, va_list ap) {
    if (!enabled(lvl) || !fmt) return;
    std::wstring body = Orn::Utils::String::vformat(fmt, ap);
    if (!std::wcschr(fmt, L'\n')) body += L"\r\n";
    record(lvl, body.data(), body.size());
}

void Logger::dumpRecord(int lvl, const wchar_t* label, const uint8_t* bytes, int count, int total) {
    Line line;
    appendHead(line, lvl);
    putText(line, label ? label : L"");
    const size_t shown = bytes && count > 0 ? static_cast<size_t>(count) : 0;
    // Hex bytes, the counts (two numbers and their words), the printable column, the line end.
    char* p = line.room(shown * 4 + 64);
    *p++ = ' ';
    for (size_t i = 0; i < shown; ++i, p += 3) {
        std::memcpy(p, kPairs.hex + 2 * bytes[i], 2);
        p[2] = ' ';
    }
    *p++ = '(';
    p = putSigned(p, count);
    if (total >= 0) {
        *p++ = '/';
        p = putSigned(p, total);
        std::memcpy(p, " bytes)", 7);
        p += 7;
    } else {
        std::memcpy(p, " bytes total)", 13);
        p += 13;
    }
    // The serial bytes also as characters, so texts on the line can be read in the dump.
    if (lvl >= kByteLevel && shown > 0) {
        *p++ = ' ';
        *p++ = '|';
        for (size_t i = 0; i < shown; ++i) *p++ = bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
        *p++ = '|';
    }
    *p++ = '\r';
    *p++ = '\n';
    line.end(p);
    emit(path_, line);
}

void Logger::debug(const wchar_t* fmt, ...) {
    if (!enabled(3)) return;
    va_list ap;
    va_start(ap, fmt);
    vwrite(3, fmt, ap);
    va_end(ap);
}

void Logger::debugDump(const wchar_t* label, const uint8_t* bytes, int count, int total) {
    dump(3, label, bytes, count, total);
}

void Logger::logCall(int lvl, const wchar_t* method, const wchar_t* fmt, ...) {
    if (!enabled(lvl)) return;
    const wchar_t* name = method ? method : L"";
    std::wstring text;
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        text = Orn::Utils::String::vformat(fmt, ap);
        va_end(ap);
        if (text.size() > kCallTextLimit) text.resize(kCallTextLimit);
    }
    // ">> name()" and " text" put together here: only the caller's own text needs the formatter.
    Line line;
    appendHead(line, lvl);
    line.append(">> ", 3);
    putText(line, name);
    if (fmt) {
        line.append("() ", 3);
        putText(line, text.data(), text.size());
    } else {
        line.append("()", 2);
    }
    line.append("\r\n", 2);
    emit(path_, line);
}
