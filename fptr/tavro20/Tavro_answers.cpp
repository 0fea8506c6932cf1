// Bounds-safe readers of answer fields: bytes, BCD numbers, amounts, hex texts and years.
#include <cmath>

#include "fptr/tavro20/TavroDrv.h"
#include "core/StringUtils.h"

namespace Orn { namespace Fptr { namespace Tavro20 {

// Two-digit years from the register: 90 to 99 are the 1990s, the rest this century.
int TavroDrv::yearFromTwoDigits(int yy) { return yy <= 89 ? 2000 + yy : 1900 + yy; }

ByteBuffer TavroDrv::field(const ByteBuffer& answer, size_t offset, size_t n) {
    ByteBuffer out(n);
    for (size_t i = 0; i < n; ++i) out[i] = answer.at(offset + i);
    return out;
}

int64_t TavroDrv::bcdAt(const ByteBuffer& answer, size_t offset, size_t n) {
    // Sixteen digits at most fit; a wider field keeps its low digits.
    if (n > 8) {
        offset += n - 8;
        n = 8;
    }
    uint8_t f[8];   // on the stack: status answers read a dozen of these
    for (size_t i = 0; i < n; ++i) f[i] = answer.at(offset + i);
    return Utils::String::fromBcdBytes(f, static_cast<int>(n));
}

double TavroDrv::amountAt(const ByteBuffer& answer, size_t offset, size_t n, int decimals) {
    ByteBuffer f = field(answer, offset, n);
    double v = Utils::String::bcdBytesToDouble(f.data(), static_cast<int>(n));
    return decimals > 0 ? v / std::pow(10.0, decimals) : v;
}

std::wstring TavroDrv::hexAt(const ByteBuffer& answer, size_t offset, size_t n) {
    ByteBuffer f = field(answer, offset, n);
    return Utils::String::toHex(f.data(), n);
}

}}} // namespace Orn::Fptr::Tavro20
