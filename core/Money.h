#pragma once
// Money and quantities from the caller to the register's integers. Every amount, price,
// quantity and total passes through here, so a wrong argument is refused with a parameter
// error instead of becoming a different, valid-looking fiscal record.
#include <cstdint>
#include <string>

namespace Orn::Money {

// Largest integer a packed-BCD field of `bytes` bytes holds (two digits a byte).
int64_t bcdFieldLimit(int bytes);

// A number as a person writes it: blanks (spaces, tabs) around it, an optional sign, digits
// with at most one '.' or ',' as the decimal separator. Anything else (an empty text, an
// exponent, "inf", "nan", a thousands separator, letters after the digits) is not a number and
// gives false. Digits too many for a double read as an infinity of their sign. The reading
// does not depend on the process's locale.
bool parseDecimal(const std::wstring& text, double& value);

// value × 10^decimals with the 0.00001 tolerance, truncated toward zero: what the register
// receives. Raises -6 with parameterCode and a text naming the fault for NaN, negative values
// (an infinity included) and results above limit.
int64_t toRegisterUnits(double value, int decimals, int64_t limit, int32_t parameterCode);

} // namespace Orn::Money
