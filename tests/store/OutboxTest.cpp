// The outbox's bound is days on the disk, never a document: an unsent document stays however old
// it is; a sent one goes after kKeepSentDays, but the newest sent (it tells when the last was
// sent); a draft whose request never came to an outcome goes after kKeepDraftDays.
#include "store/Shifts.h"
#include "store/StoreFixture.h"

namespace {

using namespace store_test;
namespace serve = Orn::Tools::Serve;

constexpr long long kDay = 24 * 3600;

TEST(Outbox, KeepsEveryUnsentDocumentAndPrunesTheSentByAge) {
    const std::string dir = newDataDir(), path = dir + "/norvex_serve.db";
    writeShift(path, "00000000007", 4);   // five documents, seq 1 to 5
    {
        serve::Ledger ledger(path);
        ledger.within([](sqlite3* db) { serve::OutboxRows::draft(db, "never-came", json{{"kind", "receipt"}}); });
    }
    const std::time_t now = std::time(nullptr);
    onLedger(path, "UPDATE OUTBOX SET PRINTED = " + std::to_string(now - 400 * kDay) + " WHERE SEQ = 5");
    onLedger(path, "UPDATE OUTBOX_DRAFTS SET CREATED = " + std::to_string(now - 31 * kDay));
    serve::Outbox box(path);
    box.sent({1, 2}, now - (serve::OutboxRows::kKeepSentDays + 1) * kDay);
    box.sent({3}, now - (serve::OutboxRows::kKeepSentDays + 2) * kDay);
    box.prune(now);

    std::vector<long long> left;
    for (const auto& d : box.unsent(100)) left.push_back(d.seq);
    EXPECT_EQ(left, (std::vector<long long>{4, 5})) << "unsent, however old";
    const serve::Outbox::Backlog b = box.backlog();
    EXPECT_EQ(b.count, 2);
    EXPECT_EQ(b.oldest, now - 400 * kDay);
    EXPECT_EQ(b.lastSent, now - (serve::OutboxRows::kKeepSentDays + 1) * kDay) << "the newest sent stays";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    auto count = [db](const char* sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        sqlite3_step(st);
        const int n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return n;
    };
    EXPECT_EQ(count("SELECT COUNT(*) FROM OUTBOX"), 3) << "seq 2 (newest sent), 4 and 5";
    EXPECT_EQ(count("SELECT COUNT(*) FROM OUTBOX WHERE SEQ = 2"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OUTBOX_DRAFTS"), 0);
    sqlite3_close(db);
    // A sent document younger than the bound stays.
    box.sent({4}, now);
    box.prune(now);
    EXPECT_EQ(box.backlog().count, 1);
    EXPECT_EQ(box.backlog().lastSent, now);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace
