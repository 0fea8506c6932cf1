// Lost answers through the C API against the emulator: every export that changes the register's
// fiscal state, run once on a clean line and then with the answer to its fiscal command lost
// after the register performed it, with the block taken but never performed, and with the line
// dead right after the loss. A call the register performed must report success with the fields
// of a clean call; a host that retries a failed call once must end with exactly one record.
//
// The cases wait on the link's own timeouts, so the table runs in worker processes (this
// program started again on a share of the cases), each with its library, emulator and folder.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TillFixture.h"

namespace {

using namespace lost_answers_test;

using Clock = std::chrono::steady_clock;

// A fiscal document laid out by the caller and printed with one of the print exports: the
// unit a host repeats, since a failed print ends the document.
int32_t document(int32_t (*print)()) {
    if (int32_t r = NX(OpenFiscalDoc)(0, 0, 0, 1, 0, 0, 0, 0, 0, 12345)) return r;
    if (int32_t r = NX(AddPosField)(0, 0, 0, 1, 0, 0, 2, 0, 0, 2, 20, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0)) return r;
    if (int32_t r = NX(AddFreeField)(6, 0, 0, 0, 0, cp(L"Доставка").c_str())) return r;
    return print();
}

// --- what tells a host the outcome ----------------------------------------------------------

std::string field(uint8_t n) {
    std::vector<char> buffer(NORVEX_BUFFER_SIZE, 0);
    return NX(GetFldStr)(n, buffer.data());
}
std::string receiptNumber() { return NX(GetNumbers)() == 0 ? field(5) : "?"; }
std::string documentNumber() { return NX(GetNumbers)() == 0 ? field(6) : "?"; }
std::string cashMoves() { return NX(GetMony)() == 0 ? field(21) + " / " + field(22) : "?"; }
std::string shiftState() {
    if (NX(GetStatus)() != 0) return "?";
    return (NX(GetFldWord)(2) & 0x0800) ? "open" : "closed";
}

// --- the table -------------------------------------------------------------------------------

struct Case {
    const char* name;
    uint8_t command;      // the register command whose answer the faults hit
    int exchanges;        // exchanges of the call on a clean line
    void (*arrange)();    // brings the register to where the call starts
    int32_t (*call)();    // the call, as a host makes (and repeats) it
    bool document;        // a fiscal document: several fiscal commands, repeated as a whole
    // Exchanges the line still carries after the loss before it dies: a lost report is
    // followed to its end first (with the register's report polls), and a line dead during a
    // report costs the report's own long waits, as it does without any loss.
    int deadAfter = 0;
    // What tells a host, with the exports docs/c-api.md names, that the call was performed.
    std::string (*outcome)() = nullptr;
};

const Case kCases[] = {
    {"StartReceipt", 0x92, 48, [] {}, [] { return NX(StartReceipt)(0, 0, 0, 0, 0); }, false},
    {"StartReceiptPlus", 0x92, 48, [] {}, [] { return NX(StartReceiptPlus)(1, 0, 0, 0, 0, 0); }, false},
    {"ItemReceipt", 0x52, 14, [] { open(0); },
     [] { return NX(ItemReceipt)(cp(L"Хлеб").c_str(), 0, 0, 0, 4550, 2000, 0); }, false},
    {"ItemReceiptPlus", 0x57, 14, [] { open(1); },
     [] { return NX(ItemReceiptPlus)(cp(L"Хлеб").c_str(), 0, 0, 0, "", 4550, 1000, 0); }, false},
    {"ItemReceiptEx", 0x52, 14, [] { open(4); },
     [] { return NX(ItemReceiptEx)(cp(L"Мука").c_str(), 0, 0, 0, "", "45.50", 1500, 0); }, false},
    {"ItemReceiptExx", 0x57, 14, [] { open(5); },
     [] { return NX(ItemReceiptExx)(cp(L"Мука").c_str(), 0, 0, 0, "", "45.50", "2000", 0); }, false},
    {"ComissionReceipt", 0x43, 7, [] { open(0); item(10000); }, [] { return NX(ComissionReceipt)(0, 0, 500); }, false},
    {"ComissionReceiptPlus", 0x43, 7, [] { open(0); item(10000); },
     [] { return NX(ComissionReceiptPlus)(1, 0, 250, ""); }, false},
    {"ComissionReceiptEx", 0x43, 7, [] { open(0); item(10000); },
     [] { return NX(ComissionReceiptEx)(0, 0, "1.50", ""); }, false},
    {"ComissionReceiptExx", 0x43, 7, [] { open(0); item(10000); },
     [] { return NX(ComissionReceiptExx)(1, 0, "2.00", ""); }, false},
    {"TenderReceipt", 0x99, 6, [] { open(0); item(4550); }, [] { return NX(TenderReceipt)(0, 5000, 0); }, false},
    {"TenderReceiptPlus", 0x99, 6, [] { open(0); item(4550); },
     [] { return NX(TenderReceiptPlus)(1, 2000, 0, ""); }, false},
    {"TenderReceiptEx", 0x99, 6, [] { open(0); item(4550); },
     [] { return NX(TenderReceiptEx)(2, "45.50", 0, ""); }, false},
    {"CloseReceipt", 0x4A, 6, [] { open(0); item(4550); pay(5000); }, [] { return NX(CloseReceipt)(); }, false, 0,
     receiptNumber},
    {"CloseReceipt of a return", 0x4A, 6, [] { cashIn(10000); open(1); item(4550); },
     [] { return NX(CloseReceipt)(); }, false, 0, receiptNumber},
    {"CancelReceipt", 0x59, 6, [] { open(0); item(4550); }, [] { return NX(CancelReceipt)(); }, false},
    {"ToCash", 0x49, 52, [] {}, [] { return NX(ToCash)(100000); }, false, 0, cashMoves},
    {"ToCashPlus", 0x49, 52, [] {}, [] { return NX(ToCashPlus)(2550, cp(L"Размен").c_str()); }, false, 0, cashMoves},
    {"ToCashEx", 0x49, 52, [] {}, [] { return NX(ToCashEx)("10.00", ""); }, false, 0, cashMoves},
    {"FromCash", 0x4F, 52, [] { cashIn(100000); }, [] { return NX(FromCash)(30000); }, false, 0, cashMoves},
    {"FromCashPlus", 0x4F, 52, [] { cashIn(100000); },
     [] { return NX(FromCashPlus)(100, cp(L"Инкассация").c_str()); }, false, 0, cashMoves},
    {"FromCashEx", 0x4F, 52, [] { cashIn(100000); }, [] { return NX(FromCashEx)("1.00", ""); }, false, 0, cashMoves},
    {"PrintFiscalReceipt", 0x4A, 43, [] {}, [] { return document([] { return NX(PrintFiscalReceipt)(); }); }, true, 0,
     receiptNumber},
    {"PrintFiscalSlip", 0x52, 43, [] {}, [] { return document([] { return NX(PrintFiscalSlip)(); }); }, true},
    {"PrintFiscalSlip77", 0x92, 43, [] {}, [] { return document([] { return NX(PrintFiscalSlip77)(); }); }, false},
    {"ShiftOpen", 0x9A, 50, [] {}, [] { return NX(ShiftOpen)(cp(L"Смена открыта").c_str()); }, false, 0, shiftState},
    {"ShiftOpenEx", 0x9A, 50, [] {}, [] { return NX(ShiftOpenEx)(0, 0, ""); }, false, 0, shiftState},
    {"XReport", 0x67, 49, [] { sale(); }, [] { return NX(XReport)(); }, false, 2, documentNumber},
    {"ShiftClose", 0x5A, 78, [] { sale(); }, [] { return NX(ShiftClose)(); }, false, 3, documentNumber},
    {"ShiftCloseEx", 0x5A, 74, [] { cashIn(1000); }, [] { return NX(ShiftCloseEx)(); }, false, 3, shiftState},
};
constexpr size_t kCaseCount = sizeof kCases / sizeof kCases[0];

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// One line a case and condition for the summary the parent prints.
void report(const Case& c, const char* condition, int32_t result, int32_t retried, int performed, bool truthful) {
    static Clock::time_point last = Clock::now();
    std::printf("CASE %s | %s | result %d | retry %d | performed %d | %s | %.1f s\n", c.name, condition, result,
                retried, performed, truthful ? "true" : "UNTRUE", secondsSince(last));
    last = Clock::now();
    std::fflush(stdout);
}

struct Clean {
    std::string counters;
    std::string countersWithoutAnnulled;
    std::vector<std::string> fields;
};

Clean runClean(const Case& c) {
    Till till;
    if (!till.ready()) return {};
    c.arrange();
    const uint64_t before = till.commands();
    const int32_t result = c.call();
    const int exchanges = static_cast<int>(till.commands() - before);
    const int performed = till.performed(c.command);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(performed, 1);
    EXPECT_EQ(exchanges, c.exchanges) << "the clean call's exchanges";
    report(c, "clean", result, 0, performed, result == 0);
    return Clean{till.counters(), till.counters(true, false), answerFields()};
}

// What a host does that retries a failed call once.
int32_t retryOnce(const Case& c, int32_t result) { return result == 0 ? 0 : c.call(); }

// The register performed the command; its answer never arrived.
void runLost(const Case& c, const Clean& clean) {
    Till till;
    if (!till.ready()) return;
    c.arrange();
    till.emu().loseAnswers(1, c.command);
    const int32_t result = c.call();
    const std::vector<std::string> fields = answerFields();
    const int32_t retried = retryOnce(c, result);
    const int performed = till.performed(c.command);
    EXPECT_EQ(till.emu().faults().loseAnswers, 0) << "the fault hit the command";
    EXPECT_EQ(result, 0) << "the register performed the command";
    EXPECT_EQ(performed, 1);
    EXPECT_EQ(till.counters(), clean.counters);
    EXPECT_EQ(fields, clean.fields);
    report(c, "answer lost", result, retried, performed, result == 0);
}

// The register took the block and never performed it.
void runNotPerformed(const Case& c, const Clean& clean) {
    Till till;
    if (!till.ready()) return;
    c.arrange();
    // A failed call may leave the register in another mode; no fiscal record may differ.
    const std::string before = till.counters(false);
    till.emu().dropAnswers(1, c.command);
    const int32_t result = c.call();
    EXPECT_EQ(till.emu().faults().dropAnswers, 0) << "the fault hit the command";
    EXPECT_NE(result, 0) << "the register did not perform the command";
    EXPECT_EQ(till.performed(c.command), 0);
    // A document's other commands went through; anything else left the register as it was.
    if (!c.document) {
        EXPECT_EQ(till.counters(false), before);
    }
    const int32_t retried = retryOnce(c, result);
    const int performed = till.performed(c.command);
    EXPECT_EQ(retried, 0);
    EXPECT_EQ(performed, 1);
    // A repeated document first annuls the receipt the failed one left open.
    if (c.document) {
        EXPECT_EQ(till.counters(true, false), clean.countersWithoutAnnulled);
    } else {
        EXPECT_EQ(till.counters(), clean.counters);
    }
    report(c, "not performed", result, retried, performed, result != 0);
}

std::string logText() { return readFile(std::string(std::getenv("NORVEX_DATA_DIR")) + "/norvex_log.txt"); }

// The register performed the command, then the line went dead.
void runLineDead(const Case& c) {
    Till till;
    if (!till.ready()) return;
    c.arrange();
    const std::string outcomeBefore = c.outcome ? c.outcome() : std::string();
    till.emu().loseAnswers(1, c.command, true, c.deadAfter);
    const size_t logged = logText().size();
    const Clock::time_point start = Clock::now();
    const int32_t result = c.call();
    const double seconds = secondsSince(start);
    const std::string log = logText().substr(std::min(logged, logText().size()));
    const int32_t retried = retryOnce(c, result);
    till.emu().ignoreEnq(0);
    const int performed = till.performed(c.command);
    // Once the register answers again, the exports docs/c-api.md names tell the host it was done.
    if (c.outcome) {
        EXPECT_NE(c.outcome(), outcomeBefore) << "the outcome as a host learns it";
    }
    EXPECT_NE(result, 0) << "nobody could tell";
    EXPECT_LT(seconds, 30.0) << "within the link's timeouts";
    char code[8];
    std::snprintf(code, sizeof code, "%02X", c.command);
    EXPECT_NE(log.find(std::string("command ") + code + " ("), std::string::npos) << log;
    EXPECT_NE(log.find("outcome unknown"), std::string::npos) << log;
    EXPECT_NE(retried, 0);
    EXPECT_EQ(performed, 1);
    report(c, "line dead after the loss", result, retried, performed, result != 0);
}

void runCase(const Case& c) {
    SCOPED_TRACE(c.name);
    const Clean clean = runClean(c);
    runLost(c, clean);
    runNotPerformed(c, clean);
    runLineDead(c);
}

// --- reads ------------------------------------------------------------------------------------

// How many times the command reached the register, its lost exchanges included.
int sent(Till& till, uint8_t code) {
    int n = 0;
    for (const Orn::Emu::TraceEntry& e : till.emu().trace())
        n += !e.command.empty() && e.command[0] == code;
    return n;
}

// A read whose answer is lost changes nothing in the register: the library asks again.
struct ReadCase {
    const char* name;
    uint8_t command;      // the read whose answer the fault hits
    int exchanges;        // the call's exchanges on a clean line
    int32_t (*call)();
};

const ReadCase kReadCases[] = {
    {"GetStatus: state", 0x45, 5, [] { return NX(GetStatus)(); }},
    {"GetStatus: status", 0x3F, 5, [] { return NX(GetStatus)(); }},
    {"GetStatus: device type", 0xA5, 5, [] { return NX(GetStatus)(); }},
    {"GetNumbers: register read", 0x91, 10, [] { return NX(GetNumbers)(); }},
};

} // namespace

TEST(LostReads, SentOnceMoreAndTheCallSucceeds) {
    if (std::getenv("NORVEX_LOST_SHARD")) GTEST_SKIP();
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> cleanFields;
        int cleanSent = 0;
        {
            Till till;
            ASSERT_TRUE(till.ready());
            const uint64_t before = till.commands();
            const int sentBefore = sent(till, c.command);
            ASSERT_EQ(c.call(), 0);
            EXPECT_EQ(static_cast<int>(till.commands() - before), c.exchanges) << "no exchange added on a clean line";
            cleanFields = answerFields();
            cleanSent = sent(till, c.command) - sentBefore;
        }
        Till till;
        ASSERT_TRUE(till.ready());
        const uint64_t before = till.commands();
        const int sentBefore = sent(till, c.command);
        till.emu().loseAnswers(1, c.command);
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(till.emu().faults().loseAnswers, 0) << "the fault hit the read";
        EXPECT_EQ(static_cast<int>(till.commands() - before), c.exchanges + 1);
        EXPECT_EQ(sent(till, c.command) - sentBefore, cleanSent + 1);
        EXPECT_EQ(answerFields(), cleanFields);
    }
}

// Once only: a read whose answer is lost again fails the call.
TEST(LostReads, SentAgainOnlyOnce) {
    if (std::getenv("NORVEX_LOST_SHARD")) GTEST_SKIP();
    Till till;
    ASSERT_TRUE(till.ready());
    const int before = sent(till, 0x3F);
    till.emu().loseAnswers(2, 0x3F);
    EXPECT_NE(NX(GetStatus)(), 0);
    EXPECT_EQ(till.emu().faults().loseAnswers, 0);
    EXPECT_EQ(sent(till, 0x3F) - before, 2);
}

// A printed line whose answer is lost is not sent again: it would print twice.
TEST(LostReads, PrintNotSentAgain) {
    if (std::getenv("NORVEX_LOST_SHARD")) GTEST_SKIP();
    Till till;
    ASSERT_TRUE(till.ready());
    ASSERT_EQ(NX(OpenFDoc)(), 0);
    const int before = sent(till, 0x4C);
    till.emu().loseAnswers(1, 0x4C);
    EXPECT_NE(NX(PrintFDoc)("once", 4), 0);
    EXPECT_EQ(till.emu().faults().loseAnswers, 0);
    EXPECT_EQ(sent(till, 0x4C) - before, 1);
    const int printed = till.emu().withRegister([](Orn::Emu::Register& r) {
        int n = 0;
        for (const std::wstring& line : r.paperTape()) n += line.find(L"once") != std::wstring::npos;
        return n;
    });
    EXPECT_EQ(printed, 1);
}

namespace {

} // namespace

// Runs a share of the table: NORVEX_LOST_SHARD is "k/n".
TEST(LostAnswersWorker, Share) {
    const Share share("NORVEX_LOST_SHARD");
    if (!share.valid()) GTEST_SKIP() << "runs as a worker of LostAnswers.EveryFiscalExport";
    for (size_t i = 0; i < kCaseCount; ++i)
        if (share.mine(i)) runCase(kCases[i]);
}

TEST(LostAnswers, EveryFiscalExport) {
    if (std::getenv("NORVEX_LOST_SHARD")) GTEST_SKIP();
    const std::vector<std::string> outputs = runShares("LostAnswersWorker.*", "NORVEX_LOST_SHARD", 8);
    int cases = 0, untrue = 0, twice = 0;
    for (const std::string& out : outputs) {
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("CASE ", 0) != 0) continue;
            ++cases;
            untrue += line.find("UNTRUE") != std::string::npos;
            twice += line.find("| performed 1 |") == std::string::npos;
        }
    }
    std::printf("lost answers: %d cases, %d untrue results, %d operations not recorded exactly once\n", cases,
                untrue, twice);
    EXPECT_EQ(cases, static_cast<int>(4 * kCaseCount));
}
