// norvex serve against norvex-emu through a real HTTP client: receipts from their opening to
// their close or their annulment, each id printed at most once (also across a lost answer and
// a service killed between the close and the storing of its answer), cash moves and reports,
// and what the service refuses to whom.
#include <sys/stat.h>

#include <atomic>
#include <future>

#include "serve/ServeFixture.h"

namespace {

using namespace serve_test;

TEST_F(Serve, ASaleFromItsOpeningToItsClose) {
    const Reply r = service_->post("/receipts", sale("s-1"));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body["ok"], true);
    EXPECT_EQ(r.body["receiptNumber"], 1);
    EXPECT_EQ(r.body["documentNumber"], 1);
    EXPECT_EQ(r.body["total"], "91.00");
    EXPECT_EQ(r.body["change"], "9.00");
    EXPECT_TRUE(r.body["printedAt"].is_string());
    EXPECT_EQ(saleReceipts(), 1);
    EXPECT_EQ(sold(), 9100);
    const Reply stored = service_->request("GET", "/receipts/s-1");
    EXPECT_EQ(stored.status, 200);
    EXPECT_EQ(stored.body, r.body);
}

// Any refusal before the close annuls the receipt: nothing fiscal remains of it.
TEST_F(Serve, ARefusalBeforeTheCloseAnnulsTheReceipt) {
    struct Case {
        const char* name;
        json items;
        json payments;
        const char* step;
    };
    const Case cases[] = {
        {"an item the register refuses",
         {{{"name", "Хлеб"}, {"price", "45.50"}, {"quantity", 1}}, {{"name", "Икра"}, {"price", "99999999.99"}, {"quantity", "2"}}},
         {{{"type", "cash"}, {"amount", "100.00"}}}, "items[1]"},
        {"payments short of the total", {{{"name", "Хлеб"}, {"price", "45.50"}, {"quantity", "1"}}},
         {{{"type", "cash"}, {"amount", "45.49"}}}, "payments"},
        {"a card paying above the total", {{{"name", "Хлеб"}, {"price", "45.50"}, {"quantity", "1"}}},
         {{{"type", 1}, {"amount", "50.00"}}}, "payments[0]"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json body{{"id", "refused-" + std::to_string(++n)}, {"type", "sale"}, {"items", c.items},
                        {"payments", c.payments}};
        const Reply r = service_->post("/receipts", body);
        EXPECT_EQ(r.status, 422) << r.body;
        EXPECT_EQ(r.body["ok"], false);
        EXPECT_EQ(r.body["step"], c.step);
        EXPECT_TRUE(r.body.contains("code") && r.body.contains("text") && r.body.contains("deviceText")) << r.body;
        EXPECT_EQ(annulled(), n);
    }
    EXPECT_EQ(saleReceipts(), 0);
    EXPECT_EQ(sold(), 0);
    EXPECT_EQ(reg([](NorvexEmu::Register& r) { return r.chequeType(); }), 0) << "no receipt left open";
}

TEST_F(Serve, AnIdIsPrintedOnceAndNeverForAnotherBody) {
    const Reply first = service_->post("/receipts", sale("once"));
    ASSERT_EQ(first.status, 200) << first.body;
    const Reply again = service_->post("/receipts", sale("once"));
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, first.body);
    const Reply other = service_->post("/receipts", sale("once", "3"));
    EXPECT_EQ(other.status, 409) << other.body;
    EXPECT_EQ(other.body["ok"], false);
    EXPECT_EQ(saleReceipts(), 1);
    EXPECT_EQ(sold(), 9100);
}

// The library settles a lost answer; the service tells the truth and prints once.
TEST_F(Serve, ALostAnswerInTheMiddle) {
    emu_->loseAnswers(1, 0x52);
    const Reply r = service_->post("/receipts", sale("lost"));
    EXPECT_EQ(emu_->faults().loseAnswers, 0);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body["ok"], true);
    EXPECT_EQ(r.body["total"], "91.00");
    EXPECT_EQ(saleReceipts(), 1);
    EXPECT_EQ(sold(), 9100);
}

// Killed after its close went out and before its answer was stored: the service started again
// learns from the register's numbers that the receipt was printed, and says so, once.
TEST_F(Serve, AServiceKilledAfterTheCloseTellsTheTruthAfterItsRestart) {
    emu_->loseAnswers(1, 0x4A, true);   // the close is performed, then the line goes dead
    auto pending = std::async(std::launch::async, [this] { return service_->post("/receipts", sale("killed")); });
    bool closed = false;
    for (int i = 0; i < 400 && !closed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        closed = emu_->faults().loseAnswers == 0;
    }
    ASSERT_TRUE(closed) << "the close never went out";
    service_->kill();
    pending.wait();
    emu_->ignoreEnq(0);
    EXPECT_EQ(saleReceipts(), 1);

    start();
    const Reply stored = service_->request("GET", "/receipts/killed");
    EXPECT_EQ(stored.status, 200) << stored.body;
    EXPECT_EQ(stored.body["ok"], true);
    EXPECT_EQ(stored.body["receiptNumber"], 1);
    EXPECT_EQ(stored.body["total"], "91.00");
    const Reply again = service_->post("/receipts", sale("killed"));
    EXPECT_EQ(again.body, stored.body);
    EXPECT_EQ(saleReceipts(), 1);
    EXPECT_EQ(sold(), 9100);
}

// Killed before its close: the receipt left open is annulled and the id answers so.
TEST_F(Serve, AServiceKilledBeforeTheCloseLeavesNothingFiscal) {
    emu_->loseAnswers(1, 0x99, true);   // the payment, then the line goes dead
    auto pending = std::async(std::launch::async, [this] { return service_->post("/receipts", sale("halfway")); });
    for (int i = 0; i < 400 && emu_->faults().loseAnswers != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    service_->kill();
    pending.wait();
    emu_->ignoreEnq(0);

    start();
    const Reply again = service_->post("/receipts", sale("halfway"));
    EXPECT_EQ(again.status, 422) << again.body;
    EXPECT_EQ(again.body["ok"], false);
    EXPECT_EQ(saleReceipts(), 0);
    EXPECT_EQ(reg([](NorvexEmu::Register& r) { return r.chequeType(); }), 0);
}

TEST_F(Serve, CashMovesAndReportsOnceEach) {
    struct Case {
        const char* path;
        json body;
    };
    const Case cases[] = {
        {"/cash-in", {{"id", "in"}, {"amount", "1000.00"}}},
        {"/cash-out", {{"id", "out"}, {"amount", 25000}}},
        {"/x-report", {{"id", "x"}}},
        {"/z-report", {{"id", "z"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Reply r = service_->post(c.path, c.body);
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.body["ok"], true);
        EXPECT_EQ(service_->post(c.path, c.body).body, r.body);
    }
    const auto fiscal = reg([](NorvexEmu::Register& r) { return r.fiscalMemory(); });
    ASSERT_EQ(fiscal.size(), 1u) << "one Z report";
    EXPECT_EQ(reg([](NorvexEmu::Register& r) { return r.cashInDrawer(); }), 100000 - 25000);
    const Reply status = service_->request("GET", "/status");
    EXPECT_EQ(status.status, 200);
    EXPECT_EQ(status.body["shiftOpen"], false);
}

// Every amount must be exact, every text printable, before anything is stored or sent.
TEST_F(Serve, BodiesThatCannotBeTakenExactlyAreRefused) {
    const json item{{"name", "Хлеб"}, {"price", "45.50"}, {"quantity", "1"}};
    auto with = [&](const char* key, const json& value) {
        json b = sale("bad");
        b["items"][0][key] = value;
        return b;
    };
    const struct {
        const char* name;
        json body;
        const char* says;
    } cases[] = {
        {"a price with a fraction", with("price", 45.5), "a number with a fraction"},
        {"three decimals", with("price", "45.505"), "more than 2 decimals"},
        {"a sign", with("price", "-1.00"), "not a decimal number"},
        {"an exponent", with("price", "1e3"), "not a decimal number"},
        {"a quantity of nothing", with("quantity", "0"), "more than 0"},
        {"a name the register cannot print", with("name", "Brot 🍞"), "code page 1251"},
        {"another department", with("department", 3), "department 0"},
        {"beyond ten digits", with("price", "100000000.00"), "out of range"},
        {"no items", json{{"id", "bad"}, {"type", "sale"}, {"items", json::array()}, {"payments", {item}}},
         "items must be"},
        {"an unknown type", json{{"id", "bad"}, {"type", "gift"}}, "type must be"},
        {"a bad id", json{{"id", "a b"}}, "id must be"},
        {"no JSON", json("text"), "JSON object"},
    };
    const uint64_t commands = emu_->commandCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = service_->post("/receipts", c.body);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_NE(r.body.value("error", "").find(c.says), std::string::npos) << r.body;
    }
    EXPECT_EQ(emu_->commandCount(), commands) << "nothing reached the register";
    EXPECT_EQ(service_->request("GET", "/receipts/bad").status, 404) << "nothing was stored";
    // Integers are minor units and thousandths.
    json b = sale("integers");
    b["items"][0]["price"] = 4550;
    b["items"][0]["quantity"] = 2000;
    b["payments"][0]["amount"] = 10000;
    const Reply r = service_->post("/receipts", b);
    EXPECT_EQ(r.body["total"], "91.00") << r.body;
}

TEST_F(Serve, OnlyTheTokenHolderAndTheAllowedOriginsOnThisComputer) {
    start({"--allow-origin", "http://pos.example:8080"});
    struct stat st {};
    ASSERT_EQ(stat(service_->tokenFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the token is the user's own";

    const struct {
        const char* name;
        std::string method;
        httplib::Headers headers;
        bool token;
        int status;
    } cases[] = {
        {"no token", "GET", {}, false, 401},
        {"a wrong token", "GET", {{"Authorization", "Bearer 0000"}}, false, 401},
        {"a foreign origin", "GET", {{"Origin", "http://evil.example"}}, true, 403},
        {"a foreign host", "GET", {{"Host", "evil.example"}}, true, 403},
        {"the allowed origin", "GET", {{"Origin", "http://POS.example:8080"}}, true, 200},
        {"localhost in capitals", "GET", {{"Host", "LOCALHOST:" + std::to_string(service_->port())}}, true, 200},
        {"the allowed origin's preflight", "OPTIONS", {{"Origin", "http://pos.example:8080"}}, false, 204},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = service_->request(c.method, "/status", "", c.headers, c.token);
        EXPECT_EQ(r.status, c.status) << r.body;
        if (c.status >= 400) {
            EXPECT_EQ(r.body["ok"], false) << "errors in JSON";
        }
        const bool allowed = c.headers.count("Origin") && c.status < 400;
        EXPECT_EQ(r.headers.count("Access-Control-Allow-Origin"), allowed ? 1u : 0u);
    }
    const Reply big = service_->request("POST", "/receipts", std::string(70 * 1024, ' '));
    EXPECT_EQ(big.status, 413);
    EXPECT_EQ(big.body["ok"], false);
    EXPECT_EQ(service_->request("GET", "/nowhere").status, 404);
}

} // namespace
