// The one conversion of the caller's money and quantities: which texts are numbers, and which
// values reach the register as which integers or are refused with which parameter error.
#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>
#include <limits>
#include <locale>
#include <string>

#include "core/Error.h"
#include "core/ErrorCatalogue.h"
#include "core/Money.h"

namespace {

using Orn::Money::bcdFieldLimit;
using Orn::Money::parseDecimal;
using Orn::Money::toRegisterUnits;

// Each text must parse to its listed value. A comma also serves as the decimal point, spaces and
// tabs around the number are trimmed, a sign or a missing whole or fraction part is accepted, and
// leading zeros still read as decimal. The last case has more digits than a double keeps, so it is
// compared with the nearest double, 1e23.
TEST(MoneyText, NumbersAsPeopleWriteThem) {
    const struct {
        const wchar_t* text;
        double value;
    } cases[] = {
        {L"19.99", 19.99}, {L"0.285", 0.285}, {L"1,5", 1.5}, {L" 12.34 ", 12.34}, {L"\t7\t", 7.0},
        {L"+3", 3.0},      {L"-5", -5.0},     {L"5.", 5.0},  {L".5", 0.5},        {L"007", 7.0},
        {L"99999999.99", 99999999.99},        {L"99999999999999999999999.999", 1e23},
    };
    for (const auto& c : cases) {
        // The sentinel -1.0 differs from every expected value, so a success that never writes v
        // still fails the comparison.
        double v = -1.0;
        // The message narrows each wide character to a char by truncation, which is readable for
        // these ASCII texts.
        EXPECT_TRUE(parseDecimal(c.text, v)) << '"' << std::string(c.text, c.text + wcslen(c.text)) << '"';
        EXPECT_DOUBLE_EQ(v, c.value);
    }
}

// Exponents, hex, infinities, NaN, thousands separators, inner blanks, a second separator,
// trailing text and a trailing newline are all refused, although tabs around a number are trimmed.
TEST(MoneyText, EverythingElseIsNoNumber) {
    for (const wchar_t* text : {L"", L"   ", L"abc", L"inf", L"nan", L"-inf", L"1e5", L" 7.5xyz", L"7.5 x",
                                L"1,000.5", L"1 000", L"--1", L"+", L"-", L".", L",", L"0x10", L"12.34.56",
                                L"1\n", L"5$"}) {
        // A refusal must leave the output as it was, which the sentinel 42.0 shows.
        double v = 42.0;
        EXPECT_FALSE(parseDecimal(text, v)) << '"' << std::string(text, text + wcslen(text)) << '"';
        EXPECT_EQ(v, 42.0);  // untouched
    }
}

// 400 nines overflow a double, yet the text still counts as a number and reads as a signed
// infinity; the refusal of infinities happens later, in toRegisterUnits.
TEST(MoneyText, DigitsBeyondADoubleReadAsInfinity) {
    double v = 0.0;
    ASSERT_TRUE(parseDecimal(std::wstring(400, L'9'), v));
    EXPECT_TRUE(std::isinf(v) && v > 0);
    ASSERT_TRUE(parseDecimal(L"-" + std::wstring(400, L'9'), v));
    EXPECT_TRUE(std::isinf(v) && v < 0);
}

// A host that switched the process to a comma locale still gets its points read.
struct CommaDecimal : std::numpunct<char> {
    // Only the decimal point differs from the classic locale it is combined with.
    char do_decimal_point() const override { return ','; }
};

TEST(MoneyText, IndependentOfTheGlobalLocale) {
    // Both results are captured and the previous global locale restored before any check, so later
    // tests never run under the comma locale.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    double point = 0.0;
    double comma = 0.0;
    const bool readPoint = parseDecimal(L"1.25", point);
    const bool readComma = parseDecimal(L"1,25", comma);
    std::locale::global(previous);
    EXPECT_TRUE(readPoint);
    EXPECT_TRUE(readComma);
    EXPECT_DOUBLE_EQ(point, 1.25);
    EXPECT_DOUBLE_EQ(comma, 1.25);
}

// Each byte holds two decimal digits, so n bytes give 10^(2n) - 1: one byte gives 99 and five
// bytes give ten nines.
TEST(MoneyUnits, BcdFieldLimits) {
    EXPECT_EQ(bcdFieldLimit(1), 99);
    EXPECT_EQ(bcdFieldLimit(5), 9999999999LL);
}

// With two decimals, 19.99 * 100 is slightly below 1999 in a double. The tolerance lifts it back,
// and because 1.9999999 also becomes 200 it reaches at least that far below the next unit.
// Anything short of it is truncated, as 0.285 shows.
TEST(MoneyUnits, ValidValuesKeepTheToleranceAndTruncation) {
    const int64_t limit = bcdFieldLimit(5);
    const struct {
        double value;
        int decimals;
        int64_t units;
    } cases[] = {
        {19.99, 2, 1999},                // 1998 without the tolerance
        {0.285, 2, 28},                  // truncated, not rounded
        {1.005, 2, 100},
        {1.9999999, 2, 200},
        {0.0, 2, 0},
        {-0.0, 2, 0},                    // no sign to refuse
        {99999999.99, 2, 9999999999LL},  // the largest amount the field holds
        {99999999.999, 2, 9999999999LL}, // truncated into the field
        {1.5, 3, 1500},
        {9999999.999, 3, 9999999999LL},  // the largest quantity
    };
    // The parameter code -5 would only matter for a refusal, and none of these values is refused.
    for (const auto& c : cases) EXPECT_EQ(toRegisterUnits(c.value, c.decimals, limit, -5), c.units) << c.value;
}

// A refusal throws Orn::Exception with code -6, the given parameter code and a description naming
// the parameter and the fault. The sign is judged before the size, so -inf counts as negative,
// while +inf and 1e300 count as too large. The limit is printed with the given decimals:
// 9999999999 reads as 99999999.99 with two decimals and as 9999999.999 with three.
TEST(MoneyUnits, RefusalsNameTheParameterAndTheFault) {
    using namespace Orn;
    const int64_t limit = bcdFieldLimit(5);
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int decimals;
        int32_t parameter;
        const wchar_t* text;
    } cases[] = {
        {-0.01, 2, kBadPrice, L"Ошибка в Price: отрицательное значение"},
        {-12.34, 2, kBadSumm, L"Ошибка в Summ: отрицательное значение"},
        {-inf, 2, kBadSumm, L"Ошибка в Summ: отрицательное значение"},
        {std::nan(""), 2, kBadPrice, L"Ошибка в Price: не число"},
        {inf, 2, kBadDiscountValue, L"Ошибка в DiscountValue: больше 99999999.99"},
        {100000000.0, 2, kBadPrice, L"Ошибка в Price: больше 99999999.99"},
        {1e23, 2, kBadSumm, L"Ошибка в Summ: больше 99999999.99"},
        {1e300, 2, kBadSumm, L"Ошибка в Summ: больше 99999999.99"},   // beyond int64
        {10000000.0, 3, kBadQuantity, L"Ошибка в Quantity: больше 9999999.999"},
        {-1.5, 3, kBadQuantity, L"Ошибка в Quantity: отрицательное значение"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        try {
            toRegisterUnits(c.value, c.decimals, limit, c.parameter);
            // This is reached only when the call returned instead of throwing.
            ADD_FAILURE() << "converted";
        } catch (const Orn::Exception& e) {
            EXPECT_EQ(e.code(), -6);
            EXPECT_EQ(e.parameterCode(), c.parameter);
            EXPECT_EQ(e.description(), c.text);
        }
    }
}

} // namespace
