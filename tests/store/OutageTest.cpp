// Exactly once, whatever happens between the till and the chain's database: the database away in
// the middle of sending, the worker killed between the database's commit and the outbox's mark,
// the same ledger sent again and by two senders at once, and a document that changed after it
// was sent (kept aside and reported, never overwritten).
#include <cstdio>
#include <future>

#include "store/StoreFixture.h"

namespace {

using namespace store_test;

std::string metric(const std::string& metrics, const std::string& name) {
    const std::string key = name + "{register=\"default\"} ";
    const size_t at = metrics.find(key);
    if (at == std::string::npos) return "";
    return metrics.substr(at + key.size(), metrics.find('\n', at) - at - key.size());
}

TEST_F(Till, TheDatabaseAwayInTheMiddleOfSendingLosesAndDoublesNothing) {
    start();
    constexpr int kReceipts = 12;
    for (int i = 0; i < kReceipts; ++i) {
        // Stopped while the sender sends what was just printed, started again four sales later.
        if (i == 4) cluster().stop();
        if (i == 8) cluster().start();
        const Reply r = post("/receipts", saleOf("s" + std::to_string(i)));
        ASSERT_EQ(r.status, 200) << "sales never wait for the store: " << r.body;
        if (i == 7) {
            EXPECT_GT(backlog(), 0) << "the database is away: the documents wait in the outbox";
            EXPECT_EQ(metric(service_->get("/metrics").text, "norvex_store_connected"), "0");
        }
    }
    ASSERT_TRUE(arrived(kReceipts));
    EXPECT_EQ(saleReceipts(), kReceipts);
    EXPECT_EQ(db().count("norvex.documents"), kReceipts);
    EXPECT_EQ(db().count("norvex.lines"), kReceipts);
    EXPECT_EQ(db().count("norvex.payments"), kReceipts);
    EXPECT_EQ(db().count("norvex.documents_aside"), 0);
    const Ran check = db().check({}, password_);
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    const std::string metrics = service_->get("/metrics").text;
    EXPECT_EQ(metric(metrics, "norvex_store_backlog"), "0");
    EXPECT_EQ(metric(metrics, "norvex_store_connected"), "1");
    EXPECT_NE(metric(metrics, "norvex_store_last_sent_timestamp_seconds"), "0");
    EXPECT_EQ(metric(metrics, "norvex_store_oldest_unsent_timestamp_seconds"), "") << "none while nothing waits";
}

// The database hangs (a lock the sender's statement waits on): a sale goes on while it waits.
TEST_F(Till, ADatabaseThatHangsHoldsUpNoSale) {
    start();
    ASSERT_EQ(post("/receipts", saleOf("first")).status, 200);
    ASSERT_TRUE(arrived(1));
    pg_test::Connection holder(db().url());
    holder("BEGIN");
    holder("LOCK TABLE norvex.document_keys IN ACCESS EXCLUSIVE MODE");
    ASSERT_EQ(post("/receipts", saleOf("second")).status, 200);
    // The sender waits on the lock with the second; a third sale is answered meanwhile, long
    // before the sender's statement would give up (a bound, not a measure).
    auto third = std::async(std::launch::async, [this] { return service_->post("/receipts", saleOf("third")); });
    ASSERT_EQ(third.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(third.get().status, 200);
    EXPECT_EQ(db().count("norvex.documents"), 1) << "still waiting on the lock";
    holder("ROLLBACK");
    ASSERT_TRUE(arrived(3));
    EXPECT_EQ(db().count("norvex.documents"), 3);
}

// The outcome and its document are written together or not at all: with the outbox failing, a
// receipt's printed outcome is not recorded either; once it writes again, the same id is
// settled as printed and its document goes out, once.
TEST_F(Till, APrintedOutcomeIsNeverRecordedWithoutItsDocument) {
    start();
    onLedger(ledger(), "CREATE TRIGGER FULL BEFORE INSERT ON OUTBOX BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    const Reply failed = service_->post("/receipts", saleOf("a"));
    EXPECT_EQ(failed.status, 500) << failed.body;
    EXPECT_EQ(saleReceipts(), 1) << "printed, though the service could not record it";
    EXPECT_NE(service_->get("/receipts/a").body["state"], "printed") << "not recorded as printed without its document";
    onLedger(ledger(), "DROP TRIGGER FULL");
    const Reply again = post("/receipts", saleOf("a"));
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.body["settled"], true);
    EXPECT_EQ(saleReceipts(), 1) << "and never printed twice";
    ASSERT_TRUE(arrived(1));
    EXPECT_EQ(db()("SELECT request_id || ' ' || total FROM norvex.documents"), "a 91.00");
}

TEST_F(Till, AWorkerKilledBetweenTheCommitAndTheMarkSendsItsBatchOnceMore) {
    const std::string once = dataDir_ + "/exit-after-commit";
    std::ofstream(once) << "once\n";
    setenv(Orn::Tools::Serve::Sender::kExitAfterCommit, once.c_str(), 1);
    start();
    unsetenv(Orn::Tools::Serve::Sender::kExitAfterCommit);
    constexpr int kReceipts = 4;
    for (int i = 0; i < kReceipts; ++i) ASSERT_EQ(post("/receipts", saleOf("s" + std::to_string(i))).status, 200);
    ASSERT_TRUE(eventually([&] { return !std::filesystem::exists(once); })) << "the worker died after a commit";
    ASSERT_TRUE(eventually([&] { return service_->described("default")["worker"].value("restarts", 0) >= 1; }));
    ASSERT_TRUE(arrived(kReceipts));
    EXPECT_EQ(saleReceipts(), kReceipts);
    EXPECT_EQ(db().count("norvex.documents"), kReceipts);
    EXPECT_EQ(db().count("norvex.document_keys"), kReceipts);
    EXPECT_EQ(db().count("norvex.lines"), kReceipts);
    EXPECT_EQ(db().count("norvex.documents_aside"), 0);
}

TEST_F(Till, TheSameLedgerSentAgainOrByTwoSendersAtOnceStoresEachDocumentOnce) {
    start();
    constexpr int kReceipts = 5;
    for (int i = 0; i < kReceipts; ++i) ASSERT_EQ(post("/receipts", saleOf("s" + std::to_string(i))).status, 200);
    ASSERT_EQ(post("/cash-in", json{{"id", "in"}, {"amount", "10"}}).status, 200);
    ASSERT_TRUE(arrived(kReceipts + 1));
    service_.reset();
    const std::string stored = db()("SELECT string_agg(document_number || ':' || total, ',' ORDER BY document_number) "
                                    "FROM norvex.documents");
    const struct {
        const char* name;
        int senders;
    } cases[] = {{"the ledger sent again (a backup restored)", 1}, {"two services on one register's ledger", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        onLedger(ledger(), "UPDATE OUTBOX SET SENT = NULL");
        const auto last = sendAll(std::vector<std::string>(c.senders, ledger()), settings());
        ASSERT_TRUE(last);
        for (const json& e : *last) EXPECT_EQ(e["aside"], 0) << e;
        EXPECT_EQ(db().count("norvex.documents"), kReceipts + 1);
        EXPECT_EQ(db().count("norvex.lines"), kReceipts);
        EXPECT_EQ(db().count("norvex.documents_aside"), 0);
        EXPECT_EQ(db()("SELECT string_agg(document_number || ':' || total, ',' ORDER BY document_number) "
                       "FROM norvex.documents"),
                  stored);
    }
}

TEST_F(Till, ADocumentChangedAfterItWasSentIsKeptAsideAndReported) {
    start();
    for (const char* id : {"a", "b", "c"}) ASSERT_EQ(post("/receipts", saleOf(id)).status, 200);
    ASSERT_TRUE(arrived(3));
    service_.reset();
    // The ledger's copy of b changed and sent again: the database keeps the first and sets the
    // other aside.
    onLedger(ledger(), "UPDATE OUTBOX SET BODY = json_set(BODY, '$.total', '19.00'), SENT = NULL WHERE ID = 'b'");
    start();
    ASSERT_TRUE(eventually([&] { return db().count("norvex.documents_aside") == 1 && backlog() == 0; }))
       ;
    EXPECT_EQ(metric(service_->get("/metrics").text, "norvex_store_documents_aside_total"), "1");
    EXPECT_EQ(db()("SELECT total FROM norvex.documents WHERE request_id = 'b'"), "91.00") << "never overwritten";
    EXPECT_EQ(db()("SELECT reason || ' ' || (body->>'total') FROM norvex.documents_aside"),
              "differs from the document stored under its key 19.00");
    const Ran check = db().check({"--json"}, password_);
    EXPECT_EQ(check.code, 1) << check.out << check.err;
    const json findings = json::parse(check.out, nullptr, false);
    ASSERT_EQ(findings["aside"].size(), 1u) << check.out;
    EXPECT_EQ(findings["aside"][0]["documentNumber"], std::stol(db()("SELECT document_number FROM norvex.documents "
                                                                     "WHERE request_id = 'b'")));
    EXPECT_EQ(findings["findings"], 1);
    // Sent once more, it is the same version already set aside: kept once.
    service_.reset();
    onLedger(ledger(), "UPDATE OUTBOX SET SENT = NULL WHERE ID = 'b'");
    ASSERT_TRUE(sendAll({ledger()}, settings()));
    EXPECT_EQ(db().count("norvex.documents_aside"), 1);
}

} // namespace
