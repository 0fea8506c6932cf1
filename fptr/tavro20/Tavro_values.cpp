// Values and captions: numbered settings mapped onto the register's table fields.
#include <cmath>
#include <vector>

#include "fptr/tavro20/Layouts.h"
#include "fptr/tavro20/TavroDrv.h"
#include "core/Error.h"
#include "core/Logger.h"
#include "core/StringUtils.h"

namespace Orn::Fptr::Tavro20 {

namespace {

// How a value kind sits in its field. Numeric kinds fill `width` bytes (BCD, or one plain
// byte); bit kinds replace `bits` bits from `shift` in the field's first byte.
struct KindInfo {
    // The value kind a map row names; kindInfo finds its entry by this number, so each kind should
    // appear once in kKinds.
    int kind;
    // Accepted range for numeric kinds, checked by hasDecimals before scaling; bit kinds leave
    // both at zero and are range-checked against their bit count instead.
    double low, high;
    // The value is multiplied by 10^decimals before encoding, so kind 3 with 12.34 writes 1234 as
    // two BCD bytes.
    int decimals;
    int width;
    // One raw byte instead of BCD; only kind 19 uses it, bounded to 0..255.
    bool plain;
    // Nonzero bits selects the bit path: kind 7 (shift 2, bits 2) owns bits 2–3 of the first field
    // byte and takes 0..3.
    int shift, bits;
};

//   kind, low,  high,          decimals, width, plain, shift, bits
const KindInfo kKinds[] = {
    { 1,  0, 9999,            0, 2, false, 0, 0},
    { 2,  0, 99,              0, 1, false, 0, 0},
    { 3,  0, 99.99,           2, 2, false, 0, 0},
    { 4,  0, 100,             2, 3, false, 0, 0},
    { 5,  0, 99999999.99,     2, 5, false, 0, 0},
    { 6,  0, 0,               0, 0, false, 0, 2},
    { 7,  0, 0,               0, 0, false, 2, 2},
    { 8,  0, 0,               0, 0, false, 4, 2},
    { 9,  0, 0,               0, 0, false, 6, 2},
    {10,  0, 0,               0, 0, false, 0, 1},
    {11,  0, 0,               0, 0, false, 1, 1},
    {12,  0, 0,               0, 0, false, 2, 1},
    {13,  0, 0,               0, 0, false, 3, 1},
    {14,  0, 0,               0, 0, false, 4, 1},
    {15,  0, 0,               0, 0, false, 5, 1},
    {16,  0, 0,               0, 0, false, 6, 1},
    {17,  0, 0,               0, 0, false, 7, 1},
    {19,  0, 255,             0, 1, true,  0, 0},
    {20,  0, 0,               0, 0, false, 0, 4},
    {21,  0, 0,               0, 0, false, 4, 4},
    {22,  0, 99999999,        0, 4, false, 0, 0},
};

// Linear search over kKinds; a null result makes setValue raise, while value returns nothing.
const KindInfo* kindInfo(int kind) {
    for (const KindInfo& k : kKinds)
        if (k.kind == kind) return &k;
    return nullptr;   // kind 18 and the unknown ones
}

double scale(int decimals) { return decimals ? std::pow(10.0, decimals) : 1.0; }

} // namespace

// Only consults the loaded descriptor's map and sends nothing to the register; it is false when no
// descriptor is loaded.
bool TavroDrv::isValueSupported(int number) {
    logDriverEntry(L"isValueSupported");
    return descriptor_ && findMapRow(descriptor_->valueMap, number) != nullptr;
}

bool TavroDrv::isCaptionSupported(int number) {
    logDriverEntry(L"isCaptionSupported");
    return descriptor_ && findMapRow(descriptor_->captionMap, number) != nullptr;
}

std::wstring TavroDrv::valueMapping(int number) {
    logDriverEntry(L"valueMapping");
    const MapRow* row = descriptor_ ? findMapRow(descriptor_->valueMap, number) : nullptr;
    if (!row || !row->list) raiseError(kErrorInvalidValue, kBadValuePurpose);
    return row->list->mappingText();
}

// Returns false for a number with no map row, but raises for a row whose kind has no entry.
bool TavroDrv::setValue(int number, double v) {
    logDriverEntry(L"setValue");
    const MapRow* row = descriptor_ ? findMapRow(descriptor_->valueMap, number) : nullptr;
    if (!row) return false;
    const KindInfo* k = kindInfo(row->kind);
    if (!k) raiseError(kErrorInvalidValue, kBadValuePurpose);

    ByteBuffer bytes;
    if (k->bits) {
        // Only some bits of the first byte are ours; the others keep their present state.
        uint8_t kept = readField(row->table, row->row, row->field).at(2);
        // With 2 bits the limit is 4, so 0..3 pass; a fraction such as 3.7 passes the check and is
        // truncated to 3 below.
        int limit = 1 << k->bits;
        // Out of range is refused outright (no wrapping modulo 256 into an accepted value).
        if (!(v > -1.0 && v < limit)) raiseError(kErrorInvalidValue, kBadValue);
        int whole = static_cast<int>(v);
        // For kind 7 the mask is 0x0C: kept 0xFF with value 1 gives (0xFF & ~0x0C) | 0x04 = 0xF7.
        uint8_t mask = static_cast<uint8_t>((limit - 1) << k->shift);
        bytes.append(static_cast<uint8_t>((kept & ~mask) | (whole << k->shift)));
    } else {
        if (!Utils::String::hasDecimals(v, k->low, k->high, k->decimals)) raiseError(kErrorInvalidValue, kBadValue);
        // Rounded rather than truncated, so binary error in 99.99 * 100 still gives 9999.
        int64_t n = std::llround(v * scale(k->decimals));
        if (k->plain)
            bytes.append(static_cast<uint8_t>(n));
        else
            bytes = Utils::String::toBcdBytes(n, k->width);
    }
    writeField(row->table, row->row, row->field, bytes);
    return true;
}

std::optional<double> TavroDrv::value(int number) {
    logDriverEntry(L"value");
    const MapRow* row = descriptor_ ? findMapRow(descriptor_->valueMap, number) : nullptr;
    if (!row) return std::nullopt;
    ByteBuffer answer = readField(row->table, row->row, row->field);
    const KindInfo* k = kindInfo(row->kind);
    if (!k) return std::nullopt;   // a kind without a reading: the field was read, nothing is told
    // Reverses the bit write: 0xF7 for kind 7 gives (0xF7 >> 2) & 3 = 1.
    if (k->bits) return (answer.at(2) >> k->shift) & ((1 << k->bits) - 1);
    if (k->plain) return answer.at(2);
    // Field bytes 0x12 0x34 for kind 3 give 1234 / 100 = 12.34.
    return static_cast<double>(bcdAt(answer, 2, static_cast<size_t>(k->width))) / scale(k->decimals);
}

// Unlike setValue, an unmapped number raises instead of returning false.
void TavroDrv::setCaption(int number, const std::wstring& text) {
    logDriverEntry(L"setCaption");
    const MapRow* row = descriptor_ ? findMapRow(descriptor_->captionMap, number) : nullptr;
    if (!row) raiseError(kErrorInvalidValue, kBadCaptionPurpose);

    ByteBuffer bytes;
    switch (row->kind) {
    case CaptionKind::Hex4:
    case CaptionKind::Hex2: {
        // Passwords: decimal digits read as hexadecimal come out as BCD.
        uint32_t v = Utils::String::parseHex(text, 8);
        bytes = Utils::String::toBigEndian(v, row->kind == CaptionKind::Hex4 ? 4 : 2);
        break;
    }
    case CaptionKind::Date3: {
        std::vector<std::wstring> parts;
        // Parts after the third are ignored; each part is read as hex and only its low byte kept,
        // so "24" becomes 0x24.
        Utils::String::split(text, L".", true, parts);
        if (parts.size() < 3) raiseError(kErrorInvalidValue, kBadCaption);
        for (size_t i = 0; i < 3; ++i) {
            size_t digits = 0;
            uint32_t v = Utils::String::parseHex(parts[i], 8, &digits);
            if (digits == 0) raiseError(kErrorInvalidValue, kBadCaption);
            bytes.append(static_cast<uint8_t>(v & 0xFF));
        }
        break;
    }
    default: {
        // LineWidth follows the current lineWidth_; every other text kind has a fixed width from
        // its kind.
        int width = row->kind == CaptionKind::LineWidth ? lineWidth_ : CaptionKind::textWidth(row->kind);
        // Exactly the field's width: cut, or padded with blanks.
        for (int i = 0; i < width; ++i)
            bytes.append(static_cast<size_t>(i) < text.size() ? encodeChar(text[i]) : static_cast<uint8_t>(0x20));
        break;
    }
    }
    writeField(row->table, row->row, row->field, bytes);
}

std::wstring TavroDrv::caption(int number) {
    logDriverEntry(L"caption");
    const MapRow* row = descriptor_ ? findMapRow(descriptor_->captionMap, number) : nullptr;
    if (!row) {
        Logger::instance().write(3, L"caption #%d not found", number);
        raiseError(kErrorInvalidValue, kBadCaptionPurpose);
    }
    ByteBuffer a = readField(row->table, row->row, row->field);
    std::wstring out;
    switch (row->kind) {
    case CaptionKind::Hex2:
        // The answer is 0x55, the error code and the field bytes, so a two-byte field makes four
        // bytes in all.
        if (a.size() != 4) raiseError(kErrorBadAnswer);
        // %x drops leading zeros: field bytes 0x00 0x12 read back as "12".
        out = Utils::String::format(L"%x", static_cast<unsigned>(Utils::String::fromBigEndian(a.data() + 2, 2)));
        break;
    case CaptionKind::Hex4:
        if (a.size() != 6) raiseError(kErrorBadAnswer);
        out = Utils::String::format(L"%x", static_cast<unsigned>(Utils::String::fromBigEndian(a.data() + 2, 4)));
        break;
    case CaptionKind::Date3:
        if (a.size() != 5) raiseError(kErrorBadAnswer);
        // Each byte prints as two hex digits and the year gets a "20" prefix: 0x05 0x03 0x24 gives
        // "05.03.2024".
        out = Utils::String::format(L"%02x.%02x.20%02x", a[2], a[3], a[4]);
        break;
    default:
        // An answer with no field bytes yields an empty caption rather than an error.
        out = a.size() > 2 ? decodeText(a.data() + 2, a.size() - 2) : std::wstring();
        break;
    }
    return out;
}

} // namespace Orn::Fptr::Tavro20
