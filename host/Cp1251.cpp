/*
 * Converts text between UTF-8 and code page 1251 through iconv, appending 256-byte chunks to the
 * result; an unconvertible or broken input sequence becomes one "?" and conversion goes on after
 * it.
 */
#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "host/NorvexHost.h"

namespace norvex_host {

namespace {

std::string convert(const std::string& text, const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("iconv ") + from + " to " + to);
    const bool fromUtf8 = std::strcmp(from, "UTF-8") == 0;
    std::string out;
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char buf[256];
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        // E2BIG only means buf is full: it was flushed above and the loop resumes where iconv
        // stopped.
        const size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, sizeof buf - oLeft);
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            // A character the other side lacks, or a broken sequence: one "?" and on.
            out += '?';
            ++in;
            --inLeft;
            // For UTF-8 input the rest of a bad character is skipped too, so a three-byte sequence
            // yields one "?", not three.
            while (fromUtf8 && inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80) {
                ++in;
                --inLeft;
            }
        }
    }
    iconv_close(cd);
    return out;
}

} // namespace

std::string toCp1251(const std::string& utf8) { return convert(utf8, "CP1251", "UTF-8"); }

std::string fromCp1251(const std::string& cp1251) { return convert(cp1251, "UTF-8", "CP1251"); }

} // namespace norvex_host
