// Lost outcomes: settled before anything else is sent, by the register's numbers and the ledger,
// so that every answer stays true whatever printed since; requests that printed nothing fiscal
// run again under the same id.
#include <sqlite3.h>

#include <future>

#include "core/Sqlite.h"
#include "emulator/Register.h"
#include "serve/ServeFixture.h"
#include "tools/serve/Desk.h"
#include "tools/serve/Settle.h"

namespace {

using namespace serve_test;

constexpr int kCloseReceipt = 0x4A;
constexpr int kCashIn = 0x49;
constexpr int kDeadLine = 1000000;   // line requests ignored until the test brings the line back

// The rule on its own, with what printed after the request was left.
TEST(Settlement, ByTheNumbersTheRequestTookAndWhatPrintedSince) {
    const struct {
        const char* name;
        Orn::Tools::Serve::Evidence evidence;
        bool performed;
    } cases[] = {
        {"receipt 7 closed, nothing since", {true, 7, 7, false}, true},
        {"receipt 7 not closed, nothing since", {true, 7, 6, false}, false},
        {"receipt 7 closed, receipt 8 printed since", {true, 7, 8, false}, true},
        {"receipt 7 not closed, the next receipt took 7", {true, 7, 7, true}, false},
        {"receipt 7 not closed, two receipts since took 7 and 8", {true, 7, 8, true}, false},
        {"receipt 1 after 9999 wrapped, not closed", {true, 1, 0, false}, false},
        {"receipt 1 after 9999 wrapped, closed", {true, 1, 1, false}, true},
        {"receipt 0 reading FFFF before", {true, 0, 0xFFFF, false}, false},
        {"cash in after document 41, performed", {false, 41, 42, false}, true},
        {"cash in after document 41, not performed", {false, 41, 41, false}, false},
        {"cash in after document 41, performed, a receipt printed since", {false, 41, 43, false}, true},
        {"cash in after document 41, not performed, a receipt took 42", {false, 41, 42, true}, false},
        {"cash in after document FFFF, performed", {false, 0xFFFF, 0, false}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Orn::Tools::Serve::performed(c.evidence), c.performed);
    }
    EXPECT_EQ(Orn::Tools::Serve::numberInQuestion({false, 0xFFFF, 0, false}), 0);
    EXPECT_EQ(Orn::Tools::Serve::numberInQuestion({true, 7, 0, false}), 7);
}

// A's close executes and the line dies: A is unknown. B, posted meanwhile, is refused at once
// and nothing reaches the register; the line comes back while the till keeps repeating B: A
// answers printed (and is never rung again), B prints once as the next receipt.
TEST_F(Serve, ALostCloseIsSettledBeforeTheNextSaleIsSent) {
    emu_->loseAnswers(1, kCloseReceipt, true);
    const Reply a = service_->post("/receipts", sale("A"));
    EXPECT_EQ(a.status, 503) << a.body;
    EXPECT_EQ(a.code(), "outcome_unknown") << a.body;
    EXPECT_EQ(a.body["error"]["id"], "A");
    EXPECT_TRUE(a.body["error"]["printed"].is_null());
    EXPECT_FALSE(a.header("Retry-After").empty());
    EXPECT_EQ(saleReceipts(), 1) << "A is on the paper";

    const uint64_t commands = emu_->commandCount();
    const Reply b = service_->post("/receipts", sale("B", "1"));
    EXPECT_EQ(b.status, 503) << b.body;
    EXPECT_EQ(b.code(), "busy") << b.body;
    EXPECT_EQ(b.body["error"]["id"], "A") << "names the request still to settle";
    EXPECT_EQ(b.body["error"]["printed"], false);
    EXPECT_FALSE(b.header("Retry-After").empty());
    const Reply status = service_->get("/status");
    EXPECT_EQ(status.status, 503);
    EXPECT_EQ(status.body["error"]["id"], "A") << status.body;
    EXPECT_EQ(service_->get("/receipts/A").body["state"], "unknown");
    EXPECT_EQ(emu_->commandCount(), commands) << "nothing was sent while A was unknown";

    // The till repeats B as Retry-After says; the line comes back meanwhile.
    emu_->ignoreEnq(0);
    Reply again;
    ASSERT_TRUE(eventually([&] {
        again = service_->post("/receipts", sale("B", "1"));
        return again.status != 503;
    })) << again.body;
    EXPECT_EQ(again.status, 200) << again.body;
    const Reply settled = service_->post("/receipts", sale("A"));
    EXPECT_EQ(settled.status, 200) << settled.body;
    EXPECT_EQ(settled.body["receiptNumber"], 1);
    EXPECT_EQ(settled.body["settled"], true);
    EXPECT_TRUE(settled.body["printedAt"].is_string()) << "printedAt in a settled answer too";
    EXPECT_EQ(again.body["receiptNumber"], 2);
    EXPECT_EQ(saleReceipts(), 2);
    EXPECT_EQ(sold(), 9100 + 4550);
    EXPECT_EQ(service_->get("/receipts/A").body["state"], "printed");
}

// The mirror: a cash in taken but never performed (its block dropped), the line dead after.
// Once the line is back it is settled as not done; B prints; the cash in repeated runs again and
// answers its own document number, the drawer holding it once.
TEST_F(Serve, ACashInThatNeverHappenedRunsAgainAfterTheNextSale) {
    emu_->dropAnswers(1, kCashIn);
    auto pending = std::async(std::launch::async, [this] {
        return service_->post("/cash-in", json{{"id", "in"}, {"amount", "500.00"}});
    });
    ASSERT_TRUE(eventually([&] { return emu_->faults().dropAnswers == 0; }));
    emu_->ignoreEnq(kDeadLine);
    const Reply in = pending.get();
    EXPECT_EQ(in.status, 503) << in.body;
    EXPECT_EQ(in.code(), "outcome_unknown") << in.body;
    EXPECT_EQ(service_->post("/receipts", sale("B")).code(), "busy");

    emu_->ignoreEnq(0);
    Reply b;
    ASSERT_TRUE(eventually([&] {
        b = service_->post("/receipts", sale("B"));
        return b.status != 503;
    }));
    ASSERT_EQ(b.status, 200) << b.body;
    EXPECT_EQ(service_->get("/receipts/in").body["state"], "failed");
    const Reply again = service_->post("/cash-in", json{{"id", "in"}, {"amount", "500.00"}});
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.body["documentNumber"], b.body["documentNumber"].get<int>() + 1) << again.body;
    EXPECT_EQ(reg([](Orn::Emu::Register& r) { return r.totals().cashIn; }), 50000);
    EXPECT_EQ(service_->get("/receipts/in").body["attempts"], 2);
}

// Killed after the close went out and before the answer was stored: the service started again
// learns from the register's numbers that the receipt was printed, and says so, once.
TEST_F(Serve, AServiceKilledAfterTheCloseTellsTheTruthAfterItsRestart) {
    emu_->loseAnswers(1, kCloseReceipt, true);   // the close is performed, then the line goes dead
    auto pending = std::async(std::launch::async, [this] { return service_->post("/receipts", sale("killed")); });
    ASSERT_TRUE(eventually([&] { return emu_->faults().loseAnswers == 0; })) << "the close never went out";
    service_->kill();
    pending.wait();
    emu_->ignoreEnq(0);
    EXPECT_EQ(saleReceipts(), 1);

    start();
    const Reply stored = service_->get("/receipts/killed");
    EXPECT_EQ(stored.body["state"], "printed") << stored.body;
    EXPECT_EQ(stored.body["answer"]["receiptNumber"], 1);
    EXPECT_EQ(stored.body["answer"]["total"], "91.00");
    const Reply again = service_->post("/receipts", sale("killed"));
    EXPECT_EQ(again.body, stored.body["answer"]);
    EXPECT_EQ(saleReceipts(), 1);
    EXPECT_EQ(sold(), 9100);
}

// The close taken but never performed (its block dropped), the service killed while it waits:
// started again, it finds the receipt number unmoved, the receipt not printed and annulled; the
// same id then prints it once.
TEST_F(Serve, ACloseTakenButNotPerformedIsNotPrintedAfterTheRestart) {
    emu_->dropAnswers(1, kCloseReceipt);
    auto pending = std::async(std::launch::async, [this] { return service_->post("/receipts", sale("dropped")); });
    ASSERT_TRUE(eventually([&] { return emu_->faults().dropAnswers == 0; })) << "the close never went out";
    service_->kill();
    pending.wait();
    EXPECT_EQ(saleReceipts(), 0);

    start();
    const Reply stored = service_->get("/receipts/dropped");
    EXPECT_EQ(stored.body["state"], "failed") << stored.body;
    EXPECT_EQ(stored.body["printed"], false);
    EXPECT_EQ(chequeOpen(), 0) << "annulled";
    EXPECT_EQ(saleReceipts(), 0);
    const Reply again = service_->post("/receipts", sale("dropped"));
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.body["receiptNumber"], 1);
    EXPECT_EQ(saleReceipts(), 1);
}

// Killed before its close: the receipt left open is annulled, and the same id, repeated, rings
// it once.
TEST_F(Serve, AServiceKilledBeforeTheCloseLeavesNothingFiscalAndRunsAgain) {
    emu_->loseAnswers(1, 0x99, true);   // the payment, then the line goes dead
    auto pending = std::async(std::launch::async, [this] { return service_->post("/receipts", sale("halfway")); });
    ASSERT_TRUE(eventually([&] { return emu_->faults().loseAnswers == 0; }));
    service_->kill();
    pending.wait();
    emu_->ignoreEnq(0);

    start();
    EXPECT_EQ(chequeOpen(), 0);
    EXPECT_EQ(service_->get("/receipts/halfway").body["state"], "failed");
    const Reply again = service_->post("/receipts", sale("halfway"));
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(saleReceipts(), 1);
    EXPECT_EQ(sold(), 9100);
}

// What printed nothing is not final: paper out, then loaded, and the same id prints one receipt;
// a register silent for a while, then back, the same.
TEST_F(Serve, RetriesNeedNoNewId) {
    reg([](Orn::Emu::Register& r) { r.setPaperOut(true); return 0; });
    const Reply out = service_->post("/receipts", sale("paper"));
    EXPECT_EQ(out.status, 503) << out.body;
    EXPECT_EQ(out.code(), "paper_out") << out.body;
    EXPECT_EQ(out.body["error"]["printed"], false);
    EXPECT_EQ(out.body["error"]["retryable"], true);
    EXPECT_EQ(out.body["error"]["register"]["text"], "Нет бумаги");
    reg([](Orn::Emu::Register& r) { r.setPaperOut(false); return 0; });
    const Reply loaded = service_->post("/receipts", sale("paper"));
    EXPECT_EQ(loaded.status, 200) << loaded.body;
    EXPECT_EQ(saleReceipts(), 1);

    emu_->ignoreEnq(kDeadLine);
    const Reply silent = service_->post("/receipts", sale("silent"));
    EXPECT_EQ(silent.status, 503) << silent.body;
    EXPECT_EQ(silent.body["error"]["printed"], false) << silent.body;
    emu_->ignoreEnq(0);
    Reply back;
    ASSERT_TRUE(eventually([&] {
        back = service_->post("/receipts", sale("silent"));
        return back.status != 503;
    }));
    EXPECT_EQ(back.status, 200) << back.body;
    EXPECT_EQ(saleReceipts(), 2);
    EXPECT_EQ(sold(), 2 * 9100);
}

} // namespace

namespace {

using namespace serve_test;

constexpr int kXReport = 0x67;

// Waits until the emulator has performed the command (not its check-only pass).
bool performed(Orn::Emu::Emulator& emu, int command) {
    return eventually([&] {
        const Orn::Emu::Bytes c = emu.lastCommand();
        return !c.empty() && c[0] == command && !Orn::Emu::Register::checkOnly(c);
    });
}

// While one id's outcome holds the register: an id that printed answers what it printed, the
// unsettled id answers outcome_unknown (never busy), any other busy naming it.
TEST_F(Serve, WhileOneIdIsSettledTheOthersAnswerTruly) {
    const Reply printed = service_->post("/receipts", sale("P"));
    ASSERT_EQ(printed.status, 200) << printed.body;
    emu_->loseAnswers(1, kCloseReceipt, true);
    ASSERT_EQ(service_->post("/receipts", sale("A")).code(), "outcome_unknown");
    EXPECT_EQ(service_->post("/receipts", sale("P")).body, printed.body) << "its stored answer, not busy";
    const Reply again = service_->post("/receipts", sale("A"));
    EXPECT_EQ(again.code(), "outcome_unknown") << again.body;
    EXPECT_EQ(again.body["error"]["id"], "A");
    EXPECT_TRUE(again.body["error"]["printed"].is_null());
    const Reply other = service_->post("/receipts", sale("B"));
    EXPECT_EQ(other.code(), "busy") << other.body;
    EXPECT_EQ(other.body["error"]["id"], "A");
    emu_->ignoreEnq(0);
    Reply a;
    ASSERT_TRUE(eventually([&] { return (a = service_->post("/receipts", sale("A"))).status != 503; })) << a.body;
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body["receiptNumber"], 2);
    EXPECT_EQ(saleReceipts(), 2);
}

// A close taken but not performed after a cash in, the line gone with it: the cash in moved the
// document number, not the receipt number, which alone tells that the receipt did not print.
TEST_F(Serve, ALostReceiptIsJudgedByItsOwnNumber) {
    startOnLink();
    ASSERT_EQ(service_->post("/cash-in", json{{"id", "float"}, {"amount", "1000.00"}}).status, 200);
    emu_->dropAnswers(1, kCloseReceipt);
    auto pending = std::async(std::launch::async, [this] { return service_->post("/receipts", sale("S")); });
    ASSERT_TRUE(eventually([&] { return emu_->faults().dropAnswers == 0; })) << "the close never went out";
    ASSERT_TRUE(emu_->unplug());
    const Reply lost = pending.get();
    EXPECT_EQ(lost.code(), "outcome_unknown") << lost.body;
    ASSERT_TRUE(emu_->plug());
    Reply again;
    ASSERT_TRUE(eventually([&] { return (again = service_->post("/receipts", sale("S"))).status != 503; })) << again.body;
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.body.value("settled", false), false) << "printed by this run, not found printed";
    EXPECT_EQ(again.body["receiptNumber"], 1);
    EXPECT_EQ(saleReceipts(), 1);
    EXPECT_EQ(chequeOpen(), 0);
}

// An X report whose answer went with the line, still printing when the line is back: its
// unmoved number is not believed until it may have ended, and it prints once.
TEST_F(Serve, AReportIsJudgedOnlyAfterItMayHaveEnded) {
    startOnLink();
    reg([](Orn::Emu::Register& r) {
        r.setReportTime(4000);
        r.setReportPolls(1000000);
        return 0;
    });
    const int before = reg([](Orn::Emu::Register& r) { return r.documentNumber(); });
    emu_->setAnswerDelay(1000, kXReport);
    auto pending = std::async(std::launch::async, [this] { return service_->post("/x-report", json{{"id", "x"}}); });
    ASSERT_TRUE(performed(*emu_, kXReport));
    ASSERT_TRUE(emu_->unplug());
    emu_->setAnswerDelay(0);
    const Reply lost = pending.get();
    EXPECT_EQ(lost.code(), "outcome_unknown") << lost.body;
    ASSERT_TRUE(emu_->plug());
    Reply again;
    ASSERT_TRUE(eventually([&] { return (again = service_->post("/x-report", json{{"id", "x"}})).status != 503; }))
        << again.body;
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.body["settled"], true);
    EXPECT_EQ(again.body["documentNumber"], before);
    EXPECT_EQ(reg([](Orn::Emu::Register& r) { return r.documentNumber(); }), before + 1) << "one X report";
}

} // namespace

namespace {

// A row an older service left without the numbers that tell its outcome: settled as never to be
// told, and from then on answered as final, retryable: false, whatever comes again.
TEST_F(Serve, AnOutcomeThatCanNeverBeToldIsFinal) {
    service_.reset();
    namespace serve = Orn::Tools::Serve;
    const std::string request = serve::ledgerRequest(serve::parseRequest(serve::Kind::Receipt, sale("old").dump()));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dataDir_ + "/norvex_serve.db").c_str(), &db), SQLITE_OK);
    {
        Orn::Sqlite::Statement st(db, "INSERT INTO REQUESTS (ID, KIND, DIGEST, STATE) VALUES ('old', 'receipt', ?, 'closing')");
        EXPECT_TRUE(st.ok() && st.bindAll({request}) && st.run()) << sqlite3_errmsg(db);
    }
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
    start();
    const Reply stored = service_->get("/receipts/old");
    EXPECT_EQ(stored.body["state"], "unknown") << stored.body;
    EXPECT_TRUE(stored.body["printed"].is_null());
    EXPECT_EQ(stored.body["answer"]["error"]["retryable"], false) << stored.body;
    const Reply again = service_->post("/receipts", sale("old"));
    EXPECT_EQ(again.code(), "outcome_unknown") << again.body;
    EXPECT_EQ(again.body["error"]["retryable"], false) << again.body;
    EXPECT_TRUE(again.header("Retry-After").empty()) << "nothing to wait for";
    EXPECT_EQ(saleReceipts(), 0);
}

// An answer an earlier service stored names the document only by its earlier name: repeated or
// asked for, it is answered with "document" too.
TEST_F(Serve, AnAnswerStoredBeforeTheDocumentWasNamedSo) {
    const Reply first = service_->post("/receipts", sale("before"));
    ASSERT_EQ(first.status, 200) << first.body;
    service_.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dataDir_ + "/norvex_serve.db").c_str(), &db), SQLITE_OK);
    {
        Orn::Sqlite::Statement st(db, "UPDATE REQUESTS SET ANSWER = json_remove(ANSWER, '$.document') WHERE ID = 'before'");
        EXPECT_TRUE(st.ok() && st.run()) << sqlite3_errmsg(db);
    }
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
    start();
    const Reply again = service_->post("/receipts", sale("before"));
    const Reply stored = service_->get("/receipts/before");
    for (const json& answer : {again.body, stored.body["answer"]}) {
        EXPECT_EQ(answer["document"], first.body["document"]) << answer;
        EXPECT_EQ(answer["documentNumber"], first.body["document"]) << answer;
    }
    EXPECT_EQ(saleReceipts(), 1);
}

} // namespace
