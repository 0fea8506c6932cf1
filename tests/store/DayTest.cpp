// A day at a till with norvex serve --store: every document arrives in the chain's database whole,
// each once, equal to what the register printed (its paper tape) and to the counters it kept; the
// views add the day up, and the reconciliation finds nothing.
#include <map>
#include <sstream>

#include "store/StoreFixture.h"

namespace {

using namespace store_test;

// A document as the register's paper shows it: its title, the amounts on its lines, its number.
struct Printed {
    std::string title;
    std::vector<std::string> items;                                // each line's amount
    std::vector<std::pair<std::string, std::string>> payments;     // the payment's name, its amount
    std::map<std::string, std::string> figures;                    // "ИТОГ", "СДАЧА", a report's lines
    std::string amount;                                            // a cash move's
    long number = -1;
};

const char* const kTitles[] = {"ЧЕК ПРОДАЖИ", "ЧЕК ВОЗВРАТА ПРОДАЖИ", "ЧЕК ПОКУПКИ", "ЧЕК ВОЗВРАТА ПОКУПКИ",
                               "ВНЕСЕНИЕ", "ВЫПЛАТА", "X-ОТЧЕТ", "Z-ОТЧЕТ"};
const char* const kPaymentNames[] = {"НАЛИЧНЫМИ", "КРЕДИТОМ", "ПЛАТ. КАРТОЙ"};

// Strips spaces only, not tabs, from both ends; an empty or all-space line gives "" because
// find_first_not_of returns npos.
std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The documents on the tape: from a title to its number line ("#0007 ...").
std::vector<Printed> documentsOn(const std::string& tape) {
    std::vector<Printed> out;
    std::istringstream in(tape);
    // True from a title line until that document's number line; lines outside a document are
    // ignored, so text printed between documents never lands in one.
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        const std::string t = trim(line);
        for (const char* title : kTitles)
            if (t == title) {
                // A title starts a new document even if the previous one never reached its number
                // line, which then keeps number -1.
                out.push_back({title, {}, {}, {}, "", -1});
                inside = true;
            }
        // Skips lines outside a document and the title line itself; the && short-circuit keeps
        // out.back() from being read while out may still be empty.
        if (!inside || t == out.back().title) continue;
        Printed& d = out.back();
        // An empty trimmed line reads t[0] as the terminating null, not '#', and falls to the
        // no-'=' skip below. A line "#0007 ..." gives number 7, since atol stops at the first
        // non-digit.
        if (t[0] == '#') {
            d.number = std::atol(t.c_str() + 1);
            inside = false;
            continue;
        }
        // rfind takes the last '=', so a label holding '=' keeps it, and the value is only the
        // text after the final one.
        const size_t eq = t.rfind('=');
        if (eq == std::string::npos) continue;   // an item's name, its quantity, a comment
        const std::string label = trim(t.substr(0, eq)), value = t.substr(eq + 1);
        bool payment = false;
        // A label equal to one of kPaymentNames is a payment, kept in printed order; a document
        // may list several.
        for (const char* name : kPaymentNames)
            if (label == name) payment = true;
        if (payment) d.payments.emplace_back(label, value);
        else if (label.empty() && (d.title == "ВНЕСЕНИЕ" || d.title == "ВЫПЛАТА")) d.amount = value;
        else if (label.empty()) d.items.push_back(value);
        else d.figures[label] = value;
    }
    return out;
}

// Maps the database's coalesce(receipt_type, kind) to the title on the tape, so each stored row
// can be checked against the printed document with the same number.
const std::map<std::string, std::string> kTitleOf = {
    {"sale", "ЧЕК ПРОДАЖИ"}, {"return", "ЧЕК ВОЗВРАТА ПРОДАЖИ"}, {"purchase", "ЧЕК ПОКУПКИ"},
    {"purchase-return", "ЧЕК ВОЗВРАТА ПОКУПКИ"}, {"cash-in", "ВНЕСЕНИЕ"}, {"cash-out", "ВЫПЛАТА"},
    {"x-report", "X-ОТЧЕТ"}, {"z-report", "Z-ОТЧЕТ"}};
// Maps the payments table's kind to the name the tape prints, so stored payments can be compared
// with the tape's payment lines word for word.
const std::map<std::string, std::string> kNameOf = {{"cash", "НАЛИЧНЫМИ"}, {"credit", "КРЕДИТОМ"}, {"card", "ПЛАТ. КАРТОЙ"}};

json receipt(const std::string& id, const std::string& type, const std::vector<json>& items,
             const std::vector<json>& payments) {
    return {{"id", id}, {"type", type}, {"items", items}, {"payments", payments}};
}

json item(const std::string& name, const std::string& price, const std::string& quantity) {
    return {{"name", name}, {"price", price}, {"quantity", quantity}};
}

// The type is json so a case can pass a payment name such as "cash" or a bare number such as 3.
json pay(const json& type, const std::string& amount) { return {{"type", type}, {"amount", amount}}; }

// "1234" minor units as the database writes the amount: "12.34".
std::string money(int64_t minor) {
    // Example: 1234 splits into 12 and 34 and prints "12.34"; 5 prints "0.05" through the %02
    // padding.
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(minor / 100), static_cast<long long>(minor % 100));
    return text;
}

TEST_F(Till, ADayArrivesWholeAsItWasPrinted) {
    start();
    // Built apart so a comment can be added; its two payments of 100 exceed the total 157.63 (120
    // + 75.25 × 0.5, rounded), so the tape prints change.
    json withComment = receipt("s2", "sale", {item("Кофе", "120", "1"), item("Пирог", "75.25", "0.5")},
                               {pay(3, "100"), pay("cash", "100")});
    withComment["comment"] = "Спасибо за покупку";
    const struct {
        const char* path;
        json body;
    } day[] = {
        {"/cash-in", {{"id", "float"}, {"amount", "1000.00"}}},
        {"/receipts", receipt("s1", "sale", {item("Хлеб", "45.50", "2"), item("Молоко", "89.90", "1")}, {pay("cash", "200")})},
        {"/receipts", withComment},
        {"/receipts", receipt("s3", "sale", {item("Чай", "30", "3")}, {pay(1, "90")})},
        {"/receipts", receipt("r1", "return", {item("Молоко", "89.90", "1")}, {pay("cash", "89.90")})},
        {"/receipts", receipt("p1", "purchase", {item("Тара", "10", "1.5")}, {pay("cash", "15")})},
        {"/receipts", receipt("pr1", "purchase-return", {item("Тара", "10", "1")}, {pay("cash", "10")})},
        {"/cash-out", {{"id", "lift"}, {"amount", "250"}}},
        {"/x-report", {{"id", "x1"}}},
        {"/receipts", receipt("s4", "sale", {item("Вода", "20", "1")}, {pay(2, "20")})},
        {"/z-report", {{"id", "z1"}}},
        {"/receipts", receipt("s5", "sale", {item("Хлеб", "45.50", "1")}, {pay("cash", "50")})},
    };
    // Keyed by the number each answer reports, so the tape's documents can be matched to their
    // answers; two answers with the same number would collapse and fail the size check below.
    std::map<long, json> answers;   // by document number
    Orn::Emu::ShiftTotals beforeZ;
    int64_t drawerBeforeZ = 0;
    for (const auto& d : day) {
        // The register's shift totals and drawer cash are read just before z1 is posted, so the
        // report's stored counters can be compared with what the register held when it printed.
        if (std::string(d.path) == "/z-report")
            reg([&](Orn::Emu::Register& r) {
                beforeZ = r.totals();
                drawerBeforeZ = r.cashInDrawer();
                return 0;
            });
        const Reply a = post(d.path, d.body);
        ASSERT_EQ(a.status, 200) << d.path << " " << a.body;
        // get<long>() throws if an answer lacks a numeric documentNumber, failing the test rather
        // than filing the answer under a wrong key.
        answers[a.body["documentNumber"].get<long>()] = a.body;
    }
    ASSERT_EQ(answers.size(), std::size(day));
    // Twelve posts make twelve documents; each must be stored once in documents and once in
    // document_keys, with none set aside.
    ASSERT_TRUE(arrived(static_cast<long>(std::size(day))));
    EXPECT_EQ(db().count("norvex.documents"), static_cast<long>(std::size(day)));
    EXPECT_EQ(db().count("norvex.document_keys"), static_cast<long>(std::size(day)));
    EXPECT_EQ(db().count("norvex.documents_aside"), 0);

    const std::string serial = db()("SELECT DISTINCT serial_number FROM norvex.documents");
    EXPECT_EQ(serial, service_->get("/status").body["serialNumber"]);
    // The tape is read from the emulated register and parsed; it must hold exactly as many
    // documents as were posted.
    const std::vector<Printed> printed = documentsOn(reg([](Orn::Emu::Register& r) { return r.tapeText(); }));
    ASSERT_EQ(printed.size(), std::size(day));
    for (const Printed& p : printed) {
        SCOPED_TRACE("document " + std::to_string(p.number) + " " + p.title);
        // Columns by index: 0 kind, 1 type, 2 request_id, 3 shift, 4 total, 5 change, 6 amount, 7
        // receipt_number, 8 shop, 9 till, 10 register.
        const auto row = db().rows("SELECT kind, coalesce(receipt_type, kind), request_id, shift, total, change, amount, "
                                  "receipt_number, shop, till, register FROM norvex.documents WHERE document_number = " +
                                  std::to_string(p.number));
        ASSERT_EQ(row.size(), 1u);
        const json& answer = answers.at(p.number);
        EXPECT_EQ(kTitleOf.at(row[0][1]), p.title);
        EXPECT_EQ(row[0][2], answer["id"]);
        // s5 is posted after z1 and so belongs to shift 2; every other document is in shift 1.
        EXPECT_EQ(row[0][3], answer["id"] == "s5" ? "2" : "1") << "the shift it printed in";
        EXPECT_EQ(row[0][8], "Центральный");
        EXPECT_EQ(row[0][9], "till-1");
        EXPECT_EQ(row[0][10], "default");
        const std::string key = " WHERE document_number = " + std::to_string(p.number);
        // Receipts compare total and change with both the tape and the answer; a tape without a
        // СДАЧА line stands for change 0.00.
        if (row[0][0] == "receipt") {
            EXPECT_EQ(row[0][4], p.figures.at("ИТОГ"));
            EXPECT_EQ(row[0][4], answer["total"]);
            EXPECT_EQ(row[0][5], p.figures.count("СДАЧА") ? p.figures.at("СДАЧА") : "0.00");
            EXPECT_EQ(row[0][5], answer["change"]);
            // receipt_number comes back as text, so the answer's number is turned into a string to
            // compare.
            EXPECT_EQ(row[0][7], std::to_string(answer["receiptNumber"].get<long>()));
            std::vector<std::string> lines, payments;
            for (const auto& l : db().rows("SELECT amount FROM norvex.lines" + key + " ORDER BY line")) lines.push_back(l[0]);
            EXPECT_EQ(lines, p.items);
            for (const auto& q : db().rows("SELECT kind, amount FROM norvex.payments" + key + " ORDER BY payment"))
                payments.push_back(kNameOf.at(q[0]) + " " + q[1]);
            std::vector<std::string> onPaper;
            for (const auto& q : p.payments) onPaper.push_back(q.first + " " + q.second);
            EXPECT_EQ(payments, onPaper);
        } else if (row[0][0] == "cash-in" || row[0][0] == "cash-out") {
            EXPECT_EQ(row[0][6], p.amount);
        } else {
            const auto counters = db().rows("SELECT sales, sale_returns, purchases, purchase_returns, cash_in, cash_out, "
                                           "cash_in_drawer FROM norvex.reports" + key);
            ASSERT_EQ(counters.size(), 1u);
            // What the report printed, read by the service before it printed.
            const struct {
                int column;
                const char* line;
            } onReport[] = {{0, "ПРОДАЖИ"}, {1, "ВОЗВРАТЫ ПРОДАЖ"}, {2, "ПОКУПКИ"}, {3, "ВОЗВРАТЫ ПОКУПОК"},
                            {4, "ВНЕСЕНИЯ"}, {5, "ВЫПЛАТЫ"}, {6, "НАЛИЧНОСТЬ В КАССЕ"}};
            // at() throws if the report lacks one of these lines, so a missing figure fails the
            // test instead of comparing with an empty value.
            for (const auto& f : onReport) EXPECT_EQ(counters[0][f.column], p.figures.at(f.line)) << f.line;
        }
    }
    EXPECT_EQ(db()("SELECT comment FROM norvex.documents WHERE request_id = 's2'"), "Спасибо за покупку");
    // Prices and quantities come back normalized and joined in line order: "120" as 120.00, "1" as
    // 1.000, "0.5" as 0.500.
    EXPECT_EQ(db()("SELECT string_agg(name || ' ' || price || ' x ' || quantity, ', ' ORDER BY line) FROM norvex.lines "
                  "WHERE document_number = (SELECT document_number FROM norvex.documents WHERE request_id = 's2')"),
              "Кофе 120.00 x 1.000, Пирог 75.25 x 0.500");

    // The Z report's counters by payment type, as the register kept them (the cash less change).
    const struct {
        const char* kind;
        int registerType;
    } types[] = {{"cash", 1}, {"credit", 2}, {"card", 4}};
    for (const auto& t : types) {
        SCOPED_TRACE(t.kind);
        const auto byType = db().rows(std::string("SELECT sales, sale_returns, purchases, purchase_returns FROM "
                                                 "norvex.report_payments r JOIN norvex.documents d USING (serial_number, "
                                                 "shift, document_number, day) WHERE d.request_id = 'z1' AND r.kind = '") +
                                     t.kind + "'");
        ASSERT_EQ(byType.size(), 1u);
        // Column i of the row is compared with beforeZ.payments[operations[i]][registerType], e.g.
        // the card row's sales with payments[1][4].
        const int operations[] = {1, 2, 4, 5};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(byType[0][i], money(beforeZ.payments[operations[i]][t.registerType])) << i;
    }
    // The Z report's stored drawer cash must equal the drawer read just before z1 was posted.
    EXPECT_EQ(db()("SELECT cash_in_drawer FROM norvex.reports WHERE kind = 'z'"), money(drawerBeforeZ));

    // The head office's views: the day's sales, and the shift against its Z report.
    const auto sales = db().rows("SELECT receipts, sales, sale_returns, purchases, purchase_returns, cash_in, cash_out "
                                "FROM norvex.daily_sales");
    ASSERT_EQ(sales.size(), 1u);
    // Eight receipts; sales 494.03 = 180.90 (s1: 2 × 45.50 + 89.90) + 157.63 (s2) + 90 (s3) + 20
    // (s4) + 45.50 (s5); returns 89.90, purchases 15.00 (10 × 1.5), purchase returns 10.00.
    EXPECT_EQ(sales[0], (std::vector<std::string>{"8", "494.03", "89.90", "15.00", "10.00", "1000.00", "250.00"}));
    const auto shifts = db().rows("SELECT shift, closed, sales = z_sales, cash_in = z_cash_in FROM norvex.shift_totals "
                                 "ORDER BY shift");
    // Shift 1 was closed by z1 and its sums match the report; shift 2 holds only s5 and has no Z
    // report, so both its comparisons are NULL.
    EXPECT_EQ(shifts, (std::vector<std::vector<std::string>>{{"1", "t", "t", "t"}, {"2", "f", "<null>", "<null>"}}));
    // The reconciliation run with no extra arguments must exit 0 and print nothing but "no
    // findings".
    const Ran check = db().check({}, password_);
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    EXPECT_EQ(check.out, "no findings\n");
}

} // namespace
