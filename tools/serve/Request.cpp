/*
 * Turns a request body into a checked Request, or throws BadRequest naming the first field at
 * fault. parseRequest reads the JSON through readBody and takes the id. Then, by kind, it reads a
 * receipt's type, lines, payments and comment, or a cash amount. Every amount passes through
 * exactNumber, which reads a number's own source text or a decimal string into whole minor units
 * or thousandths. Every text passes through text, which keeps both its UTF-8 and code page 1251
 * forms. checkSums runs last, once all lines and payments are read, and canonical turns the result
 * back into JSON with each amount as fixed-decimal text.
 */
#include "tools/serve/Request.h"

#include <cstdio>

#include "host/NorvexHost.h"
#include "tools/serve/Body.h"

namespace Orn::Tools::Serve {

namespace {

using nlohmann::json;

// Every refusal leaves through here, so a caller sees code invalid_field, the field's path, and a
// message that begins with that path.
[[noreturn]] void refuse(const std::string& field, const std::string& why) {
    throw BadRequest("invalid_field", field, field + ": " + why);
}

// Chooses the wording by scale, so a money limit reads as "99999999.99" and a quantity limit as
// "9999999.999".
std::string unitsText(int64_t units, int decimals) {
    return decimals == kMoneyDecimals ? amountText(units) : quantityText(units);
}

// An amount or quantity in full units, exact: a JSON number read from its own text, or a
// decimal string; in units of 10^-decimals.
int64_t exactNumber(const Body& body, const std::string& pointer, const std::string& field, int decimals) {
    // Reading the number's own source text from body.numbers, not its parsed double, keeps 45.5
    // exact rather than a nearby binary value.
    const json& v = body.doc.at(json::json_pointer(pointer));
    std::string text;
    if (v.is_number()) text = body.numbers.at(pointer);
    else if (v.is_string()) text = v.get<std::string>();
    else refuse(field, "must be a number or a decimal string in full units (45.5 or \"45.50\")");
    int64_t units = 0;
    // refuse never returns, so no case falls into the next one.
    switch (readDecimal(text, decimals, kMaxUnits, v.is_number(), units)) {
    case Decimal::Exact: return units;
    case Decimal::NotANumber: refuse(field, "\"" + text + "\" is not a decimal number");
    case Decimal::Negative: refuse(field, "must not be negative");
    case Decimal::TooPrecise: refuse(field, text + " has more than " + std::to_string(decimals) + " decimals");
    case Decimal::TooLarge: refuse(field, text + " is more than " + unitsText(kMaxUnits, decimals));
    }
    return units;
}

// Builds a JSON pointer for body.numbers and doc.at, for example "/items/0" and "price" give
// "/items/0/price".
std::string pointerOf(const std::string& parent, const std::string& name) { return parent + "/" + name; }

// Callers use this before exactNumber so that an absent field is reported as "is missing", not as
// an exception thrown from json::at.
const json& member(const json& o, const char* name, const std::string& field) {
    const auto it = o.find(name);
    if (it == o.end()) refuse(field, "is missing");
    return *it;
}

// A text as given (UTF-8) and as the register prints it (code page 1251).
void text(const json& v, const std::string& field, bool mayBeEmpty, std::string& utf8, std::string& cp1251) {
    if (!v.is_string()) refuse(field, "must be a string");
    utf8 = v.get<std::string>();
    // Each code page 1251 character is one byte, so the length limit below counts printed
    // characters: a Cyrillic name of 250 letters is 500 bytes of UTF-8 but passes.
    if (!Orn::Host::toCp1251Exactly(utf8, cp1251))
        refuse(field, "has a character the register cannot print (code page 1251)");
    if (cp1251.size() > kMaxTextLength) refuse(field, "is longer than " + std::to_string(kMaxTextLength));
    if (cp1251.empty() && !mayBeEmpty) refuse(field, "is empty");
}

// The field reported is the member's own name, for example "items" or "payments".
const json& array(const json& body, const char* name, size_t max) {
    const json& a = member(body, name, name);
    if (!a.is_array() || a.empty()) refuse(name, "must be a non-empty array");
    if (a.size() > max) refuse(name, "more than " + std::to_string(max));
    return a;
}

const struct {
    const char* name;
    int type;
} kReceiptKinds[] = {
#define NORVEX_RECEIPT_KIND(name, constant) {name, constant},
#include "host/ReceiptKinds.def"
#undef NORVEX_RECEIPT_KIND
};

// Only an exact, case-sensitive name is taken; a number or any other value is refused.
int receiptType(const json& v) {
    if (v.is_string())
        for (const auto& k : kReceiptKinds)
            if (v.get<std::string>() == k.name) return k.type;
    // "sale", "return", "purchase" or "purchase-return"
    std::string names;
    const size_t count = sizeof kReceiptKinds / sizeof kReceiptKinds[0];
    for (size_t i = 0; i < count; ++i)
        names += std::string(i == 0 ? "" : i + 1 == count ? " or " : ", ") + "\"" + kReceiptKinds[i].name + "\"";
    refuse("type", "must be " + names);
}

// Unlike the receipt kinds, the macro stringizes its first argument, so each name is the
// identifier as written in PaymentKinds.def.
const struct {
    const char* name;
    int type;
} kPaymentKinds[] = {
#define NORVEX_PAYMENT_KIND(name, constant) {#name, constant},
#include "host/PaymentKinds.def"
#undef NORVEX_PAYMENT_KIND
};

// A payment kind's name, or the API's payment type 0 to 3.
int paymentType(const json& v, const std::string& field) {
    if (v.is_string())
        for (const auto& k : kPaymentKinds)
            if (v.get<std::string>() == k.name) return k.type;
    // The integer is range-checked as int64_t before get<int>, so a huge number is refused instead
    // of being narrowed into the range.
    if (v.is_number_integer() && v.get<int64_t>() >= NORVEX_PAYMENT_CASH && v.get<int64_t>() <= NORVEX_PAYMENT_CARD)
        return v.get<int>();
    std::string names;
    // Lists every payment kind name, each in quotes and separated by commas, ahead of the numeric
    // alternative.
    for (const auto& k : kPaymentKinds) names += std::string(names.empty() ? "\"" : ", \"") + k.name + "\"";
    refuse(field, "must be " + names + " or a payment type 0 to 3");
}

Item readItem(const Body& body, size_t i) {
    const std::string field = "items[" + std::to_string(i) + "]", at = "/items/" + std::to_string(i);
    // Items are read by index from the document. parseReceipt has already checked that items is an
    // array within kMaxItems.
    const json& o = body.doc["items"][i];
    if (!o.is_object()) refuse(field, "must be an object");
    Item item;
    // A line's name may be empty (true), unlike the rule text applies to other callers that pass
    // false.
    text(member(o, "name", field + ".name"), field + ".name", true, item.name, item.nameCp1251);
    member(o, "price", field + ".price");
    member(o, "quantity", field + ".quantity");
    item.price = exactNumber(body, pointerOf(at, "price"), field + ".price", kMoneyDecimals);
    item.quantity = exactNumber(body, pointerOf(at, "quantity"), field + ".quantity", kQuantityDecimals);
    // Only zero needs a check here: readDecimal refuses a negative amount.
    if (item.quantity == 0) refuse(field + ".quantity", "must be more than 0");
    // The register files every line under department 0; another one cannot be honoured.
    const auto dept = o.find("department");
    // An absent department is accepted, and so is the integer 0. 0.0, "0" and 1 are all refused.
    if (dept != o.end() && !(dept->is_number_integer() && dept->get<int64_t>() == 0))
        refuse(field + ".department", "every line goes to department 0");
    return item;
}

Payment readPayment(const Body& body, size_t i) {
    const std::string field = "payments[" + std::to_string(i) + "]", at = "/payments/" + std::to_string(i);
    const json& o = body.doc["payments"][i];
    if (!o.is_object()) refuse(field, "must be an object");
    Payment p;
    p.type = paymentType(member(o, "type", field + ".type"), field + ".type");
    member(o, "amount", field + ".amount");
    p.amount = exactNumber(body, pointerOf(at, "amount"), field + ".amount", kMoneyDecimals);
    // A zero payment is refused, so every payment counts toward the total.
    if (p.amount == 0) refuse(field + ".amount", "must be more than 0");
    return p;
}

// What a line is worth, in hundred-thousandths (price in minor units times thousandths).
__extension__ typedef unsigned __int128 Wide;

// Each line worth at least a kopeck (so no receipt comes to 0.00) and at most what the register
// holds; payments not short of the least the register can make of the total.
void checkSums(const Request& r) {
    int64_t least = 0;   // the total with each line cut down to whole kopecks
    for (size_t i = 0; i < r.items.size(); ++i) {
        // Both factors may reach kMaxUnits, near 10^10, so their product can pass the range of
        // int64_t; the 128-bit type holds it. For price 4550 (45.50) and quantity 1500 (1.500),
        // worth is 6825000, and dividing by 1000 gives 6825 kopecks (68.25).
        const Wide worth = static_cast<Wide>(r.items[i].price) * static_cast<Wide>(r.items[i].quantity);
        const std::string field = "items[" + std::to_string(i) + "]";
        // For example price 1 (0.01) times quantity 999 (0.999) is 999, under one kopeck, so the
        // line is refused.
        if (worth < 1000) refuse(field, "the line is worth less than 0.01 (price times quantity)");
        if (worth / 1000 > static_cast<Wide>(kMaxUnits)) refuse(field, "the line is worth more than " + amountText(kMaxUnits));
        // Integer division cuts each line down. With at most kMaxItems lines, each no more than
        // kMaxUnits, the sum fits in int64_t before the check below.
        least += static_cast<int64_t>(worth / 1000);
    }
    if (least > kMaxUnits) refuse("items", "the receipt comes to more than " + amountText(kMaxUnits));
    int64_t paid = 0;
    for (const Payment& p : r.payments) paid += p.amount;
    // Paying more than least is accepted, because the register's own rounding or change may make
    // the total higher.
    if (paid < least)
        refuse("payments", "they come to " + amountText(paid) + ", less than the receipt's total of at least " +
                               amountText(least));
}

void parseReceipt(const Body& body, Request& r) {
    // Fields are read in this order: type, items, payments, comment. The first bad one is the one
    // reported, and checkSums needs every line and payment already read.
    r.receiptType = receiptType(member(body.doc, "type", "type"));
    const json& items = array(body.doc, "items", kMaxItems);
    for (size_t i = 0; i < items.size(); ++i) r.items.push_back(readItem(body, i));
    const json& payments = array(body.doc, "payments", kMaxPayments);
    for (size_t i = 0; i < payments.size(); ++i) r.payments.push_back(readPayment(body, i));
    const auto comment = body.doc.find("comment");
    if (comment != body.doc.end()) text(*comment, "comment", true, r.comment, r.commentCp1251);
    checkSums(r);
}

// True for an empty string as well as one of spaces, tabs and line breaks only.
bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

} // namespace

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Receipt: return "receipt";
    case Kind::CashIn: return "cash-in";
    case Kind::CashOut: return "cash-out";
    case Kind::XReport: return "x-report";
    case Kind::ZReport: return "z-report";
    }
    // Reached only by a value outside the enum's five kinds.
    return "?";
}

std::optional<Kind> kindNamed(const std::string& name) {
    // Tries each kind's name in turn, so kindNamed(kindName(k)) gives k back for each of the five
    // kinds.
    for (Kind k : {Kind::Receipt, Kind::CashIn, Kind::CashOut, Kind::XReport, Kind::ZReport})
        if (name == kindName(k)) return k;
    return std::nullopt;
}

bool validId(const std::string& id) {
    if (id.empty() || id.size() > kMaxIdLength) return false;
    for (char c : id) {
        // Only ASCII letters and digits and the four marks are accepted; any other byte, including
        // one from a UTF-8 sequence, fails.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.' || c == ':';
        if (!ok) return false;
    }
    return true;
}

std::string amountText(int64_t minor) {
    char text[32];
    // The callers pass values that were refused if negative, so the two parts print as whole units
    // and two-digit minor units: 5 is "0.05".
    std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(minor / 100),
                  static_cast<long long>(minor % 100));
    return text;
}

std::string quantityText(int64_t thousandths) {
    char text[32];
    // 1500 thousandths is "1.500" and 7 is "0.007".
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(thousandths / 1000),
                  static_cast<long long>(thousandths % 1000));
    return text;
}

// Amounts become fixed-decimal texts, so a repeated id whose body gives 45.5 where the first gave
// "45.50" compares equal. A department of 0 and an empty comment are left out, so giving them or
// omitting them also compares equal.
json Request::canonical() const {
    json c{{"kind", kindName(kind)}};
    // Only cash in and cash out carry an amount. Reports and cash moves return before any receipt
    // fields are added.
    if (kind == Kind::CashIn || kind == Kind::CashOut) c["amount"] = amountText(amount);
    if (kind != Kind::Receipt) return c;
    for (const auto& k : kReceiptKinds)
        if (k.type == receiptType) c["type"] = k.name;
    for (const Item& i : items)
        c["items"].push_back({{"name", i.name}, {"price", amountText(i.price)}, {"quantity", quantityText(i.quantity)}});
    for (const Payment& p : payments)
        c["payments"].push_back({{"type", p.type == NORVEX_PAYMENT_CASH ? json("cash") : json(p.type)}, {"amount", amountText(p.amount)}});
    if (!comment.empty()) c["comment"] = comment;
    return c;
}

Request parseRequest(Kind kind, const std::string& text) {
    Request r;
    r.kind = kind;
    // An X report's body may be wholly blank. It is then taken without parsing and without an id.
    if (kind == Kind::XReport && blank(text)) {
        r.idGiven = false;
        return r;
    }
    const std::optional<Body> body = readBody(text);
    if (!body || !body->doc.is_object()) throw BadRequest("invalid_json", "", "the body must be a JSON object");
    const auto id = body->doc.find("id");
    // An X report in a JSON object without an id is also taken. Every other kind must carry a
    // valid id.
    if (id == body->doc.end() && kind == Kind::XReport) {
        r.idGiven = false;
        return r;
    }
    if (id == body->doc.end() || !id->is_string() || !validId(id->get<std::string>()))
        refuse("id", "must be 1 to 64 letters, digits and \"-_.:\"");
    r.id = id->get<std::string>();
    switch (kind) {
    case Kind::Receipt: parseReceipt(*body, r); break;
    case Kind::CashIn:
    case Kind::CashOut:
        // member runs first so that a missing amount reads "is missing".
        member(body->doc, "amount", "amount");
        r.amount = exactNumber(*body, "/amount", "amount", kMoneyDecimals);
        if (r.amount == 0) refuse("amount", "must be more than 0");
        break;
    case Kind::XReport:
    case Kind::ZReport: break;
    }
    return r;
}

} // namespace Orn::Tools::Serve
