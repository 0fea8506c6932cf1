#pragma once
// The fiscal document a host assembles field by field and prints at the end as a one-line receipt
// with its copies: the part of the adapter that owns the document being assembled.
#include <cstdint>
#include <string>
#include <vector>

#include "adapter/FiscalDocument.h"

namespace Orn::Fptr::Norvex {

class Norvex;

class Documents {
public:
    explicit Documents(Norvex& core) : core_(core) {}

    int32_t openFiscalDoc(int32_t type, int32_t payType, double total, int32_t printouts);
    bool isFiscalDocOpened() const;
    void limitHeaderRows(uint32_t row);
    int32_t addString(uint32_t row, uint32_t column, int8_t attribute, const std::wstring& text);
    int32_t closeFiscalDoc(bool print);
    // The lines of the document being assembled, row by row.
    const std::vector<DocumentLine>& documentBuffer() const { return document_.lines(); }
    uint32_t currentHeaderRowLimit() const { return document_.headerRowLimit(); }
    // Whether one is being assembled, without a word in the log (the answer's state field).
    bool open() const { return document_.isOpen(); }

private:
    Norvex& core_;
    FiscalDocument document_;
};

} // namespace Orn::Fptr::Norvex
