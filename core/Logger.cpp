#include "Logger.h"

#include <cstdio>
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

Logger& Logger::instance() {
    static Logger logger;
    return logger;
}

Logger::Logger() { reloadForTests(); }

void Logger::reloadForTests() {
    level_ = levelFromEnvironment();
    path_ = Platform::dataDirectory() + kFileName;
}

namespace {

// Records are built as UTF-8 by hand, into plain character buffers: at level 4 every transfer
// writes one.
const char kHexDigits[] = "0123456789ABCDEF";
// The level of the serial byte records, which carry a printable column.
constexpr int kByteLevel = 4;

// Writes v with at least `width` digits (zeros in front); returns the end.
char* putNumber(char* p, uint64_t v, int width, unsigned base = 10) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = kHexDigits[v % base];
        v /= base;
    } while (v != 0);
    for (int i = n; i < width; ++i) *p++ = '0';
    while (n > 0) *p++ = digits[--n];
    return p;
}

char* putSigned(char* p, int64_t v) {
    if (v < 0) *p++ = '-';
    return putNumber(p, v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v), 0);
}

// "[2024.03.07 09:05:01+042 I T:0000ABCD] "
void appendHead(std::string& out, int lvl) {
    const Platform::LocalTime t = Platform::localTime();
    char buf[96];
    char* p = buf;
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
    p = putNumber(p, Platform::threadId(), 8, 16);
    *p++ = ']';
    *p++ = ' ';
    out.append(buf, static_cast<size_t>(p - buf));
}

} // namespace

void Logger::emit(const std::string& line) {
    // Logging never fails a caller. A log that cannot be opened (a directory the host may not
    // write) goes to the standard error stream instead, so a host that asked for a log still
    // learns what went wrong.
    if (!Platform::appendToFile(path_, line)) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
}

// The file is opened for the record and closed right after it: no handle stays open between records.
void Logger::record(int lvl, const std::wstring& body) {
    std::string line;
    line.reserve(48 + body.size());
    appendHead(line, lvl);
    line += Platform::toUtf8(body);
    emit(line);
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
    record(lvl, body);
}

void Logger::dumpRecord(int lvl, const wchar_t* label, const uint8_t* bytes, int count, int total) {
    std::string line;
    line.reserve(96 + (count > 0 ? static_cast<size_t>(count) * 3 : 0));
    appendHead(line, lvl);
    line += Platform::toUtf8(label ? label : L"");
    line += ' ';
    if (bytes && count > 0) {
        const size_t at = line.size();
        line.resize(at + static_cast<size_t>(count) * 3);
        char* p = &line[at];
        for (int i = 0; i < count; ++i) {
            *p++ = kHexDigits[bytes[i] >> 4];
            *p++ = kHexDigits[bytes[i] & 0x0F];
            *p++ = ' ';
        }
    }
    char tail[64];
    char* p = tail;
    *p++ = '(';
    p = putSigned(p, count);
    const char* end = " bytes total)";
    if (total >= 0) {
        *p++ = '/';
        p = putSigned(p, total);
        end = " bytes)";
    }
    line.append(tail, static_cast<size_t>(p - tail));
    line += end;
    // The serial bytes also as characters, so texts on the line can be read in the dump.
    if (lvl >= kByteLevel && bytes && count > 0) {
        line += " |";
        for (int i = 0; i < count; ++i) line += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
        line += '|';
    }
    line += "\r\n";
    emit(line);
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
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        std::wstring text = Orn::Utils::String::vformat(fmt, ap);
        va_end(ap);
        if (text.size() > kCallTextLimit) text.resize(kCallTextLimit);
        write(lvl, L">> %ls() %ls", name, text.c_str());
    } else {
        write(lvl, L">> %ls()", name);
    }
}
