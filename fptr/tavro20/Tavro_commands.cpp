// The command table: the rows of Commands.def, and the look-up by code the exchange makes for
// every command it sends.
#include <array>
#include <cstddef>
#include <iterator>

#include "fptr/tavro20/Commands.h"

namespace Orn::Fptr::Tavro20 {

namespace {

constexpr CommandRow kRows[] = {
#define TAVRO_COMMAND(name, code, operation, changes, flags, afterLoss, reads, judge) \
    {code, operation, changes, ((flags) & kCheckable) != 0, AfterLoss::afterLoss, reads, judge},
#include "fptr/tavro20/Commands.def"
#undef TAVRO_COMMAND
};
constexpr size_t kRowCount = std::size(kRows);

// Whether a row names a judge, told by the column's type (a comparison of function addresses is
// not a constant in every build).
constexpr bool names(std::nullptr_t) { return false; }
constexpr bool names(Judge) { return true; }
constexpr bool kJudged[] = {
#define TAVRO_COMMAND(name, code, operation, changes, flags, afterLoss, reads, judge) names(judge),
#include "fptr/tavro20/Commands.def"
#undef TAVRO_COMMAND
};

// A row settled by the counters names what to read and how to judge, no other row does, and a
// read sent again changes nothing.
constexpr bool rowsHoldTogether() {
    for (size_t i = 0; i < kRowCount; ++i) {
        const CommandRow& r = kRows[i];
        const bool settled = r.afterLoss == AfterLoss::Settled || r.afterLoss == AfterLoss::SettledAfterReport;
        if (settled != kJudged[i] || settled != (r.reads != 0)) return false;
        if (r.afterLoss == AfterLoss::SentAgain && r.changes != kNothing) return false;
    }
    return true;
}
static_assert(rowsHoldTogether(), "a row of Commands.def contradicts itself");

constexpr uint8_t kNoRow = 0xFF;
static_assert(kRowCount < kNoRow, "a row index fits one byte");

// Row index by code. A code given two rows stops the build here.
constexpr std::array<uint8_t, 256> rowIndex() {
    std::array<uint8_t, 256> index{};
    for (uint8_t& i : index) i = kNoRow;
    for (size_t r = 0; r < kRowCount; ++r) {
        if (index[kRows[r].code] != kNoRow) throw "two rows for one command code";
        index[kRows[r].code] = static_cast<uint8_t>(r);
    }
    return index;
}
constexpr std::array<uint8_t, 256> kIndex = rowIndex();

// What the raw pass-through sends without a row: it may change anything.
constexpr CommandRow kUnknown{0, L"runCommand", kAll, false, AfterLoss::Fails, 0, nullptr};

} // namespace

const CommandRow& commandRow(uint8_t code) {
    const uint8_t i = kIndex[code];
    return i == kNoRow ? kUnknown : kRows[i];
}

const CommandRow* commandRows(size_t& count) {
    count = kRowCount;
    return kRows;
}

} // namespace Orn::Fptr::Tavro20
