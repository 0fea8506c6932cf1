// norvex serve against norvex-emu through a real HTTP client: receipts from their opening to
// their close or their annulment, each id printed at most once, cash moves and reports, the
// stored requests and the register's state.
#include <sys/stat.h>

#include "serve/ServeFixture.h"

namespace {

using namespace serve_test;

// One sale posted once and read back. Two loaves at 45.50 make 91.00, which sold() counts as 9100
// hundredths, and 100.00 in cash leaves 9.00 change. A fresh emulator starts both the receipt and
// the document number at 1.
TEST_F(Serve, ASaleFromItsOpeningToItsClose) {
    const Reply r = service_->post("/receipts", sale("s-1"));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body["ok"], true);
    EXPECT_EQ(r.body["id"], "s-1");
    EXPECT_EQ(r.body["receiptNumber"], 1);
    EXPECT_EQ(r.body["document"], 1);
    EXPECT_EQ(r.body["documentNumber"], 1) << "the earlier name, answered too";
    EXPECT_EQ(r.body["total"], "91.00");
    EXPECT_EQ(r.body["change"], "9.00");
    EXPECT_TRUE(r.body["printedAt"].is_string());
    EXPECT_EQ(saleReceipts(), 1);
    EXPECT_EQ(sold(), 9100);

    const Reply stored = service_->get("/receipts/s-1");
    ASSERT_EQ(stored.status, 200) << stored.body;
    EXPECT_EQ(stored.body["id"], "s-1");
    EXPECT_EQ(stored.body["kind"], "receipt");
    EXPECT_EQ(stored.body["state"], "printed");
    EXPECT_EQ(stored.body["printed"], true);
    EXPECT_EQ(stored.body["answer"], r.body);
    // The stored request keeps the quantity normalized to three decimals ("2" comes back as
    // "2.000"), while price and amount keep their two.
    EXPECT_EQ(stored.body["request"]["items"][0],
              (json{{"name", "Хлеб"}, {"price", "45.50"}, {"quantity", "2.000"}}));
    EXPECT_EQ(stored.body["request"]["payments"][0], (json{{"type", "cash"}, {"amount", "100.00"}}));
    // Times are checked loosely: at least 20 characters, with the ten-character date followed by
    // 'T'.
    for (const char* time : {"createdAt", "updatedAt"}) {
        const std::string t = stored.body.value(time, "");
        EXPECT_TRUE(t.size() >= 20 && t[10] == 'T') << time << ": " << t;
    }
    // An id never posted answers with the not_found code.
    EXPECT_EQ(service_->get("/receipts/nobody").code(), "not_found");
}

// A refusal of the register before the close annuls the receipt: nothing fiscal remains of it,
// the answer names the step, the kind and the register's own error, and says nothing printed.
TEST_F(Serve, ARefusalBeforeTheCloseAnnulsTheReceipt) {
    // Each case changes only the type and the payments of an otherwise valid sale. step is where
    // the register refused: a card paying above the total is refused at its first payment, and a
    // cash refund from an empty drawer is refused at the close.
    const struct {
        const char* name;
        const char* type;
        json payments;
        const char* step;
        const char* code;
    } cases[] = {
        {"a card paying above the total", "sale", {{{"type", 1}, {"amount", "100.00"}}}, "payments[0]",
         "register_refused"},
        {"a refund in cash from an empty drawer", "return", {{{"type", "cash"}, {"amount", "91.00"}}}, "close",
         "not_enough_cash"},
    };
    // n numbers the ids ("refused-1", "refused-2"). annulled() must equal n after each case, so
    // each refusal annuls exactly one receipt.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json body = sale("refused-" + std::to_string(++n));
        body["type"] = c.type;
        body["payments"] = c.payments;
        const Reply r = service_->post("/receipts", body);
        EXPECT_EQ(r.code(), c.code) << r.body;
        EXPECT_EQ(r.body["error"]["step"], c.step) << r.body;
        EXPECT_EQ(r.body["error"]["printed"], false);
        EXPECT_TRUE(r.body["error"]["register"]["text"].is_string()) << r.body;
        EXPECT_TRUE(r.body["error"]["register"]["code"].is_number()) << "the register's own error number";
        EXPECT_EQ(annulled(), n);
    }
    // The refused return must leave no sale receipt and no sold amount either.
    EXPECT_EQ(saleReceipts(), 0);
    EXPECT_EQ(sold(), 0);
    EXPECT_EQ(chequeOpen(), 0) << "no receipt left open";
}

TEST_F(Serve, AnIdIsPrintedOnceAndNeverForAnotherBody) {
    const Reply first = service_->post("/receipts", sale("once"));
    ASSERT_EQ(first.status, 200) << first.body;
    // The same request however its amounts are written.
    json same = sale("once");
    // The same amounts are written differently: a numeric 45.5, an integer 2 and "100" without
    // decimals. They must compare equal to the stored request, so the stored answer is returned
    // unchanged.
    same["items"][0]["price"] = 45.5;
    same["items"][0]["quantity"] = 2;
    same["payments"][0]["amount"] = "100";
    const Reply again = service_->post("/receipts", same);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, first.body);
    // The same id with quantity "1" is a different body. It gets 409 naming the id field, and the
    // register still holds one receipt of 9100.
    const Reply other = service_->post("/receipts", sale("once", "1"));
    EXPECT_EQ(other.status, 409) << other.body;
    EXPECT_EQ(other.code(), "id_conflict");
    EXPECT_EQ(other.body["error"]["field"], "id");
    EXPECT_EQ(saleReceipts(), 1);
    EXPECT_EQ(sold(), 9100);
}

// The library settles a lost answer; the service tells the truth and prints once.
TEST_F(Serve, ALostAnswerInTheMiddle) {
    // The emulator loses one answer to that command. faults().loseAnswers falling to 0 proves the
    // fault was spent, yet the sale still answers 200 and prints once.
    emu_->loseAnswers(1, 0x52);
    const Reply r = service_->post("/receipts", sale("lost"));
    EXPECT_EQ(emu_->faults().loseAnswers, 0);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body["total"], "91.00");
    EXPECT_EQ(saleReceipts(), 1);
    EXPECT_EQ(sold(), 9100);
}

TEST_F(Serve, CashMovesAndReportsOnceEach) {
    const struct {
        const char* path;
        std::string body;
    } cases[] = {
        {"/cash-in", R"({"id": "in", "amount": "1000.00"})"},
        {"/cash-out", R"({"id": "out", "amount": 250})"},
        {"/x-report", R"({"id": "x"})"},
        {"/z-report", R"({"id": "z"})"},
    };
    // Each case prints a new document, so the expected numbers run 1 to 4. Reposting the same body
    // must return the identical answer without printing again.
    int document = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Reply r = service_->post(c.path, c.body);
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.body["document"], ++document);
        EXPECT_EQ(r.body["documentNumber"], document) << "the earlier name, answered too";
        EXPECT_TRUE(r.body["printedAt"].is_string());
        EXPECT_EQ(service_->post(c.path, c.body).body, r.body);
    }
    // An X report without a body is named by the service.
    const Reply unnamed = service_->request("POST", "/x-report");
    EXPECT_EQ(unnamed.status, 200) << unnamed.body;
    EXPECT_EQ(service_->get("/receipts/" + unnamed.body.value("id", "?")).body["kind"], "x-report");

    // Only the Z report writes fiscal memory.
    const auto fiscal = reg([](Orn::Emu::Register& r) { return r.fiscalMemory(); });
    ASSERT_EQ(fiscal.size(), 1u) << "one Z report";
    // 1000.00 in and 250 out leave 75000 hundredths in the drawer.
    EXPECT_EQ(reg([](Orn::Emu::Register& r) { return r.cashInDrawer(); }), 100000 - 25000);
}

// The register's state, its times in ISO 8601.
TEST_F(Serve, TheStatusOfTheRegister) {
    // The first sale opens the shift. Aging it then makes the status report it expired.
    ASSERT_EQ(service_->post("/receipts", sale("open-the-shift")).status, 200);
    reg([](Orn::Emu::Register& r) { r.ageShift(25); return 0; });
    reg([](Orn::Emu::Register& r) { r.setPaperOut(true); return 0; });
    const Reply s = service_->get("/status");
    ASSERT_EQ(s.status, 200) << s.body;
    EXPECT_EQ(s.body["paper"], "out");
    EXPECT_EQ(s.body["shift"]["open"], true);
    EXPECT_EQ(s.body["shift"]["expired"], true) << s.body;
    EXPECT_EQ(s.body["lastReceipt"], 1);
    EXPECT_EQ(s.body["lastDocument"], 1);
    // As the tape and norvex detect print it: neither padded nor stripped of its zeros.
    const std::string serial = reg([](Orn::Emu::Register& r) { return r.serialNumber(); });
    EXPECT_EQ(s.body["serialNumber"], serial);
    // The registers listing learns the serial later, so it is polled until it matches.
    EXPECT_TRUE(eventually([&] { return service_->described("default").value("serialNumber", "") == serial; }))
        << service_->described("default");
    // A length of 25 fits a date, 'T' and a time to the second (19 characters), then a signed
    // offset such as "+03:00" (6 more).
    for (const std::string& t : {s.body.value("clock", ""), s.body["shift"].value("openedAt", ""),
                                s.body["shift"].value("expiresAt", "")})
        EXPECT_TRUE(t.size() == 25 && t[10] == 'T' && (t[19] == '+' || t[19] == '-')) << t;
    const std::string opened = s.body["shift"]["openedAt"], expires = s.body["shift"]["expiresAt"];
    EXPECT_LT(opened, expires);

    // Paper is loaded again, so the next refusal comes from the expired shift alone.
    reg([](Orn::Emu::Register& r) { r.setPaperOut(false); return 0; });
    const Reply expired = service_->post("/receipts", sale("late"));
    EXPECT_EQ(expired.code(), "shift_expired") << expired.body;
    EXPECT_EQ(expired.status, 409);
    // The Z report closes the shift, after which the status lists only open: false. The id refused
    // before then prints, so a refusal does not bind it.
    ASSERT_EQ(service_->post("/z-report", json{{"id", "z"}}).status, 200);
    const Reply closed = service_->get("/status");
    EXPECT_EQ(closed.body["shift"], (json{{"open", false}})) << closed.body;
    EXPECT_EQ(service_->post("/receipts", sale("late")).status, 200) << "the same id, once the shift is new";
}

// The ledger and the token are the service's user's alone, also a ledger an older version left
// readable by others.
TEST_F(Serve, TheDataFilesArePrivate) {
    // The first sale creates the ledger. Resetting the service stops the process before the ledger
    // is opened up to 0644, so the restart must find it readable by others and make it private
    // again. After the second write, the token, the ledger and its write-ahead log must each have
    // mode 0600.
    ASSERT_EQ(service_->post("/receipts", sale("private")).status, 200);
    service_.reset();
    ASSERT_EQ(chmod((dataDir_ + "/norvex_serve.db").c_str(), 0644), 0);
    start();
    ASSERT_EQ(service_->post("/receipts", sale("private-2")).status, 200);
    for (const char* name : {"norvex_serve.token", "norvex_serve.db", "norvex_serve.db-wal"}) {
        struct stat st {};
        ASSERT_EQ(stat((dataDir_ + "/" + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
}

} // namespace
