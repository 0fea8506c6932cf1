// norvex store migrate: the schema's numbered migrations, each applied once; the months'
// partitions made ahead; a till's role that may add documents and nothing else, the office's that
// may read and nothing else. And what the store's commands and norvex serve --store refuse.
#include "store/Shifts.h"
#include "store/StoreFixture.h"

namespace {

using namespace store_test;

// Substring test used on the commands' output and error text.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Migrate, AppliesEachVersionOnceAndMakesTheMonthsAhead) {
    // The database is expected to be migrated already, so a second migrate changes nothing, exits
    // 0 and says so.
    const Database db(databaseName());
    const Ran again = norvex({"store", "migrate", db.url()});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.out, "the schema is at version 1 already\n");
    // A single version row shows version 1 was applied once and not again by the second run.
    EXPECT_EQ(db("SELECT string_agg(version || ' ' || name, ',') FROM norvex.schema_versions"), "1 documents");
    // This month and the next three, of each partitioned table.
    EXPECT_EQ(db.count("pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid JOIN pg_namespace n ON n.oid = "
                       "c.relnamespace WHERE n.nspname = 'norvex' AND c.relkind = 'r'"),
              4 * 5);
    // Checks the partition three months ahead by name; to_char quotes "y" and "m" as literals, so
    // January 2099 would give documents_y2099m01.
    EXPECT_EQ(db("SELECT count(*) FROM pg_class WHERE relname = 'documents_' || to_char(current_date + interval "
                 "'3 months', '\"y\"YYYY\"m\"MM')"),
              "1");

    // A database a newer norvex migrated is left as it is.
    db("INSERT INTO norvex.schema_versions (version, name) VALUES (999, 'later')");
    // With version 999 recorded the schema is ahead of this build's 1: migrate exits 2 and reports
    // it as newer.
    const Ran newer = norvex({"store", "migrate", db.url()});
    EXPECT_EQ(newer.code, 2);
    EXPECT_TRUE(has(newer.err, "newer than this norvex's 1")) << newer.err;
}

// What each role may do, connected as it is (with its password).
TEST(Migrate, TheTillMayOnlyAddDocumentsAndTheOfficeOnlyRead) {
    const Database db(databaseName());
    // One cash-in document with seq 1, printed now so its month's partition exists, in the array
    // form put_documents takes.
    const std::string doc = json::array({{{"seq", 1},
                                          {"document", {{"kind", "cash-in"}, {"serialNumber", "00000000001"},
                                                        {"shift", 1}, {"documentNumber", 1},
                                                        {"printedAt", Orn::Tools::Serve::isoTime(std::time(nullptr))},
                                                        {"shop", "s"}, {"till", "t"}, {"register", "r"},
                                                        {"amount", "5.00"}}}}})
                                .dump();
    const struct {
        const char* role;
        std::string sql;
        bool allowed;
    } cases[] = {
        {pg_test::kTill, "SELECT * FROM norvex.put_documents('" + doc + "')", true},
        {pg_test::kTill, "SELECT norvex.till_contact('s', 't', 'r', NULL, 0, NULL, NULL, 'v')", true},
        {pg_test::kTill, "SELECT max(version) FROM norvex.schema_versions", true},
        {pg_test::kTill, "SELECT count(*) FROM norvex.documents", false},
        {pg_test::kTill, "UPDATE norvex.documents SET total = 0", false},
        {pg_test::kTill, "DELETE FROM norvex.document_keys", false},
        {pg_test::kTill, "INSERT INTO norvex.documents_aside (reason, body, digest) VALUES ('x', '{}', '')", false},
        {pg_test::kTill, "SELECT norvex.ensure_month(current_date)", false},
        {pg_test::kTill, "SELECT norvex.grant_read('till')", false},
        {pg_test::kReader, "SELECT count(*) FROM norvex.documents JOIN norvex.lines USING (serial_number)", true},
        {pg_test::kReader, "SELECT * FROM norvex.daily_sales", true},
        {pg_test::kReader, "SELECT * FROM norvex.check_gaps('-infinity')", true},
        {pg_test::kReader, "DELETE FROM norvex.documents", false},
        {pg_test::kReader, "SELECT * FROM norvex.put_documents('" + doc + "')", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.role) + ": " + c.sql);
        // Both roles connect with kTillPassword; each case runs on a connection of its own.
        const pg_test::Connection as(db.url(c.role) + " password=" + pg_test::kTillPassword);
        bool ran = true;
        // A statement counts as run unless it throws runtime_error, whose text must then say
        // permission denied.
        try {
            as(c.sql);
        } catch (const std::runtime_error& e) {
            ran = false;
            EXPECT_TRUE(has(e.what(), "permission denied")) << e.what();
        }
        EXPECT_EQ(ran, c.allowed);
    }
    // Only the till's put_documents added a row; the reader's call and the till's UPDATE and
    // DELETE were refused, so exactly one document remains.
    EXPECT_EQ(db.count("norvex.documents"), 1);
}

// A document of a month not made yet (a till whose clock runs years ahead): the sender makes
// the month's partitions and stores it.
TEST(Migrate, AMonthNotMadeYetIsMadeWhenItsFirstDocumentArrives) {
    const Database db(databaseName());
    const std::string dir = newDataDir(), ledger = dir + "/norvex_serve.db";
    writeShift(ledger, "00000000009", 2);
    // No WHERE clause: every outbox row is moved to January 2099, a month the migration did not
    // make.
    onLedger(ledger, "UPDATE OUTBOX SET BODY = json_set(BODY, '$.printedAt', '2099-01-15T10:00:00+03:00')");
    Orn::Tools::Serve::StoreSettings s;
    // The sender connects as the till role, which the previous test shows may not call
    // ensure_month itself.
    s.target.url = db.url(pg_test::kTill);
    s.target.passwordFile = passwordFile(dir);
    s.shop = "s";
    s.till = "t";
    ASSERT_TRUE(sendAll({ledger}, s));
    // All the ledger's documents, lines and the report land in the new 2099 partitions.
    EXPECT_EQ(db.count("norvex.documents_y2099m01"), 3);
    EXPECT_EQ(db.count("norvex.lines_y2099m01"), 2);
    EXPECT_EQ(db.count("norvex.reports_y2099m01"), 1);
    std::error_code ec;
    // Errors while removing the data directory are ignored through ec.
    std::filesystem::remove_all(dir, ec);
}

TEST(StoreCommand, RefusesWhatItCannotUse) {
    const Database db(databaseName());
    const std::string dir = newDataDir();
    // passwordFile makes the private file; open holds the same password but is made readable by
    // all with 0644.
    const std::string privateFile = passwordFile(dir), open = dir + "/open.password";
    std::ofstream(open) << pg_test::kTillPassword << "\n";
    chmod(open.c_str(), 0644);
    // A URL carrying the password, which both the store commands and serve must refuse without
    // showing it.
    const std::string withPassword = "postgresql://till:" + std::string(pg_test::kTillPassword) + "@localhost/x";
    const struct {
        const char* name;
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {"a URL with a password", {"store", "check", withPassword}, 2, "holds a password"},
        {"a password file others may read", {"store", "check", db.url(), "--password-file", open}, 2, "may be read by others"},
        {"no password file", {"store", "check", db.url(), "--password-file", dir + "/none"}, 2, "does not exist"},
        {"a database that does not answer", {"store", "check", "host=" + dir + " dbname=none"}, 2, "cannot be reached"},
        {"no such command", {"store", "drop", db.url()}, 2, "no command drop"},
        {"a date that is none", {"store", "check", db.url(), "--since", "13.12.2026"}, 2, "YYYY-MM-DD"},
        {"grants with check", {"store", "check", db.url(), "--grant-till", "till"}, 2, "go with migrate"},
        {"no URL", {"store", "check"}, 2, "needs a command and the database's URL"},
        {"serve with a URL with a password", {"--device", "/dev/null", "serve", "--store", withPassword, "--shop", "s"}, 2,
         "holds a password"},
        {"serve with a password file others may read",
         {"--device", "/dev/null", "serve", "--store", db.url(), "--store-password-file", open, "--shop", "s"}, 2,
         "may be read by others"},
        {"serve with --store and no shop", {"--device", "/dev/null", "serve", "--store", db.url()}, 2, "needs --shop"},
        {"serve with a shop and no store", {"--device", "/dev/null", "serve", "--shop", "s"}, 2, "go with --store URL"},
        {"check with a password file, as it should", {"store", "check", db.url(pg_test::kTill), "--password-file", privateFile},
         2, "permission denied"},
    };
    // Every case must exit with its code and message, and neither stdout nor stderr may contain
    // the password.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Ran r = norvex(c.args);
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_TRUE(has(r.err, c.says)) << r.err;
        EXPECT_FALSE(has(r.err + r.out, pg_test::kTillPassword)) << "a password never shows";
    }
    // A user who is not root reads the password file that is its own.
    if (getuid() == 0) {
        ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(privateFile.c_str(), 65534, 65534), 0);
    }
    // The reader role with the private file: check exits 0 with no findings, while the last case
    // above, the till role with the same file, was denied.
    const Ran asUser = toolrun::norvex({"store", "check", db.url(pg_test::kReader), "--password-file", privateFile}, true);
    EXPECT_EQ(asUser.code, 0) << asUser.out << asUser.err;
    EXPECT_EQ(asUser.out, "no findings\n");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace
