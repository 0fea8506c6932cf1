#pragma once
// The adapter over the scripted driver with its journal in a scratch file of the test's own.
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AdapterFixture.h"
#include "adapter/JournalStore.h"
#include "core/Platform.h"
#include "support/JournalRows.h"

namespace adapter_test {

using Orn::Test::JournalRow;

class JournalTest : public AdapterTest {
protected:
    static constexpr const char* kPath = "journal_test.db";

    void SetUp() override {
        std::remove(kPath);
        Orn::Fptr::Norvex::setJournalPathForTests(Platform::fromUtf8(kPath));
        AdapterTest::SetUp();
    }
    void TearDown() override {
        AdapterTest::TearDown();
        Orn::Fptr::Norvex::setJournalPathForTests(std::wstring());
        std::remove(kPath);
    }

    // Runs SQL on the journal file directly.
    static void sql(const std::string& statement) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(kPath, &db), SQLITE_OK);
        char* message = nullptr;
        const int rc = sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &message);
        EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
    }

    // Every EJ row, by shift and number.
    static std::vector<JournalRow> rows() { return Orn::Test::readJournalRows(kPath); }

    // Stores one document through the store's own functions.
    static void store(int number, int shift, const std::string& data, const std::string& ts = "") {
        Orn::Fptr::Norvex::JournalConnection db = Orn::Fptr::Norvex::openJournalConnection();
        Orn::Fptr::Norvex::initJournal(db.get());
        ASSERT_EQ(Orn::Fptr::Norvex::insertJournalEntry(db.get(), number, shift, ts, data), 0);
    }

    static std::string utf8(const std::wstring& w) { return Platform::toUtf8(w); }
};

} // namespace adapter_test
