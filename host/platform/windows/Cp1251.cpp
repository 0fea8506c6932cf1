// Code page 1251 through the Windows API's own tables.
#include <windows.h>

#include "host/NorvexHost.h"

namespace Orn::Host {

namespace {

constexpr UINT kCp1251 = 1251;

// A character the other side lacks, or a broken sequence, becomes "?"; with `strict` the
// conversion reports false instead.
bool convert(const std::string& text, UINT to, UINT from, std::string& out, bool strict) {
    out.clear();
    if (text.empty()) return true;
    const int inBytes = static_cast<int>(text.size());
    const DWORD readFlags = strict && from == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    const int wide = MultiByteToWideChar(from, readFlags, text.data(), inBytes, nullptr, 0);
    if (wide <= 0) return false;
    std::wstring w(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(from, readFlags, text.data(), inBytes, &w[0], wide);
    // The UTF-8 side takes no default character: every character has its place there.
    const bool toAnsi = to != CP_UTF8;
    BOOL lacking = FALSE;
    const DWORD writeFlags = toAnsi ? WC_NO_BEST_FIT_CHARS : 0;
    const int n = WideCharToMultiByte(to, writeFlags, w.data(), wide, nullptr, 0, toAnsi ? "?" : nullptr,
                                      toAnsi ? &lacking : nullptr);
    if (n <= 0) return false;
    out.resize(static_cast<size_t>(n));
    WideCharToMultiByte(to, writeFlags, w.data(), wide, &out[0], n, toAnsi ? "?" : nullptr, toAnsi ? &lacking : nullptr);
    if (strict && lacking) {
        out.clear();
        return false;
    }
    return true;
}

} // namespace

std::string toCp1251(const std::string& utf8) {
    std::string out;
    convert(utf8, kCp1251, CP_UTF8, out, false);
    return out;
}

bool toCp1251Exactly(const std::string& utf8, std::string& cp1251) { return convert(utf8, kCp1251, CP_UTF8, cp1251, true); }

std::string fromCp1251(const std::string& cp1251) {
    std::string out;
    convert(cp1251, CP_UTF8, kCp1251, out, false);
    return out;
}

} // namespace Orn::Host
