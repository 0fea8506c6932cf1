#pragma once
// The fiscal document a host assembles field by field before it is printed: its rows, the rows
// above its first position field, its receipt and payment types, total and copies. The
// document's own state, apart from the register's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Orn::Fptr::Norvex {

constexpr uint32_t kNoHeaderRowLimit = 0xFFFFFFFFu;

// One line of the fiscal document being assembled.
struct DocumentLine {
    std::wstring text;
    int8_t attribute = 0;
};

class FiscalDocument {
public:
    // Opens the document; a new one starts without rows.
    void open(int32_t type, int32_t payType, int64_t total, int32_t copies);
    // The document ends (printed or not); its types stay for what reads them later.
    void end();
    bool isOpen() const { return opened_; }

    // Places text at row and column (a negative one places nothing). False when the position is
    // beyond any paper or memory: the rows keep what they had.
    bool place(uint32_t row, uint32_t column, int8_t attribute, const std::wstring& text);
    // kNoHeaderRowLimit starts anew; any other row lowers the limit to it.
    void limitHeaderRows(uint32_t row) { headerRowLimit_ = row == kNoHeaderRowLimit ? row : std::min(headerRowLimit_, row); }

    const std::vector<DocumentLine>& lines() const { return lines_; }
    // Rows above the first position field print before the receipt opens and ahead of every copy.
    uint32_t headerRowLimit() const { return headerRowLimit_; }
    int32_t type() const { return type_; }
    int32_t payType() const { return payType_; }
    // The total in minor units as it was opened: register reads made while the document is
    // assembled must not change what is registered.
    int64_t total() const { return total_; }
    int32_t copies() const { return copies_; }

private:
    bool opened_ = false;
    std::vector<DocumentLine> lines_;
    uint32_t headerRowLimit_ = 0;   // until the first position field every row is the body
    int32_t type_ = 0;
    int32_t payType_ = 0;
    int64_t total_ = 0;
    int32_t copies_ = 0;
};

} // namespace Orn::Fptr::Norvex
