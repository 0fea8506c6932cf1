#pragma once
// The chain's store against a real PostgreSQL server the tests start themselves (one cluster for
// the program, a database for each test), with norvex store and norvex serve --store as programs
// and norvex-emu in the test's own process, so that a test can count what the register printed.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "serve/ServeFixture.h"
#include "support/PgCluster.h"
#include "tools/serve/Sender.h"
#include "tools/ToolRun.h"

namespace store_test {

using namespace serve_test;

// The server, made at the first test that needs it and stopped when the program ends.
inline pg_test::Cluster& cluster() {
    static pg_test::Cluster c;
    return c;
}

using toolrun::norvex;
using Ran = toolrun::Outcome;

// A file that holds the till's password, the user's alone.
inline std::string passwordFile(const std::string& dir, const std::string& password = pg_test::kTillPassword,
                                mode_t mode = 0600) {
    const std::string path = dir + "/store.password";
    std::ofstream(path) << password << "\n";
    chmod(path.c_str(), mode);
    return path;
}

// A database of the test's own with the store's schema, the till's role granted to send to it
// and the office's to read it.
class Database {
public:
    explicit Database(const std::string& name) : name_(name) {
        cluster().create(name_);
        const Ran m = norvex({"store", "migrate", url(), "--grant-till", pg_test::kTill, "--grant-read", pg_test::kReader});
        EXPECT_EQ(m.code, 0) << m.out << m.err;
    }
    std::string url(const std::string& role = pg_test::kAdmin) const { return cluster().url(name_, role); }
    const std::string& name() const { return name_; }
    // The first cell of a statement run as the administrator (connected for it: the server may
    // have been stopped and started since).
    std::string operator()(const std::string& sql) const { return pg_test::Connection(url())(sql); }
    std::vector<std::vector<std::string>> rows(const std::string& sql) const { return pg_test::Connection(url()).rows(sql); }
    long count(const std::string& from) const { return std::atol((*this)("SELECT count(*) FROM " + from).c_str()); }
    // norvex store check on it, as the office.
    Ran check(const std::vector<std::string>& extra = {}, const std::string& password = "") const {
        std::vector<std::string> args{"store", "check", url(pg_test::kReader)};
        args.insert(args.end(), extra.begin(), extra.end());
        if (!password.empty()) {
            args.push_back("--password-file");
            args.push_back(password);
        }
        return norvex(args);
    }

private:
    std::string name_;
};

// Senders of the test's own (as a register's worker runs one), each on a ledger with its settings,
// started together, each until it has sent its whole outbox (the same ledger twice: two services
// on one register's ledger). Their last events (events::kStore), or nothing when one did not
// finish in time.
inline std::optional<std::vector<json>> sendAll(
    const std::vector<std::pair<std::string, Orn::Tools::Serve::StoreSettings>>& senders) {
    struct One {
        std::mutex m;
        json last;
        std::unique_ptr<Orn::Tools::Serve::Sender> sender;
    };
    std::vector<std::unique_ptr<One>> all;
    for (const auto& [ledger, settings] : senders) {
        auto one = std::make_unique<One>();
        One* o = one.get();
        o->sender = std::make_unique<Orn::Tools::Serve::Sender>(settings, "default", ledger, [o](const json& e) {
            std::lock_guard<std::mutex> lock(o->m);
            o->last = e;
        });
        all.push_back(std::move(one));
    }
    for (auto& o : all) o->sender->start();
    auto done = [](One& o) {
        std::lock_guard<std::mutex> lock(o.m);
        return o.last.is_object() && o.last.value("backlog", -1) == 0 && o.last.value("connected", false);
    };
    const bool finished = eventually([&] { return std::all_of(all.begin(), all.end(), [&](auto& o) { return done(*o); }); });
    std::vector<json> last;
    for (auto& o : all) {
        o->sender->stop();
        last.push_back(o->last);
    }
    if (!finished) return std::nullopt;
    return last;
}

inline std::optional<std::vector<json>> sendAll(const std::vector<std::string>& ledgers,
                                                const Orn::Tools::Serve::StoreSettings& settings) {
    std::vector<std::pair<std::string, Orn::Tools::Serve::StoreSettings>> senders;
    for (const std::string& l : ledgers) senders.emplace_back(l, settings);
    return sendAll(senders);
}

// Runs a statement on a ledger's file, as another program might.
inline void onLedger(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// A name for a test's database: the test's own name, as PostgreSQL takes it.
inline std::string databaseName() {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("t_") + t->test_suite_name() + "_" + t->name();
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
    return name.substr(0, 60);
}

// norvex serve --store against norvex-emu, sending to a database of the test's own.
class Till : public ::testing::Test {
protected:
    void SetUp() override {
        dataDir_ = newDataDir();
        ASSERT_FALSE(dataDir_.empty());
        db_ = std::make_unique<Database>(databaseName());
        password_ = passwordFile(dataDir_);
        emu_ = std::make_unique<Orn::Emu::Emulator>(53);
        std::string err;
        ASSERT_TRUE(emu_->start(&err)) << err;
        // Reports print at once: the tests look at their numbers, not at their time.
        emu_->withRegister([](Orn::Emu::Register& r) { r.setReportTime(0); return 0; });
    }
    void TearDown() override {
        service_.reset();
        emu_->stop();
        std::error_code ec;
        std::filesystem::remove_all(dataDir_, ec);
    }

    std::vector<std::string> storeArgs() const {
        const Orn::Tools::Serve::StoreSettings s = settings();
        return {"--store", s.target.url, "--store-password-file", s.target.passwordFile, "--shop", s.shop, "--till", s.till};
    }
    // What the service's --store options say, for the test's own senders.
    Orn::Tools::Serve::StoreSettings settings() const {
        Orn::Tools::Serve::StoreSettings s;
        s.target.url = db_->url(pg_test::kTill);
        s.target.passwordFile = password_;
        s.shop = "Центральный";
        s.till = "till-1";
        return s;
    }
    void start(const std::vector<std::string>& extra = {}) {
        service_.reset();
        std::vector<std::string> args = storeArgs();
        args.insert(args.end(), extra.begin(), extra.end());
        service_ = std::make_unique<Service>(emu_->devicePath(), dataDir_, args);
        ASSERT_TRUE(service_->up()) << service_->errors();
    }

    // Posts until the service answers other than 503 (a worker that died is started again, and
    // the same id is always safe to repeat); the answer.
    Reply post(const std::string& path, const json& body) {
        Reply r;
        eventually([&] { return (r = service_->post(path, body)).status != 503; });
        return r;
    }
    // Waits until the database holds n documents and the outbox is empty.
    bool arrived(long n) {
        return eventually([&] { return db_->count("norvex.documents") >= n && backlog() == 0; });
    }
    // The register's backlog as its metrics say, -1 before the sender told it.
    long backlog() const {
        const std::string text = service_->get("/metrics").text;
        const std::string key = "norvex_store_backlog{register=\"default\"} ";
        const size_t at = text.find(key);
        return at == std::string::npos ? -1 : std::atol(text.c_str() + at + key.size());
    }
    std::string ledger() const { return dataDir_ + "/norvex_serve.db"; }
    const Database& db() const { return *db_; }
    int saleReceipts() { return emu_->withRegister([](Orn::Emu::Register& r) { return r.totals().receipts[1]; }); }
    template <typename F> auto reg(F&& f) { return emu_->withRegister(std::forward<F>(f)); }

    std::string dataDir_, password_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<Orn::Emu::Emulator> emu_;
    std::unique_ptr<Service> service_;
};

} // namespace store_test
