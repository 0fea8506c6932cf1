#include "tools/serve/Till.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "norvex.h"

namespace serve {

namespace {

using nlohmann::json;

constexpr size_t kBufferSize = NORVEX_BUFFER_SIZE;   // the longest text an export writes, and its zero
// Results that leave the register's side unknown: nothing reached it, or its answer was lost.
constexpr int32_t kNoAnswer = NORVEX_ERR_NO_ANSWER;
constexpr int32_t kNotTaken = NORVEX_ERR_SEND_TIMEOUT;

bool lineFailed(int32_t code) { return code == kNoAnswer || code == kNotTaken; }

// Two bytes as the answer fields write them: hexadecimal digits, low byte first.
long long hex16(const std::string& text) {
    if (text.size() != 4) return -1;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 16);
    if (*end) return -1;
    return ((v >> 8) & 0xFF) | ((v & 0xFF) << 8);
}

// This computer's local time, ISO 8601 with its offset from UTC.
std::string localTime() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &tm);
    std::string s = text;
    if (s.size() > 2) s.insert(s.size() - 2, ":");   // +0300 as +03:00
    return s;
}

// An amount field ("45.500000") in minor units.
long long minorOf(const std::string& text) { return std::llround(std::strtod(text.c_str(), nullptr) * 100); }

} // namespace

#define NX(name) lib_.fn<decltype(::name)>(#name)

std::string Till::field(int n) {
    std::vector<char> buffer(kBufferSize, 0);
    NX(GetFldStr)(static_cast<uint8_t>(n), buffer.data());
    return norvex_host::fromCp1251(buffer.data());
}

Numbers Till::numbers() {
    Numbers n;
    if (NX(GetNumbers)() != 0) return n;
    n.receipt = hex16(field(5));
    n.document = hex16(field(6));
    return n;
}

bool Till::annul() {
    // Refused when no receipt is open: that is as good as annulled.
    return !lineFailed(NX(CancelReceipt)());
}

Outcome Till::unknown(const std::string& step) {
    Outcome o;
    o.known = false;
    o.status = 503;
    o.answer = {{"ok", false}, {"unknown", true}, {"step", step},
                {"text", "the register does not answer: the outcome is not known yet; repeat the request with the "
                         "same id to learn it"}};
    return o;
}

Outcome Till::refused(int code, const std::string& step, bool annulFirst) {
    std::vector<char> text(kBufferSize, 0), device(kBufferSize, 0);
    NX(GetErrorMessageNo)(text.data(), static_cast<uint16_t>(code));
    NX(GetErrorMessage)(device.data());
    if (annulFirst && !annul()) return unknown(step);
    Outcome o;
    o.status = 422;
    o.answer = {{"ok", false}, {"code", code}, {"text", norvex_host::fromCp1251(text.data())},
                {"deviceText", norvex_host::fromCp1251(device.data())}, {"step", step}};
    return o;
}

Outcome Till::run(const Request& r) {
    return r.kind == Kind::Receipt ? receipt(r) : simple(r);
}

Outcome Till::receipt(const Request& r) {
    if (int32_t code = NX(StartReceipt)(static_cast<uint8_t>(r.receiptType), 0, 0, 0, 0)) {
        // A lost answer the library could not settle may have left a receipt open.
        return refused(code, "open", lineFailed(code));
    }
    const long long number = hex16(field(5));   // the receipt's own number, which its close takes
    long long total = 0;
    for (size_t i = 0; i < r.items.size(); ++i) {
        const Item& item = r.items[i];
        const std::string price = amountText(item.price), quantity = std::to_string(item.quantity);
        if (int32_t code = NX(ItemReceiptExx)(item.name.c_str(), 0, 0, 0, "", price.c_str(), quantity.c_str(), 0))
            return refused(code, "items[" + std::to_string(i) + "]", true);
        total = minorOf(field(6));
    }
    if (!r.comment.empty())
        if (int32_t code = NX(CommentReceipt)(r.comment.c_str())) return refused(code, "comment", true);
    long long paid = 0;
    for (const Payment& p : r.payments) paid += p.amount;
    // The close would pay what is still due in cash: a receipt paid short is not closed.
    if (paid < total) {
        if (!annul()) return unknown("payments");
        Outcome o;
        o.status = 422;
        o.answer = {{"ok", false}, {"code", 0}, {"step", "payments"}, {"deviceText", ""},
                    {"text", "the payments come to " + amountText(paid) + ", less than the total " +
                                 amountText(total) + ": the receipt was annulled"}};
        return o;
    }
    long long change = 0;
    for (size_t i = 0; i < r.payments.size(); ++i) {
        const std::string amount = amountText(r.payments[i].amount);
        if (int32_t code = NX(TenderReceiptEx)(static_cast<uint8_t>(r.payments[i].type), amount.c_str(), 0, ""))
            return refused(code, "payments[" + std::to_string(i) + "]", true);
        change = minorOf(field(6));
    }
    const json pending = {{"total", amountText(total)}, {"change", amountText(change)}};
    ledger_.closing(r.id, number, pending.dump());
    const int32_t closed = NX(CloseReceipt)();
    if (lineFailed(closed)) return settle(ledger_.find(r.id).value());   // printed or not, the numbers tell
    if (closed != 0) return refused(closed, "close", true);
    Outcome o;
    o.answer = pending;
    o.answer["ok"] = true;
    o.answer["receiptNumber"] = number;
    o.answer["printedAt"] = localTime();
    // The document number is the register's to tell; a receipt printed is printed all the same.
    const Numbers n = numbers();
    if (n.known()) o.answer["documentNumber"] = n.document;
    return o;
}

Outcome Till::simple(const Request& r) {
    int32_t code = 0;
    const std::string amount = amountText(r.amount);
    switch (r.kind) {
    case Kind::CashIn: code = NX(ToCashEx)(amount.c_str(), ""); break;
    case Kind::CashOut: code = NX(FromCashEx)(amount.c_str(), ""); break;
    case Kind::XReport: code = NX(XReport)(); break;
    case Kind::ZReport: code = NX(ShiftClose)(); break;
    case Kind::Receipt: break;
    }
    if (lineFailed(code)) return settle(ledger_.find(r.id).value());   // done or not, the numbers tell
    if (code != 0) return refused(code, kindName(r.kind), false);
    Outcome o;
    const Numbers n = numbers();
    o.answer = {{"ok", true}, {"documentNumber", n.document}};
    return o;
}

Outcome Till::settle(const Entry& e) {
    const bool receipt = e.kind == kindName(Kind::Receipt);
    // A receipt whose close never went out was not printed; only its annulment is left to do.
    const bool closeSent = !receipt || e.state == kClosing;
    const Numbers now = closeSent ? numbers() : Numbers{};
    if (closeSent && !now.known()) return unknown(e.state == kClosing ? "close" : "settle");
    const bool happened = closeSent && (receipt ? now.receipt == e.receipt : now.document != e.documentBefore);
    Outcome o;
    if (happened) {
        o.answer = {{"ok", true}, {"documentNumber", now.document}};
        if (receipt) {
            o.answer["receiptNumber"] = now.receipt;
            const json pending = json::parse(e.pending.empty() ? "{}" : e.pending, nullptr, false);
            if (pending.is_object())
                for (const char* key : {"total", "change"})
                    if (pending.contains(key)) o.answer[key] = pending[key];
        }
        return o;
    }
    if (receipt && !annul()) return unknown("settle");
    o.status = 422;
    const std::string why = closeSent ? "not done: the register's numbers did not move"
                                      : "not printed: its close never went out";
    o.answer = {{"ok", false}, {"code", 0}, {"deviceText", ""}, {"step", e.state == kClosing ? "close" : "settle"},
                {"text", why + (receipt ? "; the receipt was annulled" : "")}};
    return o;
}

Outcome Till::status() {
    Outcome o;
    const int32_t code = NX(GetStatus)();
    if (code != 0) return refused(code, "status", false);
    const bool shiftOpen = (NX(GetFldWord)(2) & 0x0800) != 0;
    const Numbers n = numbers();
    o.answer = {{"ok", true}, {"shiftOpen", shiftOpen}, {"lastReceipt", n.receipt}, {"lastDocument", n.document}};
    if (NX(GetDate)() == 0) o.answer["clock"] = {{"date", field(5)}, {"time", field(6)}};
    return o;
}

#undef NX

} // namespace serve
