// Twenty tills sending to one server at once: each a ledger whose outbox holds a shift of
// documents written as a worker writes them, each with its own sender. Every document arrives
// once, every till has its row, and each shift adds up to its Z report.
#include "store/StoreFixture.h"
#include "store/Shifts.h"

namespace {

using namespace store_test;

constexpr int kTills = 20;
constexpr int kReceipts = 29;   // and the Z report: 30 documents a till

TEST(Tills, TwentySendingAtOnceStoreEachDocumentOnce) {
    const Database db(databaseName());
    const std::string dir = newDataDir();
    std::vector<std::pair<std::string, Orn::Tools::Serve::StoreSettings>> tills;
    for (int t = 0; t < kTills; ++t) {
        const std::string n = std::to_string(t + 1);
        const std::string ledger = dir + "/till" + n + ".db";
        writeShift(ledger, "T" + n, kReceipts);
        Orn::Tools::Serve::StoreSettings s;
        s.target.url = db.url(pg_test::kTill);
        s.target.passwordFile = passwordFile(dir);
        s.shop = "Сеть";
        s.till = "till-" + n;
        tills.emplace_back(ledger, s);
    }
    const auto last = sendAll(tills);
    ASSERT_TRUE(last);
    for (const json& e : *last) EXPECT_EQ(e["aside"], 0) << e;
    EXPECT_EQ(db.count("norvex.documents"), kTills * (kReceipts + 1));
    EXPECT_EQ(db.count("norvex.document_keys"), kTills * (kReceipts + 1));
    EXPECT_EQ(db.count("norvex.lines"), kTills * kReceipts);
    EXPECT_EQ(db.count("norvex.documents_aside"), 0);
    EXPECT_EQ(db("SELECT count(*) FROM norvex.tills WHERE backlog = 0 AND oldest_unsent IS NULL AND last_sent IS NOT NULL AND serial_number LIKE 'T%'"),
              std::to_string(kTills));
    const Ran check = db.check({}, passwordFile(dir));
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace
