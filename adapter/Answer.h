#pragma once
// The answer the last operation left for the GetFld readers: its fields (AnswerFields.def says
// what each holds) and the status bytes of the last state query. The answer's own state.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/Value.h"

namespace Orn::Fptr::Norvex {

// A field text read as a little-endian hexadecimal number of `bytes` bytes (1, 2 or 4),
// pairs taken from the end of the text; missing digits count as 0.
uint32_t readHexField(const std::wstring& text, int bytes);

class Answer {
public:
    // A new answer of `count` fields (five at least), all empty.
    void reset(int32_t count);
    // Writers; the fields grow when n is beyond their end.
    void set(size_t n, const std::wstring& text);
    void setHexBytes(size_t n, std::initializer_list<uint8_t> bytes);   // two digits a byte
    void setHex16(size_t n, uint16_t value);    // low byte first
    void setAmount(size_t n, double amount);    // "%lf"

    int32_t count() const { return static_cast<int32_t>(fields_.size()); }
    // Field n's value; -1 and the empty text for a field beyond the count.
    int32_t field(int32_t n, Value& out) const;
    uint32_t hex(int32_t n, int bytes) const { return readHexField(text(n), bytes); }   // GetFldInt, Word, Byte
    double number(int32_t n) const;                                                    // GetFldFloat
    std::wstring text(int32_t n) const;                                                // GetFldStr

    // The six status bytes of the last state query (GetStatusNum); field 4 shows bytes 2 to 6.
    void setStatusBytes(const std::array<uint8_t, 6>& bytes) { statusBytes_ = bytes; }
    const std::array<uint8_t, 6>& statusBytes() const { return statusBytes_; }
    uint8_t statusByte(uint32_t n) const { return n < 1 || n > statusBytes_.size() ? 0 : statusBytes_[n - 1]; }

private:
    std::vector<Value> fields_;
    std::array<uint8_t, 6> statusBytes_{};
};

} // namespace Orn::Fptr::Norvex
