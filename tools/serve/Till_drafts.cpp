// What the chain's store keeps of each document the till prints (norvex serve --store), drafted
// before the request goes out and kept in the ledger's outbox (Outbox.h): the register's serial
// number and the shift it prints in, a receipt's lines as the register added them up, its
// payments, total and change, a cash move's amount, and a report's counters read just before it.
#include "norvex.h"
#include "tools/serve/Outbox.h"
#include "tools/serve/Till.h"

namespace Orn::Tools::Serve {

namespace {

using nlohmann::json;

// GetEReport's fields of an operation's totals (of one payment type, or of all added up: the
// same fields), and of the cash moves and the drawer (all added up only).
constexpr struct {
    int field;
    const char* name;
} kOperationFields[] = {{NORVEX_FIELD_PAY_TYPE_TOTALS_SALES, "sales"},
                        {NORVEX_FIELD_PAY_TYPE_TOTALS_RETURNS, "saleReturns"},
                        {NORVEX_FIELD_PAY_TYPE_TOTALS_PURCHASES, "purchases"},
                        {NORVEX_FIELD_PAY_TYPE_TOTALS_PURCHASE_RETURNS, "purchaseReturns"}};
static_assert(NORVEX_FIELD_PAY_TYPE_TOTALS_SALES == NORVEX_FIELD_SHIFT_TOTALS_EXTENDED_SALES &&
                  NORVEX_FIELD_PAY_TYPE_TOTALS_RETURNS == NORVEX_FIELD_SHIFT_TOTALS_EXTENDED_RETURNS &&
                  NORVEX_FIELD_PAY_TYPE_TOTALS_PURCHASES == NORVEX_FIELD_SHIFT_TOTALS_EXTENDED_PURCHASES &&
                  NORVEX_FIELD_PAY_TYPE_TOTALS_PURCHASE_RETURNS == NORVEX_FIELD_SHIFT_TOTALS_EXTENDED_PURCHASE_RETURNS,
              "one table reads both answers");
constexpr struct {
    int field;
    const char* name;
} kCashFields[] = {{NORVEX_FIELD_SHIFT_TOTALS_EXTENDED_CASH_IN, "cashIn"},
                   {NORVEX_FIELD_SHIFT_TOTALS_EXTENDED_CASH_OUT, "cashOut"},
                   {NORVEX_FIELD_SHIFT_TOTALS_EXTENDED_DRAWER, "cashInDrawer"}};

// The payment types the register can be paid with, by the names its payment table gives them
// by default (the library takes type 2 as 3).
constexpr struct {
    int type;
    const char* kind;
} kPaymentKinds[] = {{NORVEX_PAYMENT_CASH, "cash"}, {NORVEX_PAYMENT_CREDIT, "credit"}, {NORVEX_PAYMENT_CARD, "card"}};

int takenAs(int type) { return type == NORVEX_PAYMENT_TAKEN_AS_CARD ? NORVEX_PAYMENT_CARD : type; }

const char* kindOfPayment(int type) {
    for (const auto& k : kPaymentKinds)
        if (k.type == takenAs(type)) return k.kind;
    return "?";
}

} // namespace

#define NX(name) lib_.fn<decltype(::name)>(#name)

int32_t Till::readSerialNumber(std::string& serialNumber) {
    // GetFiscalNums gives the serial number as the register keeps and prints it, padded with
    // blanks on the right; GetSerialNum's field pads it to 11 digits with zeros on the left,
    // which no tape shows.
    const int32_t code = NX(GetFiscalNums)();
    if (code != 0) return code;
    serialNumber = field(NORVEX_FIELD_FISCAL_NUMS_SERIAL);
    serialNumber.erase(serialNumber.find_last_not_of(' ') + 1);
    return 0;
}

int32_t Till::identify() {
    if (serialNumber_.empty()) {
        if (int32_t code = readSerialNumber(serialNumber_)) return code;
    }
    if (lastClosedShift_ < 0) {
        if (int32_t code = NX(GetResource)()) return code;
        lastClosedShift_ = hex16(field(NORVEX_FIELD_RESOURCES_LAST_SHIFT));
    }
    return 0;
}

// What every draft holds: the register and the shift the document prints in (a document with
// the shift closed opens the next one).
static json draftOf(const Request& r, const std::string& serialNumber, long long lastClosedShift) {
    return {{"kind", kindName(r.kind)}, {"serialNumber", serialNumber}, {"shift", lastClosedShift + 1}};
}

void Till::draftReceipt(const Request& r, const Entry& e, long long number, const std::vector<long long>& totals,
                        long long change) {
    json d = draftOf(r, serialNumber_, lastClosedShift_);
    const json understood = r.canonical();
    d["receiptType"] = understood["type"];
    d["receiptNumber"] = number;
    d["total"] = amountText(totals.empty() ? 0 : totals.back());
    d["change"] = amountText(change);
    json lines = json::array();
    for (size_t i = 0; i < r.items.size(); ++i) {
        json line = understood["items"][i];
        line["amount"] = amountText(totals[i] - (i ? totals[i - 1] : 0));
        lines.push_back(line);
    }
    d["lines"] = lines;
    json payments = json::array();
    for (const Payment& p : r.payments)
        payments.push_back({{"type", takenAs(p.type)}, {"kind", kindOfPayment(p.type)}, {"amount", amountText(p.amount)}});
    d["payments"] = payments;
    if (!r.comment.empty()) d["comment"] = r.comment;
    ledger_.within([&](sqlite3* db) { OutboxRows::draft(db, e.id, d); });
}

int32_t Till::draftDocument(const Request& r, const Entry& e) {
    if (int32_t code = identify()) return code;
    json d = draftOf(r, serialNumber_, lastClosedShift_);
    if (r.kind == Kind::CashIn || r.kind == Kind::CashOut) d["amount"] = amountText(r.amount);
    if (r.kind == Kind::XReport || r.kind == Kind::ZReport) {
        json counters;
        if (int32_t code = NX(GetEReport)(NORVEX_EREPORT_X_EXTENDED, 0)) return code;
        for (const auto& f : kOperationFields) counters[f.name] = amountText(minorOf(field(f.field)));
        for (const auto& f : kCashFields) counters[f.name] = amountText(minorOf(field(f.field)));
        for (const auto& k : kPaymentKinds) {
            if (int32_t code = NX(GetEReport)(NORVEX_EREPORT_PAYMENT_TYPE, static_cast<uint8_t>(k.type))) return code;
            json byType{{"type", k.type}, {"kind", k.kind}};
            for (const auto& f : kOperationFields) byType[f.name] = amountText(minorOf(field(f.field)));
            counters["byPaymentType"].push_back(byType);
        }
        d["counters"] = counters;
    }
    ledger_.within([&](sqlite3* db) { OutboxRows::draft(db, e.id, d); });
    return 0;
}

#undef NX

} // namespace Orn::Tools::Serve
