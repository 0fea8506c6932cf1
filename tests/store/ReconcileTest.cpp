// norvex store check: a document that never reached the office (planted: taken out of the
// database) shows as a shift that does not add up to its Z report and as a gap in the
// register's numbers; a document that changed after it was sent shows as kept aside; tills
// whose outbox is old, or that went silent, show too. Exit code and JSON for scripts.
#include "store/StoreFixture.h"

namespace {

using namespace store_test;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(Till, ReconciliationFindsAPlantedMissingAndAPlantedAlteredDocument) {
    start();
    for (const char* id : {"a", "b", "c", "d"}) ASSERT_EQ(post("/receipts", saleOf(id)).status, 200);
    ASSERT_EQ(post("/z-report", json{{"id", "z"}}).status, 200);
    ASSERT_EQ(post("/receipts", saleOf("e")).status, 200);
    ASSERT_TRUE(arrived(6));
    service_.reset();
    const Ran clean = db().check({}, password_);
    ASSERT_EQ(clean.code, 0) << clean.out << clean.err;

    // b never reached the office.
    const std::string b = db()("SELECT document_number FROM norvex.documents WHERE request_id = 'b'");
    for (const char* table : {"lines", "payments", "documents", "document_keys"})
        db()(std::string("DELETE FROM norvex.") + table + " WHERE document_number = " + b);
    // c changed in the till's ledger after it was sent, and was sent again.
    onLedger(ledger(), "UPDATE OUTBOX SET BODY = json_set(BODY, '$.change', '0.00'), SENT = NULL WHERE ID = 'c'");
    ASSERT_TRUE(sendAll({ledger()}, settings()));
    // Another till's outbox is two days behind; a third has not been heard from for three days.
    db()("INSERT INTO norvex.tills VALUES ('Северный', 'till-7', 'default', '00000000042', now(), 14, "
         "now() - interval '2 days', now() - interval '2 days', '1.1.7.0'), ('Южный', 'till-9', 'bar', NULL, "
         "now() - interval '3 days', 0, NULL, NULL, '1.1.7.0')");

    const Ran text = db().check({}, password_);
    EXPECT_EQ(text.code, 1) << text.out << text.err;
    const std::string serial = db()("SELECT DISTINCT serial_number FROM norvex.documents");
    EXPECT_TRUE(has(text.out, "shift 1 of register " + serial + " (shop Центральный, till till-1, register default), Z "
                              "report " + db()("SELECT document_number FROM norvex.documents WHERE request_id = 'z'") +
                              " of "))
        << text.out;
    EXPECT_TRUE(has(text.out, "sales 364.00 counted by the register, 273.00 in its documents")) << text.out;
    EXPECT_TRUE(has(text.out, "gap in register " + serial + "'s documents (shop Центральный, till till-1, register "
                              "default): document " + b + " missing"))
        << text.out;
    EXPECT_TRUE(has(text.out, "kept aside")) << text.out;
    EXPECT_TRUE(has(text.out, "till till-7 of shop Северный, register default (00000000042): 14 documents unsent"))
        << text.out;
    EXPECT_TRUE(has(text.out, "till till-9 of shop Южный, register bar (?): not heard from since")) << text.out;
    EXPECT_TRUE(has(text.out, "5 findings: 1 shifts, 1 gaps, 1 documents aside, 2 tills")) << text.out;

    const Ran asJson = db().check({"--json"}, password_);
    EXPECT_EQ(asJson.code, 1);
    const json f = json::parse(asJson.out, nullptr, false);
    ASSERT_TRUE(f.is_object()) << asJson.out;
    EXPECT_EQ(f["findings"], 5);
    ASSERT_EQ(f["shifts"].size(), 1u);
    json figures = json::array();
    for (const json& d : f["shifts"][0]["differences"]) figures.push_back(d["figure"]);
    EXPECT_EQ(figures, json({"sales", "sales/cash"}));
    ASSERT_EQ(f["gaps"].size(), 1u);
    EXPECT_EQ(f["gaps"][0]["missing"], 1);
    EXPECT_EQ(f["gaps"][0]["afterDocument"], std::stol(b) - 1);
    EXPECT_EQ(f["gaps"][0]["beforeDocument"], std::stol(b) + 1);
    ASSERT_EQ(f["aside"].size(), 1u);
    EXPECT_EQ(f["aside"][0]["reason"], "differs from the document stored under its key");
    EXPECT_EQ(f["tills"][0]["reason"], "outbox");
    EXPECT_EQ(f["tills"][1]["reason"], "silent");

    // Since tomorrow: nothing of the day; the tills are about now.
    const Ran later = db().check({"--since", "2999-01-01", "--json"}, password_);
    const json g = json::parse(later.out, nullptr, false);
    EXPECT_EQ(g["findings"], 2) << later.out;
    EXPECT_EQ(g["tills"].size(), 2u);
}

} // namespace
