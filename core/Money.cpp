#include "Money.h"

#include <cmath>
#include <locale>
#include <sstream>

#include "Error.h"
#include "StringUtils.h"

namespace Orn::Money {

namespace {

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }
bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

void refuse(int32_t parameterCode, const std::wstring& why) {
    raiseError(kErrorInvalidValue, parameterCode, parameterErrorText(parameterCode) + L": " + why);
}

// The limit in the caller's units, as "99999999.99".
std::wstring limitText(int64_t limit, int decimals) {
    int64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    if (decimals <= 0) return Utils::String::format(L"%lld", static_cast<long long>(limit));
    return Utils::String::format(L"%lld.%0*lld", static_cast<long long>(limit / scale), decimals,
                                 static_cast<long long>(limit % scale));
}

} // namespace

int64_t bcdFieldLimit(int bytes) {
    int64_t limit = 0;
    for (int i = 0; i < 2 * bytes && i < 18; ++i) limit = limit * 10 + 9;
    return limit;
}

bool parseDecimal(const std::wstring& text, double& value) {
    size_t i = 0;
    size_t end = text.size();
    while (i < end && isBlank(text[i])) ++i;
    while (end > i && isBlank(text[end - 1])) --end;

    std::string plain;   // the number in the classic notation: sign, digits, '.', digits
    if (i < end && (text[i] == L'+' || text[i] == L'-')) {
        if (text[i] == L'-') plain += '-';
        ++i;
    }
    bool digits = false;
    bool separator = false;
    for (; i < end; ++i) {
        const wchar_t c = text[i];
        if (isDigit(c)) {
            plain += static_cast<char>(c);
            digits = true;
        } else if ((c == L'.' || c == L',') && !separator) {
            plain += '.';
            separator = true;
        } else {
            return false;
        }
    }
    if (!digits) return false;

    std::istringstream in(plain);
    in.imbue(std::locale::classic());
    double v = 0.0;
    in >> v;
    // A valid digit string fails only when it is too large for a double.
    if (in.fail()) v = plain[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    value = v;
    return true;
}

int64_t toRegisterUnits(double value, int decimals, int64_t limit, int32_t parameterCode) {
    if (std::isnan(value)) refuse(parameterCode, L"не число");
    if (value < 0) refuse(parameterCode, L"отрицательное значение");
    // Out of the 64-bit range the conversion gives a negative sentinel, refused with the rest.
    const int64_t units = Utils::String::toMinorUnits(value, decimals);
    if (units < 0 || units > limit) refuse(parameterCode, L"больше " + limitText(limit, decimals));
    return units;
}

} // namespace Orn::Money
