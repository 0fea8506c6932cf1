/*
 * Converts between integers and packed BCD, and between wide text and the register's two
 * single-byte character sets. bcd, appendBcd, fromBcd and isBcd handle the numbers; printedText
 * and printBytes map the printing set in both directions; answerBytes maps text into the set used
 * in the register's answers. The functions share no state, so they can be called in any order.
 */
#include "emulator/Codec.h"

namespace Orn::Emu {

uint8_t bcdByte(int value) {
    // Only the two lowest decimal digits are kept, and the sign is dropped after the remainder
    // (which is negative for a negative value): -123 gives -23, then 23, then the byte 0x23.
    value %= 100;
    if (value < 0) value = -value;
    return static_cast<uint8_t>(((value / 10) << 4) | (value % 10));
}

Bytes bcd(int64_t value, int n) {
    Bytes out(static_cast<size_t>(n), 0);
    // The sign is dropped. The loop fills bytes from the last one backwards, two digits each:
    // 12345 with n = 3 gives 0x45, then 0x23, then 0x01, so the bytes are 01 23 45.
    uint64_t v = value < 0 ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value);
    for (int i = n - 1; i >= 0; --i) {
        out[static_cast<size_t>(i)] = static_cast<uint8_t>((v % 10) | (((v / 10) % 10) << 4));
        v /= 100;
    }
    return out;
}

void appendBcd(Bytes& out, int64_t value, int n) {
    Bytes b = bcd(value, n);
    out.insert(out.end(), b.begin(), b.end());
}

int64_t fromBcd(const Bytes& data, size_t from, int n) {
    int64_t v = 0;
    for (int i = 0; i < n; ++i) {
        size_t k = from + static_cast<size_t>(i);
        uint8_t b = k < data.size() ? data[k] : 0;
        // Nibbles are not checked here, so a nibble of 0xA adds ten at its place; call isBcd first
        // when that matters. For example, 0x12 0x34 gives 1234.
        v = v * 100 + (b >> 4) * 10 + (b & 0x0F);
    }
    return v;
}

bool isBcd(const Bytes& data, size_t from, int n) {
    for (int i = 0; i < n; ++i) {
        size_t k = from + static_cast<size_t>(i);
        uint8_t b = k < data.size() ? data[k] : 0;
        if ((b >> 4) > 9 || (b & 0x0F) > 9) return false;
    }
    return true;
}

namespace {

// The printer's glyphs for the upper half of its character set: the DOS Cyrillic layout
// for 0x80..0xAF and 0xE0..0xEF; '$' lives at 0xFC because 0x24 prints the numero sign.
wchar_t printedChar(uint8_t b) {
    // 0x80..0xAF covers the 48 letters from А to п, and 0xE0..0xEF covers р to я. Any other byte
    // of the upper half prints as '?'.
    if (b == 0x24) return L'\u2116';
    if (b < 0x80) return static_cast<wchar_t>(b);
    if (b <= 0xAF) return static_cast<wchar_t>(0x0410 + (b - 0x80));
    if (b >= 0xE0 && b <= 0xEF) return static_cast<wchar_t>(0x0440 + (b - 0xE0));
    if (b == 0xFC) return L'$';
    return L'?';
}

} // namespace

std::wstring printedText(const Bytes& data, size_t from, size_t count) {
    std::wstring out;
    // Reading ends at whichever comes first: count bytes, the end of data, or a zero byte.
    for (size_t i = from; i < data.size() && i - from < count; ++i) {
        if (data[i] == 0) break;
        out += printedChar(data[i]);
    }
    return out;
}

Bytes printBytes(const std::wstring& text) {
    Bytes out;
    for (wchar_t c : text) {
        // A character the printer lacks becomes '?'. '$' and '№' trade places with their usual
        // bytes, matching printedChar.
        uint8_t b = '?';
        if (c == L'$') b = 0xFC;
        else if (c == L'\u2116') b = 0x24;
        else if (c < 0x80) b = static_cast<uint8_t>(c);
        else if (c == L'\u0401') b = 0x85;                    // Ё prints as Е
        else if (c == L'\u0451') b = 0xA5;                    // ё prints as е
        else if (c >= 0x0410 && c <= 0x043F) b = static_cast<uint8_t>(0x80 + (c - 0x0410));
        else if (c >= 0x0440 && c <= 0x044F) b = static_cast<uint8_t>(0xE0 + (c - 0x0440));
        out.push_back(b);
    }
    return out;
}

Bytes answerBytes(const std::wstring& text) {
    Bytes out;
    for (wchar_t c : text) {
        uint8_t b = '?';
        // Ё and ё are folded to Е and е before the range tests. Capitals then land at 0x00..0x1F
        // and small letters at 0x80..0x9F, so 'Б' gives 0x01 and 'б' gives 0x81. Control
        // characters other than line break and tab become '?'.
        if (c == L'\u0401') c = L'\u0415';
        if (c == L'\u0451') c = L'\u0435';
        if (c >= 0x0410 && c <= 0x042F) b = static_cast<uint8_t>(c - 0x0410);
        else if (c >= 0x0430 && c <= 0x044F) b = static_cast<uint8_t>(0x80 + (c - 0x0430));
        else if (c == L'\u2116') b = 0x24;
        else if (c == L'$') b = 0xA0;
        else if (c == L'\n') b = 0xFD;
        else if (c == L'\t') b = 0xFE;
        else if (c >= 0x20 && c < 0x7F) b = static_cast<uint8_t>(c);
        out.push_back(b);
    }
    return out;
}

} // namespace Orn::Emu
