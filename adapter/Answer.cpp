// The answer's fields and status bytes: how they are written and read back.
#include "adapter/Answer.h"

#include <algorithm>

#include "core/StringUtils.h"

namespace Orn::Fptr::Norvex {

namespace Str = Orn::Utils::String;

namespace {

// Hexadecimal digit value, or -1 for any other character.
int hexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return -1;
}

} // namespace

uint32_t readHexField(const std::wstring& text, int bytes) {
    uint32_t result = 0;
    const size_t length = text.size();
    for (int k = 0; k < bytes && k < 4; ++k) {
        const size_t fromEnd = 2 * static_cast<size_t>(k);
        // The pair ends fromEnd characters before the end; characters before the start are 0.
        const int low = fromEnd + 1 <= length ? hexDigit(text[length - fromEnd - 1]) : 0;
        int high = fromEnd + 2 <= length ? hexDigit(text[length - fromEnd - 2]) : 0;
        if (high < 0) high = 0xF;
        const uint32_t byte = low < 0 ? 0xFFu : static_cast<uint32_t>((high << 4) | low);
        result |= byte << (8 * k);
    }
    return result;
}

namespace {
constexpr int32_t kMinimumFieldCount = 5;
} // namespace

void Answer::reset(int32_t count) {
    fields_.assign(static_cast<size_t>(std::max(count, kMinimumFieldCount)), Value(std::wstring()));
}

void Answer::set(size_t n, const std::wstring& text) {
    if (n >= fields_.size()) fields_.resize(n + 1, Value(std::wstring()));
    fields_[n].setText(text);
}

void Answer::setHexBytes(size_t n, std::initializer_list<uint8_t> bytes) {
    if (n >= fields_.size()) fields_.resize(n + 1, Value(std::wstring()));
    // Every status query fills these: hex digits straight into the field's text.
    wchar_t digits[2 * 8];
    const size_t count = std::min<size_t>(bytes.size(), 8);
    fields_[n].setText(digits, Str::hexDigits(bytes.begin(), count, digits));
}

void Answer::setHex16(size_t n, uint16_t value) { set(n, Str::hex16(value)); }

void Answer::setAmount(size_t n, double amount) {
    Value v;
    v.setDouble(amount);
    set(n, v.toText());
}

int32_t Answer::field(int32_t n, Value& out) const {
    if (n < 0 || static_cast<size_t>(n) >= fields_.size()) {
        out.setText(std::wstring());
        return -1;
    }
    out = fields_[static_cast<size_t>(n)];
    return 0;
}

double Answer::number(int32_t n) const {
    Value v;
    field(n, v);
    return v.toDouble(0.0);
}

std::wstring Answer::text(int32_t n) const {
    Value v;
    field(n, v);
    return v.toText();
}

} // namespace Orn::Fptr::Norvex
