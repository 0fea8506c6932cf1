// The journal survives its host being killed in the middle of an update: a child process
// stores a shift of thousands of documents again and again and is killed with SIGKILL at
// random moments (seeded); after every kill the file is sound, the earlier shifts are intact,
// the shift being written is there whole or not at all, and the next update stores it all.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "JournalFixture.h"

namespace adapter_test {
namespace {

using namespace Orn::Fptr::Norvex;

constexpr int kEarlierShifts = 3;
constexpr int kEarlierDocuments = 200;
constexpr int kShift = kEarlierShifts + 1;
constexpr int kDocuments = 3000;
constexpr int kKills = 30;

// One shift's documents; `round` is written into every text, so a mix of two updates shows.
std::vector<JournalEntry> shiftDocuments(int shift, int count, int round) {
    std::vector<JournalEntry> entries;
    for (int n = 1; n <= count; ++n) {
        // Receipts of some 800 bytes: an update outgrows SQLite's page cache and writes the
        // file before its commit, too.
        std::string data = u8"ЧЕК ПРОДАЖИ\n";
        for (int line = 0; line < 12; ++line) data += u8"ТОВАР " + std::to_string(n) + u8"  1.000 X 100.00 =100.00\n";
        data += "round " + std::to_string(round) + "\n#" + std::to_string(n) + "\n";
        entries.push_back(JournalEntry{n, shift, "2026-12-09 14:05", data});
    }
    return entries;
}

// The "round N" line of a stored text.
std::string roundOf(const std::string& data) {
    const size_t from = data.find("round ");
    return from == std::string::npos ? std::string() : data.substr(from, data.find('\n', from) - from);
}

int32_t storeUpdate(const std::vector<JournalEntry>& entries) {
    JournalConnection db = openJournalConnection();
    return insertJournalEntries(db.get(), entries);
}

class JournalKillTest : public JournalTest {
protected:
    static std::string integrity() {
        sqlite3* db = nullptr;
        std::string out = "<cannot open>";
        if (sqlite3_open(kPath, &db) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            else
                out = sqlite3_errmsg(db);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return out;
    }

    // A child that updates the shift over and over until it is killed; it says when it starts.
    static pid_t startUpdating(int* startedFd) {
        int fds[2];
        if (pipe(fds) != 0) return -1;
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const char go = 'g';
            if (write(fds[1], &go, 1) != 1) _exit(2);
            for (int round = 1;; ++round) storeUpdate(shiftDocuments(kShift, kDocuments, round));
        }
        close(fds[1]);
        *startedFd = fds[0];
        return pid;
    }
};

TEST_F(JournalKillTest, KilledUpdateLeavesASoundFileAndTheNextOneStoresEverything) {
    {
        JournalConnection db = openJournalConnection();
        initJournal(db.get());
    }
    for (int shift = 1; shift <= kEarlierShifts; ++shift)
        ASSERT_EQ(storeUpdate(shiftDocuments(shift, kEarlierDocuments, 0)), kEarlierDocuments);
    const std::vector<JournalRow> earlier = rows();
    ASSERT_EQ(earlier.size(), static_cast<size_t>(kEarlierShifts * kEarlierDocuments));

    // Kill moments spread over about three updates, measured here.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(storeUpdate(shiftDocuments(kShift, kDocuments, 0)), kDocuments);
    const auto updateUs = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - start).count();
    std::mt19937 random(20261212);
    std::uniform_int_distribution<long> moment(0, 3 * updateUs);

    for (int kill = 0; kill < kKills; ++kill) {
        int startedFd = -1;
        const pid_t pid = startUpdating(&startedFd);
        ASSERT_GT(pid, 0);
        char go = 0;
        ASSERT_EQ(read(startedFd, &go, 1), 1);
        close(startedFd);
        const long waitUs = moment(random);
        std::this_thread::sleep_for(std::chrono::microseconds(waitUs));
        ::kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself, status " << status;

        SCOPED_TRACE("kill " + std::to_string(kill) + " after " + std::to_string(waitUs) + " us");
        ASSERT_EQ(integrity(), "ok");
        const std::vector<JournalRow> all = rows();
        const std::vector<JournalRow> before(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(
                                                              std::min(all.size(), earlier.size())));
        EXPECT_EQ(before, earlier) << "rows of earlier shifts changed";
        // The shift being written: one whole update, never a part or a mix of two.
        std::vector<JournalRow> current(all.begin() + static_cast<std::ptrdiff_t>(before.size()), all.end());
        ASSERT_EQ(current.size(), static_cast<size_t>(kDocuments));
        const std::string round = roundOf(current.front().data);
        for (const JournalRow& row : current)
            ASSERT_EQ(roundOf(row.data), round) << "documents of two updates mixed: " << row;

        // The next update stores every document.
        const int next = 1000 + kill;
        ASSERT_EQ(storeUpdate(shiftDocuments(kShift, kDocuments, next)), kDocuments);
        const std::vector<JournalRow> after = rows();
        ASSERT_EQ(after.size(), earlier.size() + kDocuments);
        for (size_t i = earlier.size(); i < after.size(); ++i)
            ASSERT_EQ(roundOf(after[i].data), "round " + std::to_string(next)) << after[i];
    }
}

} // namespace
} // namespace adapter_test
