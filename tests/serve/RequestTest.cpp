// What a request may say, and what the service answers to it: amounts in full units read exactly
// from the JSON text (numbers or decimal strings), and every body it cannot take exactly refused
// before anything reaches the register, naming the field.
#include <cstdint>

#include "serve/OpenApi.h"
#include "tools/serve/Body.h"
#include "tools/serve/Request.h"

namespace {

using namespace serve_test;
using Orn::Tools::Serve::Decimal;

// Each case gives a text, whether it is the text of a JSON number, the decimals to keep and the
// outcome expected. An exponent counts only when number is true: "1e3" as a string is NotANumber,
// while "4.55e1" as a number is 45.5, or 4550 units at 2 decimals.
TEST(Decimals, ReadExactlyFromTheText) {
    const struct {
        const char* text;
        bool number;   // the text of a JSON number (may carry an exponent)
        // The digits kept after the point: units are the value times ten to this power, so "1.005"
        // at 3 gives 1005, and the same text at 2 would be TooPrecise.
        int decimals;
        Decimal result;
        // Expected units, compared only when the result is Exact; other cases leave 0 here
        // unchecked.
        int64_t units;
    } cases[] = {
        {"45.5", true, 2, Decimal::Exact, 4550},
        {"45.50", false, 2, Decimal::Exact, 4550},
        {"45.500", false, 2, Decimal::Exact, 4550},
        {"100", true, 2, Decimal::Exact, 10000},
        {"0.1", true, 2, Decimal::Exact, 10},   // a binary float would make it 0.1000000000000000055...
        {"1.005", true, 3, Decimal::Exact, 1005},
        {"4.55e1", true, 2, Decimal::Exact, 4550},
        {"4550E-2", true, 2, Decimal::Exact, 4550},
        {"1e-3", true, 2, Decimal::TooPrecise, 0},
        {"45.505", false, 2, Decimal::TooPrecise, 0},
        {"0.0005", true, 3, Decimal::TooPrecise, 0},
        {"1e3", false, 2, Decimal::NotANumber, 0},
        {"-1", true, 2, Decimal::Negative, 0},
        {"-1.00", false, 2, Decimal::Negative, 0},
        {"-0", true, 2, Decimal::Exact, 0},
        {"", false, 2, Decimal::NotANumber, 0},
        {".5", false, 2, Decimal::NotANumber, 0},
        {"5.", false, 2, Decimal::NotANumber, 0},
        {"1 000", false, 2, Decimal::NotANumber, 0},
        {"1,5", false, 2, Decimal::NotANumber, 0},
        {"99999999.99", false, 2, Decimal::Exact, 9999999999},
        {"100000000", true, 2, Decimal::TooLarge, 0},
        {"1e400", true, 2, Decimal::TooLarge, 0},
        {"123456789012345678901234567890", true, 2, Decimal::TooLarge, 0},
        {"0e999999999", true, 2, Decimal::Exact, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Seeded with -1 so that an Exact answer which never wrote units fails the comparison,
        // since no case expects -1.
        int64_t units = -1;
        // kMaxUnits is the bound on units: "99999999.99" at 2 decimals is 9999999999 and Exact,
        // while "100000000" is 10000000000 and TooLarge.
        EXPECT_EQ(Orn::Tools::Serve::readDecimal(c.text, c.decimals, Orn::Tools::Serve::kMaxUnits, c.number, units), c.result);
        if (c.result == Decimal::Exact) {
            EXPECT_EQ(units, c.units);
        }
    }
}

// A receipt of one line with the price, quantity and payment written as given (JSON texts).
std::string receipt(const std::string& id, const std::string& price, const std::string& quantity,
                    const std::string& amount, const std::string& name = "\"Хлеб\"") {
    // Price, quantity and amount go in verbatim, so the caller picks a JSON number or a quoted
    // decimal string. The name is also raw JSON text and must carry its own quotes.
    return R"({"id": ")" + id + R"(", "type": "sale", "items": [{"name": )" + name + R"(, "price": )" + price +
           R"(, "quantity": )" + quantity + R"(}], "payments": [{"type": "cash", "amount": )" + amount + "}]}";
}

// A receipt of one line of 1.00 paid with the payment type given (a JSON text).
std::string paidBy(const std::string& type, const std::string& id = "b") {
    // Price, quantity and amount are all 1, so a receipt accepted has a total of 1.00. The type
    // goes in verbatim, so it can be a number or a quoted name.
    return R"({"id": ")" + id + R"(", "type": "sale", "items": [{"name": "x", "price": 1, "quantity": 1}],
               "payments": [{"type": )" + type + R"(, "amount": 1}]})";
}

// Every receipt refused reuses the id "b", and none may reach the register or be stored. The ones
// accepted have ids of their own and totals worked from the line, e.g. 45.5 × 2 = 91.00 paid by
// 100. A line of 0.01 × 0.5 is 0.005, below a kopeck, and is refused on items[0] as a whole, not
// on either field.
TEST_F(Serve, RequestsAndTheirAnswers) {
    const OpenApi api;
    const struct {
        const char* name;
        const char* path;
        // Raw request text, malformed on purpose in the invalid_json cases.
        std::string body;
        int status;
        const char* total;   // 200: the receipt's total
        const char* code;    // otherwise: the error's code and field
        const char* field;
    } cases[] = {
        {"JSON numbers in full units", "/receipts", receipt("n", "45.5", "2", "100"), 200, "91.00", "", ""},
        {"decimal strings", "/receipts", receipt("s", "\"45.50\"", "\"2\"", "\"100.00\""), 200, "91.00", "", ""},
        {"whole numbers are full units", "/receipts", receipt("w", "100", "2", "200"), 200, "200.00", "", ""},
        {"a fraction of a unit", "/receipts", receipt("f", "\"10\"", "\"1.5\"", "15"), 200, "15.00", "", ""},
        {"an exponent read exactly", "/receipts", receipt("e", "4.55e1", "2", "1e2"), 200, "91.00", "", ""},
        {"a line worth exactly a kopeck", "/receipts", receipt("k", "0.01", "1", "0.01"), 200, "0.01", "", ""},
        {"zeros past the decimals", "/receipts", receipt("z", "\"45.500\"", "\"2.0000\"", "100"), 200, "91.00", "", ""},
        {"the last payment type, 3", "/receipts", paidBy("3", "p3"), 200, "1.00", "", ""},
        {"a payment type past the last", "/receipts", paidBy("4"), 400, "", "invalid_field", "payments[0].type"},
        {"a payment type below the first", "/receipts", paidBy("-1"), 400, "", "invalid_field", "payments[0].type"},
        {"a payment type that is no whole number", "/receipts", paidBy("1.5"), 400, "", "invalid_field", "payments[0].type"},
        {"a payment kind by another name", "/receipts", paidBy("\"cheque\""), 400, "", "invalid_field", "payments[0].type"},
        {"a payment kind in capitals", "/receipts", paidBy("\"Card\""), 400, "", "invalid_field", "payments[0].type"},
        {"a line worth less than a kopeck", "/receipts", receipt("b", "0.01", "0.5", "1"), 400, "", "invalid_field",
         "items[0]"},
        {"a price of nothing", "/receipts", receipt("b", "0", "1", "1"), 400, "", "invalid_field", "items[0]"},
        {"a quantity of nothing", "/receipts", receipt("b", "1", "0", "1"), 400, "", "invalid_field",
         "items[0].quantity"},
        {"a third decimal of money", "/receipts", receipt("b", "45.505", "1", "50"), 400, "", "invalid_field",
         "items[0].price"},
        {"a fourth decimal of a quantity", "/receipts", receipt("b", "1", "\"1.0005\"", "5"), 400, "", "invalid_field",
         "items[0].quantity"},
        {"an exponent below a kopeck", "/receipts", receipt("b", "1e-3", "1", "1"), 400, "", "invalid_field",
         "items[0].price"},
        {"an exponent in a string", "/receipts", receipt("b", "\"1e3\"", "1", "1000"), 400, "", "invalid_field",
         "items[0].price"},
        {"a sign", "/receipts", receipt("b", "-1", "1", "1"), 400, "", "invalid_field", "items[0].price"},
        {"beyond ten digits", "/receipts", receipt("b", "100000000", "1", "1"), 400, "", "invalid_field",
         "items[0].price"},
        {"beyond any integer", "/receipts", receipt("b", "123456789012345678901234567890", "1", "1"), 400, "",
         "invalid_field", "items[0].price"},
        {"a line worth more than the register holds", "/receipts", receipt("b", "99999999.99", "2", "1"), 400, "",
         "invalid_field", "items[0]"},
        {"a price that is no number", "/receipts", receipt("b", "true", "1", "1"), 400, "", "invalid_field",
         "items[0].price"},
        {"payments short of the total", "/receipts", receipt("b", "45.5", "2", "90.99"), 400, "", "invalid_field",
         "payments"},
        {"a payment of nothing", "/receipts", receipt("b", "45.5", "2", "0"), 400, "", "invalid_field",
         "payments[0].amount"},
        {"a name the register cannot print", "/receipts", receipt("b", "1", "1", "1", "\"Brot 🍞\""), 400, "",
         "invalid_field", "items[0].name"},
        {"an id with a blank", "/receipts", R"({"id": "a b"})", 400, "", "invalid_field", "id"},
        {"no id", "/cash-in", R"({"amount": 1})", 400, "", "invalid_field", "id"},
        {"an unknown receipt type", "/receipts", R"({"id": "b", "type": "gift"})", 400, "", "invalid_field", "type"},
        {"no items", "/receipts", R"({"id": "b", "type": "sale", "items": [], "payments": []})", 400, "",
         "invalid_field", "items"},
        {"another department", "/receipts",
         R"({"id": "b", "type": "sale", "items": [{"name": "x", "price": 1, "quantity": 1, "department": 3}],
             "payments": [{"type": "cash", "amount": 1}]})",
         400, "", "invalid_field", "items[0].department"},
        {"a cash move of nothing", "/cash-in", R"({"id": "b", "amount": "0.00"})", 400, "", "invalid_field", "amount"},
        {"a cash move with a third decimal", "/cash-out", R"({"id": "b", "amount": 1.005})", 400, "",
         "invalid_field", "amount"},
        {"no JSON", "/receipts", "{\"id\": ", 400, "", "invalid_json", ""},
        {"JSON that is no object", "/receipts", "[1, 2]", 400, "", "invalid_json", ""},
        {"no body", "/z-report", "", 400, "", "invalid_json", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The emulator's command count before the post; a refusal must leave it unchanged.
        const uint64_t commands = emu_->commandCount();
        const Reply r = service_->post(c.path, c.body);
        EXPECT_EQ(r.status, c.status) << r.body;
        // Answers are checked against the OpenAPI description for this path, refusals as well as
        // successes.
        api.expectDocumented("POST", c.path, r);
        if (c.status == 200) {
            EXPECT_EQ(r.body["total"], c.total) << r.body;
            // A success has no error object, so the error checks below are skipped.
            continue;
        }
        EXPECT_EQ(r.body["ok"], false);
        EXPECT_EQ(r.code(), c.code) << r.body;
        // value() falls back to "" when the error has no field, which matches the invalid_json
        // cases, whose expected field is empty.
        EXPECT_EQ(r.body["error"].value("field", ""), c.field) << r.body;
        EXPECT_EQ(r.body["error"]["printed"], false);
        // Refusals here depend only on the body, so sending it again cannot succeed.
        EXPECT_EQ(r.body["error"]["retryable"], false);
        EXPECT_EQ(emu_->commandCount(), commands) << "nothing reached the register";
    }
    // "b" is the id of every refused receipt; finding it would mean a refused body was stored.
    EXPECT_EQ(service_->get("/receipts/b").code(), "not_found") << "nothing was stored";
    // Eight cases expect 200 (n, s, w, f, e, k, z, p3), and only those print.
    EXPECT_EQ(saleReceipts(), 8);
}

// The payment kinds by name and by the API's number, the words Python and C# take too: each
// reaches the register as its payment type (1 cash, 2 credit, 4 card; the API's 2 is taken as 3).
TEST_F(Serve, PaymentKindsByNameAndNumber) {
    // Each case gives the payment type as JSON text and the register's payment type it must land
    // under. Names and numbers overlap: "card", 2 and 3 all land under 4.
    const OpenApi api;
    const struct {
        const char* type;   // a JSON text
        int registerType;
    } cases[] = {{"\"cash\"", 1}, {"\"credit\"", 2}, {"\"card\"", 4}, {"0", 1}, {"1", 2}, {"2", 4}, {"3", 4}};
    // A fresh id for each post, so no case is answered as a repeat of an earlier receipt.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Reads, through the emulator's register, the total paid under the expected type, taken
        // from its totals at payments[1].
        const auto paid = [&] { return reg([&](Orn::Emu::Register& r) { return r.totals().payments[1][c.registerType]; }); };
        // Read before each post, because several cases add to the same type, so only the
        // difference is checked.
        const int64_t before = paid();
        const Reply r = service_->post("/receipts", paidBy(c.type, "kind-" + std::to_string(n++)));
        ASSERT_EQ(r.status, 200) << r.body;
        api.expectDocumented("POST", "/receipts", r);
        // The receipt pays 1.00, which the register holds as 100 units under the expected type.
        EXPECT_EQ(paid(), before + 100) << "1.00 under the register's payment type " << c.registerType;
    }
}

} // namespace
