/*
 * Converts text between UTF-8 and code page 1251 through iconv; one convert loop serves all three
 * public functions, which differ in direction and in whether a bad character becomes "?" or ends
 * the conversion with false.
 */
#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "host/NorvexHost.h"

namespace Orn::Host {

namespace {

// A character the other side lacks, or a broken sequence, becomes one "?"; with `strict` the
// conversion stops there and reports false instead.
bool convert(const std::string& text, const char* to, const char* from, std::string& out, bool strict) {
    iconv_t cd = iconv_open(to, from);
    // A converter that cannot be opened is an exception, not a false return, even when strict.
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("iconv ") + from + " to " + to);
    const bool fromUtf8 = std::strcmp(from, "UTF-8") == 0;
    out.clear();
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char buf[256];
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        const size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, sizeof buf - oLeft);
        // Both EILSEQ and EINVAL (input ending mid-character) come here; E2BIG only means buf
        // filled, and the loop resumes where iconv stopped.
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            // This return skips the close at the end, so the descriptor is closed here; out keeps
            // only what was converted before the bad character.
            if (strict) {
                iconv_close(cd);
                return false;
            }
            out += '?';
            ++in;
            --inLeft;
            // Skips the bad character's continuation bytes, so a three-byte sequence becomes a
            // single "?".
            while (fromUtf8 && inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80) {
                ++in;
                --inLeft;
            }
        }
    }
    iconv_close(cd);
    return true;
}

} // namespace

std::string toCp1251(const std::string& utf8) {
    std::string out;
    convert(utf8, "CP1251", "UTF-8", out, false);
    return out;
}

bool toCp1251Exactly(const std::string& utf8, std::string& cp1251) {
    return convert(utf8, "CP1251", "UTF-8", cp1251, true);
}

std::string fromCp1251(const std::string& cp1251) {
    std::string out;
    convert(cp1251, "UTF-8", "CP1251", out, false);
    return out;
}

} // namespace Orn::Host
