#pragma once
// What a web point-of-sale program asks of the service, read from its JSON and checked before
// anything reaches the register: amounts and quantities in full units, exact (JSON numbers or
// decimal strings, read from their text), texts that code page 1251 holds, sizes bounded, and
// no line worth less than a kopeck.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "norvex.h"

namespace Orn::Tools::Serve {

// A body the service refuses before it is stored or sent: invalid_json or invalid_field, with
// the field at fault.
struct BadRequest : std::runtime_error {
    BadRequest(std::string code, std::string field, const std::string& message)
        : std::runtime_error(message), code(std::move(code)), field(std::move(field)) {}
    std::string code;
    std::string field;
};

constexpr size_t kMaxIdLength = 64;
constexpr size_t kMaxItems = 200;
constexpr size_t kMaxPayments = 10;
constexpr size_t kMaxTextLength = 250;
constexpr int kMoneyDecimals = 2;
constexpr int kQuantityDecimals = 3;
constexpr int64_t kMaxUnits = 9999999999LL;   // ten digits: the register's amount and quantity fields

struct Item {
    std::string name;       // UTF-8, as given
    std::string nameCp1251; // as the register prints it
    int64_t price = 0;      // minor units
    int64_t quantity = 0;   // thousandths
};

struct Payment {
    int type = NORVEX_PAYMENT_CASH;   // the API's payment type
    int64_t amount = 0;               // minor units
};

enum class Kind { Receipt, CashIn, CashOut, XReport, ZReport };

struct Request {
    Kind kind = Kind::Receipt;
    std::string id;
    bool idGiven = true;    // an X report may come without one: the service names it
    // receipts
    int receiptType = NORVEX_RECEIPT_SALE;   // the API's receipt type
    std::vector<Item> items;
    std::vector<Payment> payments;
    std::string comment;         // UTF-8, may be empty
    std::string commentCp1251;
    // cash in and out
    int64_t amount = 0;

    // The request as the service understood it, amounts in full units: what is stored, shown
    // by GET /receipts/ID and compared when the id comes again.
    nlohmann::json canonical() const;
};

// Reads a body; throws BadRequest. An X report's empty body is taken, with no id.
Request parseRequest(Kind kind, const std::string& body);

// The kind's name as the ledger and the paths use it ("receipt", "cash-in", ...).
const char* kindName(Kind kind);
// The kind of a name kindName gives; nothing for another text.
std::optional<Kind> kindNamed(const std::string& name);

// An amount of minor units as the API's text in full units: 4550 is "45.50".
std::string amountText(int64_t minor);
// A quantity of thousandths in full units: 1500 is "1.500".
std::string quantityText(int64_t thousandths);

// An id is 1 to 64 characters of letters, digits and "-_.:".
bool validId(const std::string& id);

} // namespace Orn::Tools::Serve
