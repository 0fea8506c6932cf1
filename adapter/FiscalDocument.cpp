// The fiscal document's rows and what it was opened with.
#include "adapter/FiscalDocument.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "norvex.h"

namespace Orn::Fptr::Norvex {

void FiscalDocument::open(int32_t type, int32_t payType, int64_t total, int32_t copies) {
    payType_ = payType;
    type_ = type;
    opened_ = true;
    total_ = total;
    copies_ = copies;
    lines_.clear();
}

void FiscalDocument::end() {
    opened_ = false;
    copies_ = 0;
    total_ = 0;
    lines_.clear();
}

bool FiscalDocument::place(uint32_t row, uint32_t column, int8_t attribute, const std::wstring& text) {
    if (static_cast<int32_t>(row) < 0 || static_cast<int32_t>(column) < 0) return true;
    // A document is a printed slip: positions far beyond any paper are refused up front rather
    // than left to exhaust memory.
    constexpr uint32_t kMaxRows = 65536;
    constexpr size_t kMaxColumns = NORVEX_TEXT_MAX;   // a row no export could hand back is no row
    if (row >= kMaxRows || static_cast<size_t>(column) + text.size() > kMaxColumns) return false;
    try {
        if (row >= lines_.size()) lines_.resize(static_cast<size_t>(row) + 1);
        DocumentLine& line = lines_[row];
        std::wstring& s = line.text;
        // The padding keeps the layout callers rely on: a row that grows keeps trailing spaces.
        if (column > s.size()) s.append(column - 1, L' ');
        const size_t end = static_cast<size_t>(column) + text.size();
        if (end > s.size()) s.append(end - s.size() - 1, L' ');
        // An empty text placed past the end of its row leaves the padded row as it is.
        if (column <= s.size()) s.replace(column, text.size(), text);
        line.attribute = attribute;
    } catch (const std::bad_alloc&) {
        // A row or column too far out for memory: the buffer keeps what it had.
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

} // namespace Orn::Fptr::Norvex
