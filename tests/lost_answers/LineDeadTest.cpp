// The line dying at each exchange of a call and coming back, through the C API against the
// emulator: a sale's four calls, a cash move and an X report. At exchange k the call's block
// reaches the register, which performs it, but nothing comes back, and the line then ignores
// the next five line requests (so the call's next exchange finds no line), and is back.
// Whatever k, the result is true to what the register did: 0 only when the call was done, once,
// with the fields of a clean call; 62561 ("nothing reached the register") only when none of the
// register's counters moved; 0 or 22 whenever one did; and the counters end either as they were
// or as a clean call leaves them, never doubled or half done.
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TillFixture.h"

namespace {

using namespace lost_answers_test;

struct Call {
    const char* name;
    size_t exchanges;     // on a clean line
    void (*arrange)();    // brings the register to where the call starts
    int32_t (*call)();
    // The first exchanges, that read the answer fields before the call acts (a report's fields
    // describe the register before it): a line dead there leaves the fields to say so.
    size_t fieldsBefore = 0;
};

const Call kCalls[] = {
    {"StartReceipt", 48, [] {}, [] { return NX(StartReceipt)(0, 0, 0, 0, 0); }},
    {"ItemReceipt", 14, [] { open(0); },
     [] { return NX(ItemReceipt)(cp(L"Хлеб").c_str(), 0, 0, 0, 4550, 2000, 0); }},
    {"TenderReceipt", 6, [] { open(0); item(9100); }, [] { return NX(TenderReceipt)(0, 10000, 0); }},
    {"CloseReceipt", 6, [] { open(0); item(9100); pay(10000); }, [] { return NX(CloseReceipt)(); }},
    {"ToCashEx", 52, [] {}, [] { return NX(ToCashEx)("10.00", ""); }},
    {"XReport", 49, [] { sale(); }, [] { return NX(XReport)(); }, 5},
};

constexpr const char* kShare = "NORVEX_LINE_SHARD";
constexpr uint8_t kReportX = 0x67;
constexpr uint8_t kStatePoll = 0x45;
constexpr int kDeadRequests = 5;   // the link's tries of one line request

// The call on a clean line: its commands in order, the register's counters after it, its fields.
struct Clean {
    std::vector<uint8_t> commands;
    std::string counters;
    std::vector<std::string> fields;
};

uint64_t lastTraced(const Orn::Emu::Emulator& emu) {
    const std::vector<Orn::Emu::TraceEntry> last = emu.trace(1);
    return last.empty() ? 0 : last[0].number;
}

Clean runClean(const Call& c) {
    Till till;
    if (!till.ready()) return {};
    c.arrange();
    const uint64_t traced = lastTraced(till.emu());
    EXPECT_EQ(c.call(), 0) << c.name;
    Clean clean{{}, till.counters(false), answerFields()};
    for (const Orn::Emu::TraceEntry& e : till.emu().trace())
        if (e.number > traced && !e.command.empty()) clean.commands.insert(clean.commands.begin(), e.command[0]);
    EXPECT_EQ(clean.commands.size(), c.exchanges) << c.name << ": the clean call's exchanges";
    return clean;
}

// Whether exchange k (from 1) is the report's command or a poll of the printing report: the
// library waits up to a minute for each line request there, so the line comes back at once.
bool whileReportPrints(const std::vector<uint8_t>& commands, size_t k) {
    size_t report = 0;
    while (report < commands.size() && commands[report] != kReportX) ++report;
    if (report >= commands.size() || k - 1 < report) return false;
    for (size_t j = report + 1; j < k; ++j)
        if (commands[j] != kStatePoll) return false;
    return true;
}

void runDead(const Call& c, const Clean& clean, size_t k) {
    Till till;
    if (!till.ready()) return;
    c.arrange();
    const std::string before = till.counters(false);
    const int requests = whileReportPrints(clean.commands, k) ? 0 : kDeadRequests;
    till.emu().lineDead(static_cast<int>(k), requests);
    const int32_t result = c.call();
    const std::vector<std::string> fields = answerFields();
    EXPECT_EQ(till.emu().faults().lineDead, 0) << "the line died in the call";
    till.emu().ignoreEnq(0);
    // A report the register took prints to its end whoever polls it.
    till.emu().withRegister([](Orn::Emu::Register& r) {
        for (int i = 0; i < 3; ++i) r.execute(Orn::Emu::Bytes{kStatePoll});
    });
    const std::string after = till.counters(false);
    const bool acted = after != before;

    bool truthful = true;
    auto hold = [&](bool ok, const char* what) {
        EXPECT_TRUE(ok) << c.name << ", line dead at exchange " << k << ": " << what << " (result " << result
                        << ")\nbefore:\n" << before << "\nafter:\n" << after << "\nclean:\n" << clean.counters;
        truthful = truthful && ok;
    };
    hold(after == before || after == clean.counters, "the call was done once or not at all");
    if (result == 0) {
        hold(after == clean.counters, "0: the call was done");
        if (k > c.fieldsBefore) hold(fields == clean.fields, "0: the fields of a clean call");
    }
    if (result == NORVEX_ERR_SEND_TIMEOUT) hold(!acted, "62561: nothing reached the register");
    if (acted) hold(result == 0 || result == NORVEX_ERR_NO_ANSWER, "the register did it: 0 or 22");
    std::printf("CASE %s | exchange %zu (%02X) | result %d | %s | %s\n", c.name, k, clean.commands[k - 1], result,
                acted ? "acted" : "did nothing", truthful ? "true" : "UNTRUE");
    std::fflush(stdout);
}

} // namespace

// Runs a share of the cases: NORVEX_LINE_SHARD is "k/n".
TEST(LineDeadWorker, Share) {
    const Share share(kShare);
    if (!share.valid()) GTEST_SKIP() << "runs as a worker of LineDead.AtEveryExchange";
    size_t i = 0;
    for (const Call& c : kCalls) {
        const Clean clean = runClean(c);
        for (size_t k = 1; k <= c.exchanges && k <= clean.commands.size(); ++k, ++i)
            if (share.mine(i)) runDead(c, clean, k);
    }
}

TEST(LineDead, AtEveryExchangeOfASaleACashMoveAndAnXReport) {
    if (Share(kShare).valid()) GTEST_SKIP();
    size_t expected = 0;
    for (const Call& c : kCalls) expected += c.exchanges;
    size_t cases = 0, untrue = 0;
    std::map<std::string, int> results;
    for (const std::string& out : runShares("LineDeadWorker.*", kShare, 24)) {
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("CASE ", 0) != 0) continue;
            ++cases;
            untrue += line.find("UNTRUE") != std::string::npos;
            const size_t at = line.find("| result ");
            ++results[line.substr(at + 9, line.find(' ', at + 9) - at - 9) +
                      (line.find("| acted") != std::string::npos ? " acted" : " nothing done")];
        }
    }
    std::printf("line dead and back: %zu exchanges, %zu untrue results;", cases, untrue);
    for (const auto& [result, n] : results) std::printf(" %s: %d;", result.c_str(), n);
    std::printf("\n");
    EXPECT_EQ(cases, expected);
    EXPECT_EQ(untrue, 0u);
}
