// Receipts, cash moves, shifts and everything printed on the paper.
#include "emulator/Register.h"

#include <cstdio>
#include <utility>

namespace Orn::Emu {

namespace {

// Indexed by cheque type 1..6; entry 0 is empty, so a type needs no offset. chequeTitle answers an
// empty string for any other value.
const wchar_t* const kTitles[7] = {
    L"", L"ЧЕК ПРОДАЖИ", L"ЧЕК ВОЗВРАТА ПРОДАЖИ", L"АННУЛИРОВАНИЕ ПРОДАЖИ",
    L"ЧЕК ПОКУПКИ", L"ЧЕК ВОЗВРАТА ПОКУПКИ", L"АННУЛИРОВАНИЕ ПОКУПКИ",
};

constexpr int64_t kMaxAmount = 9999999999LL;   // ten digits: the widest amount a command carries
// Byte budget shared by the stored pictures and any upload still in progress; see
// pictureMemoryFree.
constexpr size_t kPictureMemory = 16384;

// Quantities arrive in thousandths: 1500 prints as "1.500".
std::wstring quantityText(int64_t thousandths) {
    wchar_t buf[32];
    std::swprintf(buf, 32, L"%lld.%03lld", static_cast<long long>(thousandths / 1000),
                  static_cast<long long>(thousandths % 1000));
    return buf;
}

// Amounts are in hundredths: 12345 prints as "123.45".
std::wstring moneyText(int64_t v) {
    wchar_t buf[40];
    std::swprintf(buf, 40, L"%lld.%02lld", static_cast<long long>(v / 100), static_cast<long long>(v % 100));
    return buf;
}

} // namespace

const wchar_t* Register::chequeTitle(int type) { return type >= 1 && type <= 6 ? kTitles[type] : L""; }

// Records the opening moment that register 18 reports. The opening line goes straight to the
// journal and the paper with shiftNumber_ + 1, the number closeShift will later record.
void Register::openShift() {
    shiftOpen_ = true;
    shiftOpenedAt_ = now();
    wchar_t buf[40];
    std::swprintf(buf, 40, L"СМЕНА %04d ОТКРЫТА", shiftNumber_ + 1);
    journalLine(buf);
    paper_.push_back(buf);
}

// The payment type's name as programmed in table 12, row by type.
std::wstring Register::paymentName(int type) const { return fieldText(12, type, 1); }

// c[1] carries flags and c[2] the cheque type 1..6. The checks run in order: length, mode 1, no
// open cheque, type, paper, then chequeTimedOut(), which answers Shift24.
Bytes Register::cmdOpenCheque(const Bytes& c) {
    if (c.size() < 3) return error(Err::BadLength);
    if (mode_ != 1) return error(Err::Mode);
    if (chequeType_ != 0) return error(Err::ChequeOpen);
    int type = c[2];
    if (type < 1 || type > 6) return error(Err::BadChequeType);
    if (paperOut_) return error(Err::NoPaper);
    if (chequeTimedOut()) return error(Err::Shift24);
    // Bit 0 of c[1] asks only for the checks; nothing changes, and a shift is not opened.
    if (c[1] & 1) return ok();
    // The first cheque opens the shift if the host has not opened it.
    if (!shiftOpen_) openShift();
    chequeType_ = type;
    cheque_ = Cheque();
    lastDocument_.clear();
    collecting_ = true;
    print(kTitles[type], true);
    return ok();
}

// 0x4E fits any cheque type; 0x52 fits types 1 and 4, 0x57 types 2 and 5, and 0x41 types 3 and 6.
// Bytes 2..6 hold the price in BCD and bytes 7..11 the quantity in thousandths. An optional byte
// 12 gives the section 0..16, for 0x52 and 0x4E only.
Bytes Register::cmdRegistration(const Bytes& c) {
    const uint8_t code = c[0];
    if (mode_ != 1) return error(Err::Mode);
    if (chequeType_ == 0) return error(Err::ChequeClosed);
    bool fits = code == 0x4E || (code == 0x52 && (chequeType_ == 1 || chequeType_ == 4)) ||
                (code == 0x57 && (chequeType_ == 2 || chequeType_ == 5)) ||
                (code == 0x41 && (chequeType_ == 3 || chequeType_ == 6));
    if (!fits) return error(Err::BadChequeType);
    // Length is checked after the type match, so a short command with the wrong code answers
    // BadChequeType.
    if (c.size() < 12) return error(Err::BadLength);
    if (!isBcd(c, 2, 5)) return error(Err::BadPrice);
    if (!isBcd(c, 7, 5)) return error(Err::BadQuantity);
    int64_t price = fromBcd(c, 2, 5), qty = fromBcd(c, 7, 5);
    if (qty == 0) return error(Err::BadQuantity);
    int section = 0;
    if (c.size() > 12 && (code == 0x52 || code == 0x4E)) {
        if (!isBcd(c, 12, 1)) return error(Err::BadSection);
        section = static_cast<int>(fromBcd(c, 12, 1));
        if (section > 16) return error(Err::BadSection);
    }
    // price * qty / 1000 without overflow: both are at most ten digits.
    long double exact = static_cast<long double>(price) * static_cast<long double>(qty) / 1000.0L;
    if (exact > static_cast<long double>(kMaxAmount)) return error(127);
    // Rounds half up: price 199 with quantity 1500 gives 298.5, which becomes 299.
    int64_t amount = static_cast<int64_t>(exact + 0.5L);
    // The cheque's running registration sum may not pass ten digits.
    if (cheque_.registrations + amount > kMaxAmount) return error(Err::TotalOverflow);
    bool paid = false;
    // Once any payment has been taken, further registrations answer Busy.
    for (int i = 1; i <= 4; ++i) paid = paid || cheque_.paid[i] != 0;
    if (paid) return error(Err::Busy);
    if (paperOut_) return error(Err::NoPaper);
    if (c[1] & 1) return ok();   // checked, not performed

    cheque_.registrations += amount;
    cheque_.lines++;
    cheque_.discountLast = false;
    // The quantity line appears only when the quantity is not exactly 1.000. Example: quantity
    // 2500 at price 1000 prints "  2.500 X 10.00".
    if (qty != 1000) print(L"  " + quantityText(qty) + L" X " + moneyText(price), true);
    wchar_t label[24];
    // The section prints as two digits, so 3 gives "03"; section 0 leaves the line unlabelled.
    std::swprintf(label, 24, L"%02d", section);
    print(amountLine(section > 0 ? label : L"", amount), true);
    return ok();
}

Bytes Register::cmdDiscount(const Bytes& c) {
    if (mode_ != 1) return error(Err::Mode);
    if (chequeType_ == 0) return error(Err::ChequeClosed);
    if (c.size() < 5) return error(Err::BadLength);
    // c[3] == 1 selects a fixed amount with 5 BCD bytes at c[5]. Anything else selects a
    // percentage with 3 BCD bytes in hundredths of a percent. A nonzero c[4] makes the command a
    // surcharge.
    bool amountKind = c[3] == 1;
    size_t need = amountKind ? 10 : 8;
    if (c.size() < need) return error(Err::BadLength);
    int n = amountKind ? 5 : 3;
    if (!isBcd(c, 5, n)) return error(Err::BadDiscount);
    int64_t value = fromBcd(c, 5, n);
    int64_t base = chequeTotal();
    // Percentage example: base 12345 at 1050 (10.50%) gives (12962250 + 5000) / 10000 = 1296.
    int64_t amount = amountKind ? value : (base * value + 5000) / 10000;
    bool surcharge = c[4] != 0;
    // Percentages stop at 99.99%.
    if (!amountKind && value > 9999) return error(Err::BadDiscount);
    // A discount may not exceed the cheque's current total.
    if (!surcharge && amount > base) return error(Err::BadDiscount);
    if (surcharge && base + amount > kMaxAmount) return error(Err::TotalOverflow);
    for (int i = 1; i <= 4; ++i)
        if (cheque_.paid[i] != 0) return error(Err::Busy);
    if (paperOut_) return error(Err::NoPaper);
    if (c[1] & 1) return ok();
    // cheque_.discounts keeps discounts positive and surcharges negative.
    int64_t signedAmount = surcharge ? -amount : amount;
    cheque_.discounts += signedAmount;
    // Only the most recent discount can be undone, and only until the next registration clears
    // discountLast.
    cheque_.lastDiscount = signedAmount;
    cheque_.discountLast = true;
    print(amountLine(surcharge ? L"НАДБАВКА" : L"СКИДКА", amount), true);
    return ok();
}

Bytes Register::cmdResetDiscount() {
    if (mode_ != 1) return error(Err::Mode);
    if (chequeType_ == 0) return error(Err::ChequeClosed);
    if (!cheque_.discountLast) return error(178);
    // Subtracting the signed value restores the previous sum; undoing a surcharge of -500 adds 500
    // back. discountLast then blocks a second undo.
    cheque_.discounts -= cheque_.lastDiscount;
    cheque_.discountLast = false;
    print(L"ОТМЕНА СКИДКИ/НАДБАВКИ", true);
    return ok();
}

// c[2] is the payment type 1..4 in BCD and bytes 3..7 the sum. Non-cash types may not exceed what
// is still due, but cash may overpay. The answer is the amount due and the change, 5 BCD bytes
// each, and both include the sum even when only checking.
Bytes Register::cmdPayment(const Bytes& c) {
    if (mode_ != 1) return error(Err::Mode);
    if (chequeType_ == 0) return error(Err::ChequeClosed);
    if (c.size() < 8) return error(Err::BadLength);
    if (!isBcd(c, 2, 1)) return error(Err::BadPayType);
    int type = static_cast<int>(fromBcd(c, 2, 1));
    if (type < 1 || type > 4) return error(Err::BadPayType);
    if (!isBcd(c, 3, 5)) return error(Err::BadPrice);
    int64_t sum = fromBcd(c, 3, 5);
    int64_t total = chequeTotal();
    int64_t paid = 0;
    for (int i = 1; i <= 4; ++i) paid += cheque_.paid[i];
    int64_t remainder = total > paid ? total - paid : 0;
    if (type != 1 && sum > remainder) return error(Err::NonCashAbove);
    if (paid + sum > kMaxAmount) return error(117);
    if (paperOut_) return error(Err::NoPaper);
    if (!(c[1] & 1)) {
        // The total line prints once, on the first real payment. totalPrinted keeps it from
        // repeating, and cmdClose reads the same flag.
        if (!cheque_.totalPrinted) print(amountLine(L"ИТОГ", total), true);
        cheque_.totalPrinted = true;
        cheque_.paid[type] += sum;
        paid += sum;
        print(amountLine(paymentName(type), sum), true);
    } else {
        paid += sum;
    }
    int64_t left = total > paid ? total - paid : 0;
    // Example: total 1000 paid with 1500 in cash answers due 0 and change 500.
    int64_t change = paid > total ? paid - total : 0;
    Bytes data = bcd(left, 5);
    appendBcd(data, change, 5);
    return ok(data);
}

Bytes Register::cmdClose(const Bytes& c) {
    if (mode_ != 1) return error(Err::Mode);
    if (chequeType_ == 0) return error(Err::ChequeClosed);
    if (c.size() < 3) return error(Err::BadLength);
    if (!isBcd(c, 2, 1)) return error(Err::BadPayType);
    int type = static_cast<int>(fromBcd(c, 2, 1));
    if (type < 1 || type > 4) return error(Err::BadPayType);
    int64_t sum = fromBcd(c, 3, 5);
    int64_t total = chequeTotal();
    // Works on a copy of the payments, so a refused close leaves the open cheque unchanged.
    int64_t paid[5];
    for (int i = 0; i < 5; ++i) paid[i] = cheque_.paid[i];
    int64_t paidSum = paid[1] + paid[2] + paid[3] + paid[4];
    int64_t remainder = total > paidSum ? total - paidSum : 0;
    // A zero amount settles whatever is still due with the given payment type.
    int64_t add = sum == 0 ? remainder : sum;
    if (type != 1 && add > remainder) return error(Err::NonCashAbove);
    paid[type] += add;
    paidSum += add;
    if (paidSum < total) return error(Err::NotPaid);
    int64_t change = paidSum - total;
    // The cash that stays in the drawer is cash paid minus change: 1500 cash on a 1000 total
    // leaves change 500 and cashNet 1000.
    int64_t cashNet = paid[1] - change;
    // For cheque types that pay cash out, the drawer must already hold cashNet.
    if (!cashIncreases(chequeType_) && cashNet > cash_) return error(Err::NoCash);
    if (paperOut_) return error(Err::NoPaper);
    if (c[1] & 1) return ok();

    if (!cheque_.totalPrinted) print(amountLine(L"ИТОГ", total), true);
    if (add > 0) print(amountLine(paymentName(type), add), true);
    if (change > 0) print(amountLine(L"СДАЧА", change), true);
    print(numberLine(), true);

    int t = chequeType_;
    totals_.registrations[t] += cheque_.registrations;
    totals_.discounts[t] += cheque_.discounts;
    // Change comes out of the cash payments only, so the payment totals book what was actually
    // kept.
    for (int i = 1; i <= 4; ++i) totals_.payments[t][i] += paid[i] - (i == 1 ? change : 0);
    totals_.receipts[t]++;
    cash_ += cashIncreases(t) ? cashNet : -cashNet;
    // The grand total grows only on type 1 cheques.
    if (t == 1) grandTotal_ += total;
    // The cheque number wraps after 9999 to 1.
    chequeNumber_ = chequeNumber_ >= 9999 ? 1 : chequeNumber_ + 1;
    documentNumber_++;
    chequeType_ = 0;
    cheque_ = Cheque();
    collecting_ = false;
    ++memoryWrites_;
    return ok();
}

Bytes Register::cmdCancel() {
    // No mode check applies here. The cheque's sums are dropped without reaching the shift totals;
    // only the annulled count grows, and the cheque and document numbers stay as they are.
    if (chequeType_ == 0) return error(Err::ChequeClosed);
    if (paperOut_) return error(Err::NoPaper);
    print(L"ЧЕК АННУЛИРОВАН", true);
    totals_.annulled++;
    chequeType_ = 0;
    cheque_ = Cheque();
    collecting_ = false;
    ++memoryWrites_;
    return ok();
}

// in selects a deposit, otherwise a payout; bytes 2..6 hold the sum in BCD. A payout may not
// exceed the drawer, and a deposit may not take the drawer past 14 digits.
Bytes Register::cmdCash(const Bytes& c, bool in) {
    if (mode_ != 1) return error(Err::Mode);
    if (chequeType_ != 0) return error(Err::ChequeOpen);
    if (c.size() < 7) return error(Err::BadLength);
    if (!isBcd(c, 2, 5)) return error(Err::BadPrice);
    int64_t sum = fromBcd(c, 2, 5);
    if (!in && sum > cash_) return error(Err::NoCash);
    if (in && cash_ + sum > 99999999999999LL) return error(Err::CashOverflow);
    if (paperOut_) return error(Err::NoPaper);
    if (chequeTimedOut()) return error(Err::Shift24);
    if (c[1] & 1) return ok();
    if (!shiftOpen_) openShift();
    lastDocument_.clear();
    // As with a cheque, lastDocument_ is cleared and collecting_ is set around the document's
    // lines; here it is switched off again after the three lines.
    collecting_ = true;
    print(in ? L"ВНЕСЕНИЕ" : L"ВЫПЛАТА", true);
    print(amountLine(L"", sum), true);
    print(numberLine(), true);
    collecting_ = false;
    // The drawer and the counters change only after the document has printed.
    if (in) { cash_ += sum; totals_.cashIn += sum; totals_.cashInCount++; }
    else { cash_ -= sum; totals_.cashOut += sum; totals_.cashOutCount++; }
    documentNumber_++;
    ++memoryWrites_;
    return ok();
}

Bytes Register::cmdSumm() {
    // Built by hand, without ok(): byte 0x4D followed by the drawer cash in 7 BCD bytes.
    Bytes a{0x4D};
    appendBcd(a, cash_, 7);
    return a;
}

Bytes Register::cmdOpenShift(const Bytes& c) {
    if (mode_ != 1) return error(Err::Mode);
    if (chequeType_ != 0) return error(Err::ChequeOpen);
    if (shiftOpen_) return error(Err::ShiftOpen);
    if (paperOut_) return error(Err::NoPaper);
    // Unlike the other commands here, the flag byte is optional.
    if (c.size() >= 2 && (c[1] & 1)) return ok();
    openShift();
    // Text from byte 2 onward prints after the opening line when present.
    std::wstring text = printedText(c, 2, 126);
    if (!text.empty()) print(text, false);
    ++memoryWrites_;
    return ok();
}

// ---- printing commands ----------------------------------------------------------------------

Bytes Register::cmdPrintText(const Bytes& c) {
    if (paperOut_) return error(Err::NoPaper);
    // The text starts at byte 1; whether a cheque is open is passed on through inDocument().
    print(printedText(c, 1, 127), inDocument());
    return ok();
}

Bytes Register::cmdFormatted(const Bytes& c) {
    if (c.size() < 12) return error(Err::BadLength);
    int station = c[2];
    // Station 1..3 sits in c[2]. Odd values (1, 3) go through print. Station 2 goes only to the
    // journal, and only inside a document; outside one it prints nothing.
    if (station < 1 || station > 3) return error(109);
    if (paperOut_) return error(Err::NoPaper);
    std::wstring text = printedText(c, 12);
    if (station & 1) print(text, inDocument());
    else if (inDocument()) journalLine(text);
    return ok();
}

Bytes Register::cmdRaw(const Bytes& c) {
    if (c.size() < 2) return error(Err::BadLength);
    if (paperOut_) return error(Err::NoPaper);
    // A command with nothing after byte 1 prints nothing but still answers ok.
    if (c.size() > 2) print(printedText(c, 2), false);
    return ok();
}

Bytes Register::cmdHeader() {
    if (paperOut_) return error(Err::NoPaper);
    // The header line count is table 2 row 1 field 36, read as BCD and capped at 20. It prints
    // rows 1..n of table 6.
    int n = static_cast<int>(fromBcd(Bytes{static_cast<uint8_t>(fieldByte(2, 1, 36))}, 0, 1));
    for (int r = 1; r <= n && r <= 20; ++r) print(fieldText(6, r, 1), false);
    return ok();
}

Bytes Register::cmdFooter() {
    if (paperOut_) return error(Err::NoPaper);
    // The footer prints the nonempty rows 7..20 of table 6.
    for (int r = 7; r <= 20; ++r) {
        std::wstring s = fieldText(6, r, 1);
        if (!s.empty()) print(s, false);
    }
    return ok();
}

Bytes Register::cmdCut(const Bytes& c) {
    if (paperOut_) return error(Err::NoPaper);
    // Any nonzero c[1] asks for a partial cut.
    bool partial = c.size() > 1 && c[1] != 0;
    std::wstring line = partial ? L"✂ - - - - - - - - -" : L"✂ ───────────────────";
    PaperMark mark;
    mark.kind = PaperMark::Kind::Cut;
    // The cut mark records the index of the paper line it sits on; the visible line is pushed
    // right after.
    mark.line = paper_.size();
    mark.lines = 1;
    mark.partial = partial;
    marks_.push_back(mark);
    paper_.push_back(line);
    return ok();
}

Bytes Register::cmdLastCopy() {
    if (chequeType_ != 0) return error(Err::ChequeOpen);
    if (lastDocument_.empty()) return error(Err::NoReports);
    if (paperOut_) return error(Err::NoPaper);
    // The copy goes straight onto the paper under a "КОПИЯ" line; lastDocument_ itself is left
    // unchanged.
    paper_.push_back(L"КОПИЯ");
    for (const auto& l : lastDocument_) paper_.push_back(l);
    return ok();
}

// ---- pictures -------------------------------------------------------------------------------

void Register::printPicture(const std::vector<Bytes>& rows, int offset, int repeat) {
    // The mark keeps the raw rows, the offset and the repeat count, next to where the picture
    // starts on the paper.
    PaperMark mark;
    mark.kind = PaperMark::Kind::Picture;
    mark.line = paper_.size();
    mark.offset = offset;
    mark.repeat = repeat;
    mark.rows = rows;
    // Two dots per character, identical consecutive dot rows collapsed, so pictures stay readable.
    std::wstring previous;
    bool first = true;
    for (const Bytes& row : rows) {
        // The offset is in dots, halved into leading spaces: offset 10 gives 5 spaces.
        std::wstring line(static_cast<size_t>(offset / 2), L' ');
        // Dots go most significant bit first. Each pair of dots becomes one character, set if
        // either dot is set, so a 3-byte row of 24 dots makes 12 characters.
        for (size_t x = 0; x + 1 < row.size() * 8; x += 2) {
            auto dot = [&](size_t px) { return (row[px / 8] >> (7 - px % 8)) & 1; };
            line += (dot(x) || dot(x + 1)) ? L'█' : L' ';
        }
        while (!line.empty() && line.back() == L' ') line.pop_back();
        // Only changes are kept: 40 identical rows print a single line.
        if (first || line != previous) paper_.push_back(line);
        previous = line;
        first = false;
    }
    mark.lines = paper_.size() - mark.line;
    // The first row is always pushed, so no mark is stored only when there are no rows at all.
    if (mark.lines > 0) marks_.push_back(std::move(mark));
}

// Counts the bytes of every stored row plus the open upload, and answers 0 once the budget is used
// up. Example: two pictures of 100 rows by 48 bytes use 9600, leaving 6784.
size_t Register::pictureMemoryFree() const {
    size_t used = 0;
    for (const auto& p : pictures_)
        for (const auto& r : p.rows) used += r.size();
    for (const auto& r : upload_.rows) used += r.size();
    return used < kPictureMemory ? kPictureMemory - used : 0;
}

// Picture numbers are 1-based.
bool Register::pictureNumber(size_t i) const { return i >= 1 && i <= pictures_.size(); }

Bytes Register::cmdPicture(uint8_t code, const Bytes& c) {
    switch (code) {
    case 0x8C: case 0x8A: case 0x8B: case 0x9E: return pictureMemory(code, c);
    case 0x8D: case 0x8E: return picturePrint(code, c);
    case 0x90: case 0x9F: case 0x86: return pictureRead(code, c);
    default: return error(Err::NoCommand);
    }
}

// Picture memory: its state, deleting, and uploading a picture row by row.
Bytes Register::pictureMemory(uint8_t code, const Bytes& c) {
    const size_t freeBytes = pictureMemoryFree();
    switch (code) {
    // 0x8C answers the free bytes (high byte first), the picture count and whether an upload is
    // open.
    case 0x8C:
        return ok(Bytes{static_cast<uint8_t>(freeBytes >> 8), static_cast<uint8_t>(freeBytes & 0xFF),
                        static_cast<uint8_t>(pictures_.size()), static_cast<uint8_t>(uploadOpen_ ? 1 : 0)});
    case 0x8A:
        if (c.size() < 2) return error(Err::BadLength);
        // c[1] == 0 deletes all pictures; otherwise only the highest picture number can be
        // deleted.
        if (c[1] == 0) { pictures_.clear(); return ok(); }
        if (c[1] != pictures_.size()) return error(Err::BadPicture);
        pictures_.pop_back();
        return ok();
    case 0x8B: {
        if (c.size() < 2) return error(Err::BadLength);
        // Each row must fit into the free memory, which already counts the rows uploaded so far.
        if (c.size() - 1 > freeBytes) return error(Err::NoMemory);
        // The first row opens an upload, and the width tracks the widest row sent.
        if (!uploadOpen_) { upload_ = StoredPicture(); uploadOpen_ = true; }
        Bytes row(c.begin() + 1, c.end());
        if (static_cast<int>(row.size()) > upload_.widthBytes) upload_.widthBytes = static_cast<int>(row.size());
        upload_.rows.push_back(row);
        return ok();
    }
    default: {   // 0x9E: the upload closes into a stored picture
        uint8_t n = 0;
        if (uploadOpen_ && !upload_.rows.empty()) {
            // On close, shorter rows are padded with zero bytes to the widest width. The answer is
            // the new picture's number, or 0 when nothing was uploaded.
            for (auto& r : upload_.rows) r.resize(static_cast<size_t>(upload_.widthBytes), 0);
            pictures_.push_back(upload_);
            n = static_cast<uint8_t>(pictures_.size());
        }
        uploadOpen_ = false;
        upload_ = StoredPicture();
        return ok(Bytes{n});
    }
    }
}

// Printing a stored picture (0x8D) or one raster row repeated (0x8E).
Bytes Register::picturePrint(uint8_t code, const Bytes& c) {
    // 0x8D: c[2] is the picture number and c[3..4] the offset, high byte first.
    if (code == 0x8D) {
        if (c.size() < 5) return error(Err::BadLength);
        if (!pictureNumber(c[2])) return error(Err::BadPicture);
        if (paperOut_) return error(Err::NoPaper);
        printPicture(pictures_[c[2] - 1].rows, (c[3] << 8) | c[4]);
        return ok();
    }
    if (c.size() < 6) return error(Err::BadLength);
    if (paperOut_) return error(Err::NoPaper);
    // 0x8E: c[2..3] is the repeat count, c[4..5] the offset and the raster row starts at c[6]. The
    // row enters rows once and the count is kept only in the mark; a count of 0 prints nothing.
    int count = (c[2] << 8) | c[3];
    int offset = (c[4] << 8) | c[5];
    Bytes row(c.begin() + 6, c.end());
    std::vector<Bytes> rows(static_cast<size_t>(count > 0 ? 1 : 0), row);
    printPicture(rows, offset, count);
    return ok();
}

// A stored picture's size (0x90), and reading it back: its head (0x9F), then row by row (0x86).
Bytes Register::pictureRead(uint8_t code, const Bytes& c) {
    // 0x86 answers the next row of the picture chosen by the last 0x9F. It answers BadPicture when
    // no picture is chosen or after the last row.
    if (code == 0x86) {
        if (downloadPicture_ < 0 || static_cast<size_t>(downloadPicture_) >= pictures_.size())
            return error(Err::BadPicture);
        const auto& p = pictures_[static_cast<size_t>(downloadPicture_)];
        if (downloadRow_ >= p.rows.size()) return error(Err::BadPicture);
        return ok(p.rows[downloadRow_++]);
    }
    if (c.size() < 2) return error(Err::BadLength);
    if (!pictureNumber(c[1])) return error(Err::BadPicture);
    const auto& p = pictures_[c[1] - 1];
    const size_t h = p.rows.size();
    // The head is the width in bytes, then the height in two bytes, high byte first.
    Bytes head{static_cast<uint8_t>(p.widthBytes), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h & 0xFF)};
    if (code == 0x90) {
        // 0x90 adds a zero byte and leaves any read in progress untouched.
        head.push_back(0);
        return ok(head);
    }
    // 0x9F chooses the picture and rewinds the row cursor for 0x86.
    downloadPicture_ = c[1] - 1;
    downloadRow_ = 0;
    return ok(head);
}

} // namespace Orn::Emu
