#pragma once
// What a web point-of-sale program asks of the service, read from its JSON and checked before
// anything reaches the register: amounts and quantities exact (decimal strings or integers of
// minor units and thousandths, never JSON numbers with a fraction), texts that code page 1251
// holds, sizes bounded.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace serve {

// A request the service refuses before it is stored or sent: the reason names the field.
struct BadRequest : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr size_t kMaxIdLength = 64;
constexpr size_t kMaxItems = 200;
constexpr size_t kMaxPayments = 10;
constexpr size_t kMaxTextLength = 250;

struct Item {
    std::string name;       // code page 1251
    int64_t price = 0;      // minor units
    int64_t quantity = 0;   // thousandths
};

struct Payment {
    int type = 0;           // the API's payment type
    int64_t amount = 0;     // minor units
};

enum class Kind { Receipt, CashIn, CashOut, XReport, ZReport };

struct Request {
    Kind kind = Kind::Receipt;
    std::string id;
    std::string digest;     // of the body as parsed: the same request gives the same digest
    // receipts
    int receiptType = 0;    // the API's receipt type
    std::vector<Item> items;
    std::vector<Payment> payments;
    std::string comment;    // code page 1251, may be empty
    // cash in and out
    int64_t amount = 0;
};

// Reads a body; throws BadRequest.
Request parseRequest(Kind kind, const std::string& body);

// The kind's name as the ledger and the paths use it ("receipt", "cash-in", ...).
const char* kindName(Kind kind);

// An amount of minor units as the API's text in full units: 4550 is "45.50".
std::string amountText(int64_t minor);

// An id is 1 to 64 characters of letters, digits and "-_.:".
bool validId(const std::string& id);

} // namespace serve
