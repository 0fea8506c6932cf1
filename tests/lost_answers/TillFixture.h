#pragma once
// What the lost-answer tests share: the library as a host loads it, a till on its own emulator,
// what a host does before the call under test, and this program run again as workers, each on
// a share of a table of cases (the cases wait on the link's own timeouts).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/StringUtils.h"
#include "emulator/Emulator.h"
#include "norvex.h"
#include "support/BuiltHost.h"

namespace lost_answers_test {

// The library as a host loads it, with each export called by the type norvex.h gives it.
template <typename F> F* exportFn(const char* name) {
    static Orn::Test::Library library;
    return library.fn<F>(name);
}
#define NX(name) exportFn<decltype(::name)>(#name)

inline std::string cp(const wchar_t* text) { return Orn::Utils::String::toCp1251(text); }

// --- the till: what a host does before the call under test ----------------------------------

inline void open(uint8_t type) { ASSERT_EQ(NX(StartReceipt)(type, 0, 0, 0, 0), 0); }
inline void item(int32_t price) { ASSERT_EQ(NX(ItemReceipt)(cp(L"Хлеб").c_str(), 0, 0, 0, price, 1000, 0), 0); }
inline void pay(int32_t amount) { ASSERT_EQ(NX(TenderReceipt)(0, amount, 0), 0); }
inline void cashIn(int32_t amount) { ASSERT_EQ(NX(ToCash)(amount), 0); }
inline void sale() {
    open(0);
    item(18090);
    pay(20000);
    ASSERT_EQ(NX(CloseReceipt)(), 0);
}

// --- what the register did ---------------------------------------------------------------------

class Till {
public:
    Till() {
        emu_ = std::make_unique<Orn::Emu::Emulator>(53);
        std::string err;
        started_ = emu_->start(&err);
        EXPECT_TRUE(started_) << err;
        setenv("NORVEX_TTY", emu_->devicePath().c_str(), 1);
        // Reports end when the host has polled them enough, so a clean call's exchanges are
        // the same every time.
        emu_->withRegister([](Orn::Emu::Register& r) { r.setReportTime(600000); });
        opened_ = started_ && NX(OpenDLL)("Admin", "0", "COM1", 0) == 0;
        EXPECT_TRUE(opened_);
    }
    ~Till() {
        NX(CloseDLL)();
        emu_->stop();
    }
    bool ready() const { return opened_; }
    Orn::Emu::Emulator& emu() { return *emu_; }

    uint64_t commands() const { return emu_->commandCount(); }

    // How many times the register performed (not just checked) the command.
    int performed(uint8_t code) const {
        int n = 0;
        for (const Orn::Emu::TraceEntry& e : emu_->trace())
            if (!e.command.empty() && e.command[0] == code && !Orn::Emu::Register::checkOnly(e.command) &&
                e.answer.size() >= 2 &&
                e.answer[1] == 0)
                ++n;
        return n;
    }

    // The register's counters, one line each; the mode and the annulled receipts on request.
    std::string counters(bool withMode = true, bool withAnnulled = true) const {
        return emu_->withRegister([&](Orn::Emu::Register& r) {
            std::ostringstream s;
            const Orn::Emu::Bytes r20 = r.execute(Orn::Emu::Bytes{0x91, 20, 0, 0});
            if (withMode) s << "mode " << r.mode() << '\n';
            s << "receipt " << r.chequeType() << " total " << r.chequeTotal()
              << " register 20:";
            for (uint8_t b : r20) s << ' ' << int(b);
            s << "\nnumbers " << r.chequeNumber() << ' ' << r.documentNumber() << "\nshift "
              << r.shiftOpen() << " last " << r.lastShift() << " fiscal records " << r.fiscalMemory().size()
              << "\ndrawer " << r.cashInDrawer() << " grand total " << r.grandTotal() << '\n';
            const Orn::Emu::ShiftTotals& t = r.totals();
            for (int op = 1; op <= 6; ++op) {
                s << "op " << op << ": " << t.registrations[op] << ' ' << t.discounts[op] << ' ' << t.receipts[op];
                for (int pay = 1; pay <= 4; ++pay) s << ' ' << t.payments[op][pay];
                s << '\n';
            }
            s << "cash " << t.cashIn << ' ' << t.cashOut << ' ' << t.cashInCount << ' ' << t.cashOutCount;
            if (withAnnulled) s << " annulled " << t.annulled;
            return s.str();
        });
    }

private:
    std::unique_ptr<Orn::Emu::Emulator> emu_;
    bool started_ = false;
    bool opened_ = false;
};

inline std::vector<std::string> answerFields() {
    std::vector<std::string> out;
    const int32_t n = NX(GetFldsCount)();
    for (int32_t i = 0; i < n; ++i) {
        std::vector<char> buffer(NORVEX_BUFFER_SIZE, 0);
        NX(GetFldStr)(static_cast<uint8_t>(i), buffer.data());
        out.emplace_back(buffer.data());
    }
    return out;
}

// Runs this program again as `workers` processes on the tests of `filter`, each with its share
// "k/n" in the environment variable `share`, a data folder of its own and the log at level 2;
// their outputs in order. Each must end with 0.
inline std::vector<std::string> runShares(const char* filter, const char* share, int workers) {
    std::vector<std::string> outputs;
    char folder[] = "/tmp/norvex-lost-XXXXXX";
    if (!mkdtemp(folder)) {
        ADD_FAILURE() << "no temporary folder";
        return outputs;
    }
    std::vector<std::unique_ptr<Orn::Host::Process>> running;
    for (int k = 0; k < workers; ++k) {
        const std::string data = std::string(folder) + "/" + std::to_string(k);
        mkdir(data.c_str(), 0700);
        Orn::Host::ProcessOptions options;
        options.environment = {{share, std::to_string(k) + "/" + std::to_string(workers)},
                               {"NORVEX_DATA_DIR", data},
                               {"QLM9_LOG_LVL", "2"}};
        options.endWithParent = true;
        running.push_back(std::make_unique<Orn::Host::Process>(
            "/proc/self/exe", std::vector<std::string>{std::string("--gtest_filter=") + filter, "--gtest_brief=1"},
            options));
    }
    for (int k = 0; k < workers; ++k) {
        outputs.push_back(running[static_cast<size_t>(k)]->rest());
        EXPECT_EQ(running[static_cast<size_t>(k)]->wait(), 0) << "worker " << k << ":\n" << outputs.back();
    }
    EXPECT_EQ(std::system((std::string("rm -rf ") + folder).c_str()), 0);
    return outputs;
}

// This worker's share of `count` cases, from the environment variable `share` ("k/n"): whether
// case i is its.
class Share {
public:
    explicit Share(const char* share) {
        const char* text = std::getenv(share);
        valid_ = text && std::sscanf(text, "%d/%d", &k_, &n_) == 2 && n_ > 0;
    }
    bool valid() const { return valid_; }
    bool mine(size_t i) const { return static_cast<int>(i % static_cast<size_t>(n_)) == k_; }

private:
    bool valid_ = false;
    int k_ = 0, n_ = 1;
};

} // namespace lost_answers_test
