// The chain's store on this machine, against a PostgreSQL server of the benchmark's own:
//
// - documents a second from 20 tills into one server: each till a ledger whose outbox holds a
//   shift of documents (as a register's worker writes them), each with its own sender, all
//   started at once; the time until every outbox is empty;
// - the store's cost to a sale: receipts a minute through norvex serve against norvex-emu pacing
//   the line at 115200 baud, without --store and with it (its sender sending each receipt as it
//   prints), taking turns; the best of each is kept.
//
// Usage: bench_store [--tills N] [--documents N] [--receipts N] [--repeat R]
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>

#include "bench/Service.h"
#include "tests/store/Shifts.h"
#include "tests/support/PgCluster.h"
#include "tools/serve/Sender.h"

namespace {

using bench::Clock;
using bench::secondsSince;
using nlohmann::json;

struct Settings {
    int tills = 20, documents = 500, receipts = 40, repeat = 5;
};

// Options this program does not know (those scripts/bench.sh gives every benchmark) are passed over.
Settings settings(int argc, char** argv) {
    Settings s;
    for (int i = 1; i + 1 < argc; ++i) {
        int* to = !std::strcmp(argv[i], "--tills") ? &s.tills : !std::strcmp(argv[i], "--documents") ? &s.documents
                  : !std::strcmp(argv[i], "--receipts") ? &s.receipts : !std::strcmp(argv[i], "--repeat") ? &s.repeat
                  : nullptr;
        if (to) *to = std::atoi(argv[++i]);
    }
    return s;
}

// A database with the store's schema, the tills' role granted; its name.
std::string database(pg_test::Cluster& cluster, const std::string& name) {
    cluster.create(name);
    Orn::Host::Process migrate(NORVEX_TOOL_PATH, {"store", "migrate", cluster.url(name), "--grant-till", pg_test::kTill});
    migrate.rest();
    if (migrate.wait() != 0) throw std::runtime_error("norvex store migrate failed");
    return name;
}

// Seconds until the tills' senders have sent every document of their outboxes.
double sendTogether(const std::vector<std::string>& ledgers, const Orn::Tools::Serve::StoreSettings& base) {
    struct Till {
        std::mutex m;
        long long backlog = -1;
        std::unique_ptr<Orn::Tools::Serve::Sender> sender;
    };
    std::vector<std::unique_ptr<Till>> tills;
    for (size_t i = 0; i < ledgers.size(); ++i) {
        auto t = std::make_unique<Till>();
        Till* p = t.get();
        Orn::Tools::Serve::StoreSettings s = base;
        s.till = "till-" + std::to_string(i + 1);
        p->sender = std::make_unique<Orn::Tools::Serve::Sender>(s, "default", ledgers[i], [p](const json& e) {
            std::lock_guard<std::mutex> lock(p->m);
            if (e.value("connected", false)) p->backlog = e.value("backlog", -1LL);
        });
        tills.push_back(std::move(t));
    }
    const Clock::time_point start = Clock::now();
    for (auto& t : tills) t->sender->start();
    for (bool done = false; !done;) {
        usleep(2000);
        done = true;
        for (auto& t : tills) {
            std::lock_guard<std::mutex> lock(t->m);
            done = done && t->backlog == 0;
        }
    }
    const double seconds = secondsSince(start);
    for (auto& t : tills) t->sender->stop();
    return seconds;
}

// Receipts a minute through the service with these options.
double receiptsPerMinute(const std::string& device, const std::vector<std::string>& options, int n, int round) {
    std::vector<std::string> args{"--device", device};
    args.insert(args.end(), options.begin(), options.end());
    const bench::Service service(args);
    if (!service.ready()) return -1;
    const Clock::time_point start = Clock::now();
    if (!service.ring("/receipts", "bench-" + std::to_string(round) + "-", n)) return -1;
    return 60.0 * n / secondsSince(start);
}

} // namespace

int main(int argc, char** argv) {
    const Settings s = settings(argc, argv);
    try {
        pg_test::Cluster cluster;
        char dir[] = "/tmp/norvex-bench-store-XXXXXX";
        if (!mkdtemp(dir)) throw std::runtime_error("no temporary folder");
        const std::string work = dir, password = work + "/store.password";
        // Removed however the benchmark ends.
        const std::unique_ptr<const std::string, void (*)(const std::string*)> removed(&work, [](const std::string* w) {
            std::error_code ec;
            std::filesystem::remove_all(*w, ec);
        });
        std::ofstream(password) << pg_test::kTillPassword << "\n";
        chmod(password.c_str(), 0600);

        Orn::Tools::Serve::StoreSettings store;
        store.target.url = cluster.url(database(cluster, "tills"), pg_test::kTill);
        store.target.passwordFile = password;
        store.shop = "bench";
        std::vector<std::string> ledgers;
        for (int t = 0; t < s.tills; ++t) {
            ledgers.push_back(work + "/till" + std::to_string(t + 1) + ".db");
            store_test::writeShift(ledgers.back(), "B" + std::to_string(t + 1), s.documents - 1);
        }
        const double seconds = sendTogether(ledgers, store);
        const int total = s.tills * s.documents;
        std::printf("the chain's store: %d tills sending %d documents each at once into one PostgreSQL\n", s.tills,
                    s.documents);
        std::printf("  %d documents in %.2f s: %.0f documents/s\n", total, seconds, total / seconds);

        const std::string url = cluster.url(database(cluster, "sales"), pg_test::kTill);
        const std::vector<std::string> withStore{"--store", url, "--store-password-file", password, "--shop", "bench",
                                                 "--till", "bench"};
        const std::vector<std::string> without;
        Orn::Host::Emulator emu(NORVEX_EMU_PATH, {"--baud", "115200"});
        double best[2] = {0, 0};   // without, with
        for (int r = 0; r < s.repeat; ++r) {
            for (int k = 0; k < 2; ++k) {
                const int which = (r + k) % 2;   // which goes first changes every round
                const double rate = receiptsPerMinute(emu.path(), which ? withStore : without, s.receipts,
                                                      2 * r + which);
                if (rate < 0) throw std::runtime_error("a receipt failed");
                best[which] = std::max(best[which], rate);
            }
        }
        std::printf("the store's cost to a sale: norvex serve against norvex-emu at 115200 baud, %d receipts, best of %d\n",
                    s.receipts, s.repeat);
        std::printf("  %-40s %8.1f receipts/min\n", "without --store", best[0]);
        std::printf("  %-40s %8.1f receipts/min\n", "with --store", best[1]);
        std::printf("  the store's cost: %.1f %% (goal: none measurable, under 1 %%)\n",
                    100.0 * (best[0] - best[1]) / best[0]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_store: %s\n", e.what());
        return 1;
    }
    return 0;
}
