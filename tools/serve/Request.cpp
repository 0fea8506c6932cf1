#include "tools/serve/Request.h"

#include <cstdio>

#include "host/NorvexHost.h"

namespace serve {

namespace {

using nlohmann::json;

constexpr int64_t kMaxAmount = 9999999999LL;   // ten digits: the register's amount field
constexpr int kAmountDecimals = 2;
constexpr int kQuantityDecimals = 3;

[[noreturn]] void refuse(const std::string& why) { throw BadRequest(why); }

// A decimal string: digits, at most one point and at most `decimals` digits after it, in
// units of 10^-decimals. No sign, blanks, exponent or thousands separator: what was meant
// must be beyond doubt.
int64_t decimalText(const std::string& text, int decimals, const std::string& field) {
    int64_t units = 0;
    int after = -1;   // digits after the point, -1 before it
    bool digits = false;
    for (char c : text) {
        if (c == '.' && after < 0) {
            after = 0;
            continue;
        }
        if (c < '0' || c > '9') refuse(field + ": \"" + text + "\" is not a decimal number");
        if (after >= 0 && ++after > decimals)
            refuse(field + ": \"" + text + "\" has more than " + std::to_string(decimals) + " decimals");
        if (units > kMaxAmount) refuse(field + " is out of range");
        units = units * 10 + (c - '0');
        digits = true;
    }
    if (!digits) refuse(field + ": \"" + text + "\" is not a decimal number");
    for (int i = after < 0 ? 0 : after; i < decimals; ++i) units *= 10;
    return units;
}

// An exact number: an integer of the smallest units, or a decimal string of whole ones.
int64_t exactNumber(const json& v, int decimals, const std::string& field) {
    int64_t units = 0;
    if (v.is_number_integer()) {
        if (v.is_number_unsigned() ? v.get<uint64_t>() > static_cast<uint64_t>(kMaxAmount) : v.get<int64_t>() < 0)
            refuse(field + " is out of range");
        units = v.get<int64_t>();
    } else if (v.is_string()) {
        units = decimalText(v.get<std::string>(), decimals, field);
    } else if (v.is_number_float()) {
        refuse(field + " is a number with a fraction: give it as a string (\"45.50\") or as an integer of "
                       "the smallest units");
    } else {
        refuse(field + " must be a decimal string or an integer");
    }
    if (units > kMaxAmount) refuse(field + " is out of range");
    return units;
}

const json& member(const json& o, const char* name, const std::string& where) {
    const auto it = o.find(name);
    if (it == o.end()) refuse(where + name + " is missing");
    return *it;
}

std::string text(const json& v, const std::string& field, bool mayBeEmpty) {
    if (!v.is_string()) refuse(field + " must be a string");
    const std::string utf8 = v.get<std::string>();
    std::string cp1251;
    if (!norvex_host::toCp1251Exactly(utf8, cp1251))
        refuse(field + " has a character the register cannot print (code page 1251)");
    if (cp1251.size() > kMaxTextLength) refuse(field + " is longer than " + std::to_string(kMaxTextLength));
    if (cp1251.empty() && !mayBeEmpty) refuse(field + " is empty");
    return cp1251;
}

const json& array(const json& body, const char* name, size_t max) {
    const json& a = member(body, name, "");
    if (!a.is_array() || a.empty()) refuse(std::string(name) + " must be a non-empty array");
    if (a.size() > max) refuse(std::string(name) + ": more than " + std::to_string(max));
    return a;
}

int receiptType(const json& v) {
    static const struct {
        const char* name;
        int type;
    } kTypes[] = {{"sale", 0}, {"return", 1}, {"purchase", 4}, {"purchase-return", 5}};
    if (v.is_string())
        for (const auto& t : kTypes)
            if (v.get<std::string>() == t.name) return t.type;
    refuse("type must be \"sale\", \"return\", \"purchase\" or \"purchase-return\"");
}

// "cash", or the API's payment type 0 to 3.
int paymentType(const json& v, const std::string& field) {
    if (v.is_string() && v.get<std::string>() == "cash") return 0;
    if (v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= 3) return v.get<int>();
    refuse(field + " must be \"cash\" or a payment type 0 to 3");
}

void parseReceipt(const json& body, Request& r) {
    r.receiptType = receiptType(member(body, "type", ""));
    const json& items = array(body, "items", kMaxItems);
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string where = "items[" + std::to_string(i) + "].";
        if (!items[i].is_object()) refuse("items[" + std::to_string(i) + "] must be an object");
        Item item;
        item.name = text(member(items[i], "name", where), where + "name", true);
        item.price = exactNumber(member(items[i], "price", where), kAmountDecimals, where + "price");
        item.quantity = exactNumber(member(items[i], "quantity", where), kQuantityDecimals, where + "quantity");
        if (item.quantity == 0) refuse(where + "quantity must be more than 0");
        // The register files every line under department 0; another one cannot be honoured.
        const auto dept = items[i].find("department");
        if (dept != items[i].end() && !(dept->is_number_integer() && dept->get<int64_t>() == 0))
            refuse(where + "department: every line goes to department 0");
        r.items.push_back(item);
    }
    const json& payments = array(body, "payments", kMaxPayments);
    for (size_t i = 0; i < payments.size(); ++i) {
        const std::string where = "payments[" + std::to_string(i) + "].";
        if (!payments[i].is_object()) refuse("payments[" + std::to_string(i) + "] must be an object");
        Payment p;
        p.type = paymentType(member(payments[i], "type", where), where + "type");
        p.amount = exactNumber(member(payments[i], "amount", where), kAmountDecimals, where + "amount");
        if (p.amount == 0) refuse(where + "amount must be more than 0");
        r.payments.push_back(p);
    }
    const auto comment = body.find("comment");
    if (comment != body.end()) r.comment = text(*comment, "comment", true);
}

// FNV-1a over the body as parsed (its keys in order): tells a repeated request from another.
std::string digestOf(const json& body) {
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : body.dump(-1, ' ', false, json::error_handler_t::replace)) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

} // namespace

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Receipt: return "receipt";
    case Kind::CashIn: return "cash-in";
    case Kind::CashOut: return "cash-out";
    case Kind::XReport: return "x-report";
    case Kind::ZReport: return "z-report";
    }
    return "?";
}

bool validId(const std::string& id) {
    if (id.empty() || id.size() > kMaxIdLength) return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.' || c == ':';
        if (!ok) return false;
    }
    return true;
}

std::string amountText(int64_t minor) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(minor / 100),
                  static_cast<long long>(minor % 100));
    return text;
}

Request parseRequest(Kind kind, const std::string& body) {
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) refuse("the body must be a JSON object");
    Request r;
    r.kind = kind;
    const json& id = member(j, "id", "");
    if (!id.is_string() || !validId(id.get<std::string>()))
        refuse("id must be 1 to 64 letters, digits and \"-_.:\"");
    r.id = id.get<std::string>();
    switch (kind) {
    case Kind::Receipt: parseReceipt(j, r); break;
    case Kind::CashIn:
    case Kind::CashOut:
        r.amount = exactNumber(member(j, "amount", ""), kAmountDecimals, "amount");
        if (r.amount == 0) refuse("amount must be more than 0");
        break;
    case Kind::XReport:
    case Kind::ZReport: break;
    }
    r.digest = std::string(kindName(kind)) + ":" + digestOf(j);
    return r;
}

} // namespace serve
