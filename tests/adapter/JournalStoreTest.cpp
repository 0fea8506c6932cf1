// The journal store on a real SQLite file: schema and version row, replacing a document,
// selections across shifts, the one-year trim, and a file that cannot be opened.
#include <unistd.h>

#include <algorithm>

#include "core/StringUtils.h"
#include "JournalFixture.h"

namespace adapter_test {
namespace {

using namespace Orn::Fptr::Norvex;

std::string scalar(const char* path, const std::string& query) {
    sqlite3* db = nullptr;
    std::string out = "<none>";
    if (sqlite3_open(path, &db) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, query.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            out = t ? reinterpret_cast<const char*>(t) : "NULL";
        }
        sqlite3_finalize(st);
    }
    // sqlite3_open can hand back a handle even when it fails, so the close runs on every path.
    sqlite3_close(db);
    return out;
}

using JournalStoreTest = JournalTest;

// Counting both names in sqlite_master gives "2" only when EJ and INFO both exist.
TEST_F(JournalStoreTest, OpenCreatesBothTablesAndTheVersionRow) {
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(scalar(kPath, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN ('EJ','INFO')"), "2");
    EXPECT_EQ(scalar(kPath, "SELECT VALUE FROM INFO WHERE NAME='VERSION'"), "1");
}

// A stored "7" is kept, while "abc" and "0" are both rewritten to "1". Each case starts from a
// file that holds only the hand-made INFO table.
TEST_F(JournalStoreTest, VersionRowIsRepairedOnlyWhenItIsNotANumberOrZero) {
    struct Case {
        const char* stored;
        const char* after;
    };
    for (const Case& c : {Case{"7", "7"}, Case{"abc", "1"}, Case{"0", "1"}}) {
        // Removing the file keeps a repaired value from one case from reaching the next.
        std::remove(kPath);
        sql("CREATE TABLE INFO(NAME TEXT,VALUE TEXT,PRIMARY KEY(NAME));"
            "INSERT INTO INFO VALUES('VERSION','" + std::string(c.stored) + "');");
        JournalConnection db = openJournalConnection();
        EXPECT_EQ(initJournal(db.get()), 0);
        // The store's connection is closed before the check, so the separate read sees the file as
        // initJournal left it.
        db.reset();
        EXPECT_EQ(scalar(kPath, "SELECT VALUE FROM INFO WHERE NAME='VERSION'"), c.after) << c.stored;
    }
}

// The second store of (5, 12) replaces the first row. Its empty timestamp becomes NULL. The same
// number in shift 13 is a row of its own. A stored "2024-02-29 10:05" reads back with seconds
// added, as "2024-02-29 10:05:00".
TEST_F(JournalStoreTest, StoringTheSameNumberAndShiftAgainReplacesTheRow) {
    store(5, 12, "first\n", "2024-02-29 10:05");
    store(5, 12, "second\n", "");
    store(5, 13, "other shift\n", "2024-02-29 10:05");
    EXPECT_EQ(rows(), (std::vector<JournalRow>{{5, 12, "second\n", "NULL"},
                                               {5, 13, "other shift\n", "2024-02-29 10:05:00"}}));
}

// selectByNumber(5, -1) takes number 5 from every shift. The range 3..7 includes both ends and
// spans shifts, which gives a5, a7, b3 and b5 but not a8. selectByShift(1) takes a5, a7 and a8.
TEST_F(JournalStoreTest, SelectionsTakeEveryShift) {
    store(5, 1, "a5\n");
    store(5, 2, "b5\n");
    store(3, 2, "b3\n");
    store(7, 1, "a7\n");
    store(8, 1, "a8\n");
    JournalConnection db = openJournalConnection();

    // Row order is SQLite's; compare as sorted lines.
    auto sortedLines = [](const std::wstring& text) {
        std::vector<std::wstring> lines;
        Orn::Utils::String::split(text, L"\n", false, lines);
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    EXPECT_EQ(sortedLines(selectByNumber(db.get(), 5, -1)), (std::vector<std::wstring>{L"a5", L"b5"}));
    EXPECT_EQ(sortedLines(selectByNumber(db.get(), 3, 7)), (std::vector<std::wstring>{L"a5", L"a7", L"b3", L"b5"}));
    EXPECT_EQ(sortedLines(selectByShift(db.get(), 1)), (std::vector<std::wstring>{L"a5", L"a7", L"a8"}));
    // A shift with no rows gives exactly the empty text, so no sorting is needed.
    EXPECT_EQ(selectByShift(db.get(), 9), L"");
}

// A selection that fails after some rows gives no copy at all, never the part read before.
TEST_F(JournalStoreTest, SelectionThatFailsMidwayGivesTheEmptyText) {
    ASSERT_EQ(open(), 0);
    sql("DROP TABLE EJ; CREATE VIEW EJ(NUMBER, SHIFT, DATA, TS) AS SELECT 1, 4, 'first', NULL "
        "UNION ALL SELECT 2, 4, abs(-9223372036854775808), NULL;");
    // The view's second row evaluates abs() of the smallest 64-bit integer, which SQLite reports
    // as an integer overflow when that row is stepped. The shift-4 selection therefore fails after
    // "first" has been read. The number-1 selection filters that row out and still returns
    // "first".
    JournalConnection db = openJournalConnection();
    EXPECT_EQ(selectByShift(db.get(), 4), L"");
    EXPECT_EQ(selectByNumber(db.get(), 1, -1), L"first");
}

// The row moved back 13 months is deleted, and the one moved back 11 months is kept. The undated
// row, whose TS is NULL when stored with an empty timestamp, also survives.
TEST_F(JournalStoreTest, TrimDeletesOnlyDocumentsOlderThanAYear) {
    store(1, 1, "undated\n");
    store(2, 1, "old\n");
    store(3, 1, "recent\n");
    // The timestamps are set through SQL, a month either side of one year, so the result does not
    // depend on where the exact cutoff falls.
    sql("UPDATE EJ SET TS = DATETIME('now', 'localtime', '-13 months') WHERE NUMBER = 2;"
        "UPDATE EJ SET TS = DATETIME('now', 'localtime', '-11 months') WHERE NUMBER = 3;");
    JournalConnection db = openJournalConnection();
    EXPECT_EQ(purgeJournal(db.get()), 0);
    db.reset();
    const std::vector<JournalRow> left = rows();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].data, "undated\n");
    EXPECT_EQ(left[1].data, "recent\n");
}

// Neither a timestamp holding SQL text nor one of 200 digits is a readable date. Both are stored
// as NULL, and the EJ table is still there afterwards.
TEST_F(JournalStoreTest, TimestampIsAValueNeverPartOfTheStatement) {
    store(1, 1, "doc\n", "x'); DROP TABLE EJ; --");
    store(2, 1, std::string(200, 'y') + "\n", std::string(200, '9'));
    const std::vector<JournalRow> stored = rows();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].ts, "NULL");
    EXPECT_EQ(stored[1].ts, "NULL");
}

// The directory does not exist. Opening still answers 0, initJournal and purgeJournal answer 0, an
// insert answers -1 and selections give the empty text.
TEST_F(JournalStoreTest, FileThatCannotBeOpenedLeavesEveryOperationHarmless) {
    setJournalPathForTests(L"/nonexistent-norvex-dir/sub/norvex_tavro.db");
    EXPECT_EQ(open(), 0);
    JournalConnection db = openJournalConnection();
    EXPECT_EQ(initJournal(db.get()), 0);
    EXPECT_EQ(insertJournalEntry(db.get(), 1, 1, "2024-01-01 10:00", "doc\n"), -1);
    EXPECT_EQ(selectByNumber(db.get(), 1, -1), L"");
    EXPECT_EQ(selectByShift(db.get(), 1), L"");
    EXPECT_EQ(purgeJournal(db.get()), 0);

    // No connection at all is handled the same way.
    EXPECT_EQ(initJournal(nullptr), 0);
    EXPECT_EQ(insertJournalEntry(nullptr, 1, 1, "", "doc\n"), -1);
    EXPECT_EQ(selectByShift(nullptr, 1), L"");
    // closeJournal must accept a null connection without failing.
    closeJournal(nullptr);
}

// Clearing the test override makes journalPath compute the path. An unset or empty NORVEX_DATA_DIR
// gives the executable's directory. A set directory is joined with exactly one slash whether or
// not it ends in one.
TEST_F(JournalStoreTest, JournalFileSitsBesideTheHostProgramUnlessADataDirectoryIsChosen) {
    setJournalPathForTests(std::wstring());
    unsetenv("NORVEX_DATA_DIR");
    EXPECT_EQ(journalPath(), Platform::executableDirectory() + L"norvex_tavro.db");
    EXPECT_EQ(journalPath().find(L'\\'), std::wstring::npos);
    setenv("NORVEX_DATA_DIR", "", 1);
    EXPECT_EQ(journalPath(), Platform::executableDirectory() + L"norvex_tavro.db");
    setenv("NORVEX_DATA_DIR", "/var/lib/pos", 1);
    EXPECT_EQ(journalPath(), L"/var/lib/pos/norvex_tavro.db");
    setenv("NORVEX_DATA_DIR", "/var/lib/pos/", 1);
    EXPECT_EQ(journalPath(), L"/var/lib/pos/norvex_tavro.db");
    // The variable is unset again so later tests see the default location.
    unsetenv("NORVEX_DATA_DIR");
}

// How SQLite runs a statement, as one text.
std::string plan(const char* path, const std::string& statement) {
    // Joins the detail column (index 3) of every EXPLAIN QUERY PLAN row. A substring search then
    // covers all plan steps. The result is empty when the file cannot be opened or the statement
    // does not prepare.
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open(path, &db) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + statement).c_str(), -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW) out += reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// The file has the current tables and version 1 but no secondary indexes. Before open() the shift
// query uses no index. Afterwards it does, and the row and version are unchanged.
TEST_F(JournalStoreTest, FileOfAnEarlierVersionGainsTheIndexesAndKeepsItsRows) {
    sql("CREATE TABLE EJ(NUMBER INTEGER,SHIFT INTEGER,DATA TEXT,TS DATETIME,PRIMARY KEY(NUMBER, SHIFT));"
        "CREATE TABLE INFO(NAME TEXT,VALUE TEXT,PRIMARY KEY(NAME));"
        "INSERT INTO INFO VALUES('VERSION','1');"
        "INSERT INTO EJ VALUES(5, 12, 'kept\n', DATETIME('2026-12-09 14:05'));");
    const char* const byShift = "SELECT DATA FROM EJ WHERE SHIFT = 12";
    const char* const trim = "DELETE FROM EJ WHERE TS < DATETIME('now', '-1 years', 'localtime')";
    EXPECT_EQ(plan(kPath, byShift).find("INDEX"), std::string::npos) << plan(kPath, byShift);

    ASSERT_EQ(open(), 0);
    // "sql IS NOT NULL" leaves out the index SQLite makes for the primary key, so only created
    // indexes are listed, in name order.
    EXPECT_EQ(scalar(kPath, "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type='index' "
                            "AND sql IS NOT NULL ORDER BY name)"),
              "EJ_SHIFT,EJ_TS");
    EXPECT_NE(plan(kPath, byShift).find("USING INDEX EJ_SHIFT"), std::string::npos) << plan(kPath, byShift);
    EXPECT_NE(plan(kPath, trim).find("USING INDEX EJ_TS"), std::string::npos) << plan(kPath, trim);
    EXPECT_EQ(rows(), (std::vector<JournalRow>{{5, 12, "kept\n", "2026-12-09 14:05:00"}}));
    EXPECT_EQ(scalar(kPath, "SELECT VALUE FROM INFO WHERE NAME='VERSION'"), "1");
    // The file stays one plain database: no journal file is left beside it.
    EXPECT_NE(access((std::string(kPath) + "-journal").c_str(), F_OK), 0);
    EXPECT_NE(access((std::string(kPath) + "-wal").c_str(), F_OK), 0);
}

// Fifty documents go into shift 7. The trigger then refuses number 3 with RAISE(FAIL), so the
// shift-8 update skips only that document and reports 49. That gives 99 rows in all.
TEST_F(JournalStoreTest, UpdateSkipsADocumentThatFailsAloneButKeepsNothingWhenTheJournalFails) {
    std::vector<JournalEntry> entries;
    for (int n = 1; n <= 50; ++n) entries.push_back(JournalEntry{n, 7, "2026-12-09 14:05", "doc\n"});
    JournalConnection db = openJournalConnection();
    initJournal(db.get());
    EXPECT_EQ(insertJournalEntries(db.get(), entries), 50);
    EXPECT_EQ(rows().size(), 50u);
    // The trigger is created through another connection while db stays open, and the store's
    // connection picks up the schema change.
    sql("CREATE TRIGGER refuse BEFORE INSERT ON EJ WHEN NEW.NUMBER = 3 BEGIN SELECT RAISE(FAIL, 'no'); END;");
    for (JournalEntry& e : entries) e.shift = 8;
    EXPECT_EQ(insertJournalEntries(db.get(), entries), 49);
    EXPECT_EQ(rows().size(), 99u);

    // A journal that refuses every write keeps none of the update and is left usable.
    for (JournalEntry& e : entries) e.shift = 9;
    // query_only is set on the store's own connection, so every insert of the update fails rather
    // than one document.
    ASSERT_EQ(sqlite3_exec(db.get(), "PRAGMA query_only = ON", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(insertJournalEntries(db.get(), entries), -1);
    ASSERT_EQ(sqlite3_exec(db.get(), "PRAGMA query_only = OFF", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(rows().size(), 99u);
    // After query_only is lifted, the same connection stores the update, with number 3 still
    // refused.
    EXPECT_EQ(insertJournalEntries(db.get(), entries), 49);
    EXPECT_EQ(insertJournalEntries(nullptr, entries), -1);
}

// A document that fails at run time with more than its own fault ends the update: whatever
// the transaction held is gone, and the connection starts the next update afresh.
TEST_F(JournalStoreTest, UpdateThatFailsMidwayKeepsNothingAndTheNextUpdateStoresEverything) {
    // Both failures make the whole update answer -1 and leave no rows. One is a plain overflow
    // error. The other is a RAISE(ROLLBACK) that ends the transaction itself.
    struct Case {
        const char* name;
        const char* failure;   // run by a trigger when the third document is stored
    };
    const Case cases[] = {
        {"a plain error: integer overflow", "SELECT abs(-9223372036854775808);"},
        {"a refusal that takes the transaction with it", "SELECT RAISE(ROLLBACK, 'refused');"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(kPath);
        JournalConnection db = openJournalConnection();
        initJournal(db.get());
        sql(std::string("CREATE TRIGGER third BEFORE INSERT ON EJ WHEN NEW.DATA = 'third' BEGIN ") + c.failure +
            " END;");
        std::vector<JournalEntry> entries;
        for (int n = 1; n <= 5; ++n)
            entries.push_back(JournalEntry{n, 4, "2026-12-09 14:05", n == 3 ? "third" : "doc\n"});
        EXPECT_EQ(insertJournalEntries(db.get(), entries), -1);
        EXPECT_TRUE(rows().empty());

        // Once the third text no longer matches the trigger, the same connection stores all five.
        // This shows that the failed update left no open or broken transaction behind.
        entries[2].data = "doc\n";
        EXPECT_EQ(insertJournalEntries(db.get(), entries), 5);
        EXPECT_EQ(rows().size(), 5u);
    }
}

} // namespace
} // namespace adapter_test
