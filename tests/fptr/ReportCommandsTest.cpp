// Reports of the register driver: start commands, following a running report, the Z report's
// second wait, and the readable reports, against a scripted link.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ScriptedLink.h"
#include "core/Platform.h"
#include "fptr/Reports.h"
#include "fptr/tavro20/Tavro20Report.h"

using Orn::Test::Bytes;
using Orn::Test::cat;
using Orn::Test::kOk;
using Orn::Test::ScriptedLink;
using Orn::Test::raisedBy;
using namespace Orn::Fptr;
namespace T20 = Orn::Fptr::Tavro20;

namespace {

// The state query sent on every poll. Its answer carries the mode where other answers carry an
// error code, which is why the scripted link never raises on command 0x45.
const Bytes kState{0x45};

// Builds an answer to the state query. In mode 0x02, flag bits 0x01, 0x02 and 0x04 raise -3807,
// -3873 and -3909 (see FaultsEndTheWaitAtOnce), and the default 0 raises nothing.
Bytes stateAnswer(uint8_t mode, uint8_t flags = 0) { return {0x55, mode, flags}; }

// Polls go without the real pause; the pauses asked for are recorded.
struct ReportTest : ::testing::Test {
    std::vector<uint32_t> pauses;
    // The hook that SetUp replaced. TearDown puts it back, because the recording lambda captures
    // this fixture and would dangle in later tests.
    T20::ReportSleep previous;
    // Passed unchanged to every report() call; StartCommandsByType shows how they reach the
    // command bytes.
    int64_t document = 0;
    bool option = false;
    void SetUp() override {
        previous = T20::setReportSleepForTests([this](uint32_t ms) { pauses.push_back(ms); });
    }
    void TearDown() override { T20::setReportSleepForTests(previous); }

    // Counts only the state queries among everything sent, so the start command never adds to the
    // count.
    static size_t polls(const ScriptedLink& drv) {
        size_t n = 0;
        for (const auto& s : drv.sent()) n += s.command == kState;
        return n;
    }
};

// Every unsupported type is rejected with code -6 and parameter code -20 before any command
// reaches the link.
TEST_F(ReportTest, UnknownTypesSendNothing) {
    for (int type : {-1, 3, 5, 8, 19, 33, 37, 41}) {
        SCOPED_TRACE(type);
        ScriptedLink drv;
        EXPECT_EQ(std::make_pair(-6, -20), raisedBy([&] { drv.report(type, document, option); }));
        EXPECT_TRUE(drv.sent().empty());
    }
}

TEST_F(ReportTest, StartCommandsByType) {
    struct Case {
        int model, type;
        Bytes command;
        // The state answered to the single poll that ends the wait. Type 7 ends in 0x02, and every
        // other case here ends in 0x03.
        uint8_t finalMode;
    };
    const Case cases[] = {
        {53, 0, {0x54}, 0x03},
        {47, 0, {0xB7, 0x01, 0x01}, 0x03},
        {52, 0, {0xB7, 0x01, 0x01}, 0x03},
        {53, 7, {0x67, 0x02}, 0x02},
        {53, 34, {0xB6, 0x00, 0x12, 0x34}, 0x03},
        {53, 35, {0xB7, 0x01, 0x01}, 0x03},
        {53, 36, {0xB7, 0x02, 0x01}, 0x03},
    };
    // The digits of 1234 appear in type 34's command as the bytes 0x12 0x34.
    document = 1234;
    option = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "model " << c.model << " type " << c.type);
        ScriptedLink drv(c.model);
        drv.expect(c.command, kOk).expect(kState, stateAnswer(c.finalMode));
        drv.report(c.type, document, option);
        // Each case scripts exactly one poll, so finished() catches both an extra poll and a
        // skipped command.
        EXPECT_TRUE(drv.finished());
    }
    ScriptedLink drv;
    // With the option off, type 36's last byte drops from 0x01 to 0x00.
    option = false;
    drv.expect({0xB7, 0x02, 0x00}, kOk).expect(kState, stateAnswer(0x03));
    drv.report(36, document, option);
    EXPECT_TRUE(drv.finished());
}

// Mode 0x22 means the X report is still running. The wait stops at the first other mode, and only
// 0x02 counts as success, while 0x00 and 0x03 raise -3883. Three polls give three 500 ms pauses.
TEST_F(ReportTest, XReportPollsUntilTheModeChanges) {
    struct Case {
        uint8_t finalMode;
        int32_t raised;
    };
    for (const Case& c : {Case{0x02, 0}, Case{0x00, -3883}, Case{0x03, -3883}}) {
        SCOPED_TRACE(int(c.finalMode));
        // The fixture's vector survives across loop cases, so it is emptied for each case.
        pauses.clear();
        ScriptedLink drv;
        drv.expect({0x67, 0x01}, kOk)
            .expect(kState, stateAnswer(0x22))
            .expect(kState, stateAnswer(0x22))
            .expect(kState, stateAnswer(c.finalMode));
        EXPECT_EQ(c.raised, raisedBy([&] { drv.report(2, document, option); }).first);
        EXPECT_TRUE(drv.finished());
        EXPECT_EQ(3u, polls(drv));
        EXPECT_EQ((std::vector<uint32_t>{500, 500, 500}), pauses);
    }
}

// A poll that gets no answer is the line's failure, not an interrupted report: the report was
// taken and prints whoever asks.
TEST_F(ReportTest, APollTheLineFailsIsNoInterruptedReport) {
    ScriptedLink drv;
    // The second poll raises -1. The report passes that error on instead of -3883, and the
    // answered start still counts as a fiscal command taken.
    drv.expect({0x67, 0x01}, kOk).expect(kState, stateAnswer(0x22)).failWith(kState, -1);
    EXPECT_EQ(-1, raisedBy([&] { drv.report(2, document, option); }).first);
    EXPECT_TRUE(drv.fiscalCommandTaken());
    EXPECT_TRUE(drv.finished());
}

TEST_F(ReportTest, ReportStillRunningAtItsLimitIsInterrupted) {
    // Type 7 allows 5 s; with 1 s between polls the wait gives up after about five.
    T20::setReportSleepForTests([](uint32_t) { Platform::sleepMs(1000); });
    ScriptedLink drv;
    drv.expect({0x67, 0x02}, kOk);
    for (int i = 0; i < 10; ++i) drv.expect(kState, stateAnswer(0x22));
    const uint32_t started = Platform::tickCount();
    EXPECT_EQ(-3883, raisedBy([&] { drv.report(7, document, option); }).first);
    EXPECT_LT(Platform::tickCount() - started, 30000u);
    EXPECT_GT(drv.remaining(), 0u);
}

TEST_F(ReportTest, FaultsEndTheWaitAtOnce) {
    struct Case {
        uint8_t mode, flags;
        int32_t raised;
    };
    const Case cases[] = {
        {0x02, 0x01, -3807}, {0x02, 0x02, -3873}, {0x02, 0x04, -3909}, {0x02, 0x07, -3807}, {0x02, 0x06, -3873},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.flags));
        ScriptedLink drv;
        drv.expect({0x67, 0x01}, kOk).expect(kState, stateAnswer(c.mode, c.flags));
        EXPECT_EQ(c.raised, raisedBy([&] { drv.report(2, document, option); }).first);
        EXPECT_TRUE(drv.finished());
    }
}

TEST_F(ReportTest, FlagsAreIgnoredWhileASubModeIsShown) {
    ScriptedLink drv;
    // Flags 0x07 alongside mode 0x22 raise nothing, and the wait goes on to the next poll.
    drv.expect({0x67, 0x01}, kOk).expect(kState, stateAnswer(0x22, 0x07)).expect(kState, stateAnswer(0x02));
    drv.report(2, document, option);
    EXPECT_TRUE(drv.finished());
}

TEST_F(ReportTest, RefusedStartCommandDoesNotWait) {
    ScriptedLink drv;
    drv.expect({0x67, 0x01}, {0x55, 0x66});
    EXPECT_EQ(Orn::errorFromRegisterCode(0x66), raisedBy([&] { drv.report(2, document, option); }).first);
    // No pause was asked for, so a refused start never begins polling.
    EXPECT_TRUE(pauses.empty());
}

TEST_F(ReportTest, ZReportWaitsTwiceAndAcceptsBothEndModes) {
    for (uint8_t endMode : {uint8_t(0x03), uint8_t(0x17)}) {
        SCOPED_TRACE(int(endMode));
        ScriptedLink drv;
        // The Z report goes out with a 40000 timeout. The first wait ends on 0x03 or 0x17. A
        // second wait follows, in which both 0x17 and 0x23 still count as running, and only 0x03
        // ends it.
        drv.expect({0x5A}, kOk)
            .expect(kState, stateAnswer(0x23))
            .expect(kState, stateAnswer(endMode))
            // second wait: 0x17 and 0x23 still count as running
            .expect(kState, stateAnswer(endMode == 0x17 ? 0x17 : 0x23))
            .expect(kState, stateAnswer(0x03));
        drv.report(1, document, option);
        EXPECT_TRUE(drv.finished());
        EXPECT_EQ(40000, drv.sent()[0].timeout);
    }
}

TEST_F(ReportTest, ZReportInterruptedIsForgivenOnlyWhenTheShiftClosed) {
    for (bool shiftOpen : {false, true}) {
        SCOPED_TRACE(shiftOpen);
        ScriptedLink drv;
        // A status answer to 0x3F read after an unaccepted end. Byte 9 set to 0x02 marks the shift
        // as still open, which keeps -3883. Byte 9 set to 0x00 forgives the interruption, so the
        // report returns 0.
        Bytes status(23, 0x00);
        status[0] = 0x44;
        status[9] = shiftOpen ? 0x02 : 0x00;
        drv.expect({0x5A}, kOk)
            .expect(kState, stateAnswer(0x07))               // not an accepted end
            .expect(kState, stateAnswer(0x02, 0x01))          // second wait: its fault is ignored
            .expect({0x3F}, status);
        EXPECT_EQ(shiftOpen ? -3883 : 0, raisedBy([&] { drv.report(1, document, option); }).first);
        EXPECT_TRUE(drv.finished());
    }
}

TEST_F(ReportTest, ZReportShortStatusDoesNotForgive) {
    ScriptedLink drv;
    drv.expect({0x5A}, kOk).expect(kState, stateAnswer(0x07)).expect(kState, stateAnswer(0x03))
        .expect({0x3F}, {0x44, 0x00, 0x00});
    EXPECT_EQ(-3883, raisedBy([&] { drv.report(1, document, option); }).first);
}

TEST_F(ReportTest, ZReportPaperOutStopsBeforeTheSecondWait) {
    ScriptedLink drv;
    // The paper-out flag on the first wait's end state raises -3807 at once. Only the start and
    // one poll are sent.
    drv.expect({0x5A}, kOk).expect(kState, stateAnswer(0x03, 0x01));
    EXPECT_EQ(-3807, raisedBy([&] { drv.report(1, document, option); }).first);
    EXPECT_TRUE(drv.finished());
    EXPECT_EQ(2u, drv.sent().size());
}

// ---- readable reports ---------------------------------------------------------------------

std::vector<std::wstring> lines(Orn::Fptr::Reports::AbstractReport& rep) {
    std::vector<std::wstring> out;
    while (auto* item = rep.next()) out.push_back(item->line());
    return out;
}

TEST_F(ReportTest, CheckingTheTypeSendsNothing) {
    for (int type : {19, 20, 41}) {
        ScriptedLink drv;
        drv.checkReportType(type);
        EXPECT_TRUE(drv.sent().empty());
    }
    ScriptedLink drv;
    // Type 18 is refused both by the check and by beginReport, and neither sends anything.
    EXPECT_EQ(std::make_pair(-6, -20), raisedBy([&] { drv.checkReportType(18); }));
    EXPECT_EQ(std::make_pair(-6, -20), raisedBy([&] { drv.beginReport(18, -1); }));
    EXPECT_TRUE(drv.sent().empty());
}

// The register's answer once the control tape has no more lines (register code 24).
const Bytes kTapeEnd{0x55, 24};

TEST_F(ReportTest, JournalLinesSwapDollarAndNumeroSigns) {
    ScriptedLink drv;
    // The first read sends C3 01 00 00 and every later read sends C3 00 00 00, until the answer 55
    // 18. Text is Windows-1251 with '$' and '№' swapped, a 0x00 ends the line (so 'x' is dropped),
    // and a bare success answer gives an empty line.
    drv.expect({0xC3, 0x01, 0x00, 0x00}, {0x55, 0x00, 'a', '$', 'b', 0x00, 'x'})
        .expect({0xC3, 0x00, 0x00, 0x00}, {0x55, 0x00, 0xB9, 0xC0})   // "№А" in Windows-1251
        .expect({0xC3, 0x00, 0x00, 0x00}, kOk)
        .expect({0xC3, 0x00, 0x00, 0x00}, kTapeEnd);
    std::unique_ptr<Orn::Fptr::Reports::AbstractReport> rep = drv.beginReport(41, -1);
    ASSERT_NE(nullptr, rep);
    EXPECT_EQ(41, rep->type());
    EXPECT_EQ((std::vector<std::wstring>{L"a\u2116b", L"$\u0410", L""}), lines(*rep));
    EXPECT_EQ(nullptr, rep->next());
    // clear() returns 3 here, the number of lines read, and afterwards the report stays empty.
    EXPECT_EQ(3, rep->clear());
    EXPECT_EQ(nullptr, rep->next());
}

TEST_F(ReportTest, JournalByteWithoutACharacterKeepsTheRestOfTheLine) {
    ScriptedLink drv;
    // 0x98 has no Windows-1251 character. It becomes U+FFFD, and the bytes after it still decode.
    drv.expect({0xC3, 0x01, 0x00, 0x00}, {0x55, 0x00, 'a', 0x98, 'b', 0xC0})
        .expect({0xC3, 0x00, 0x00, 0x00}, kTapeEnd);
    std::unique_ptr<Orn::Fptr::Reports::AbstractReport> rep = drv.beginReport(41, -1);
    ASSERT_NE(nullptr, rep);
    EXPECT_EQ((std::vector<std::wstring>{L"a\uFFFDb\u0410"}), lines(*rep));
}

TEST_F(ReportTest, JournalOtherErrorsPropagate) {
    ScriptedLink drv;
    drv.expect({0xC3, 0x01, 0x00, 0x00}, {0x55, 0x00, 'a'}).failWith({0xC3, 0x00, 0x00, 0x00}, -20);
    std::unique_ptr<Orn::Fptr::Reports::AbstractReport> rep;
    // The whole tape is read inside beginReport, so a failing later read raises from there and no
    // report object is returned.
    EXPECT_EQ(-20, raisedBy([&] { rep = drv.beginReport(41, -1); }).first);
    EXPECT_EQ(nullptr, rep);
}

// The tape is read unchecked, so that its normal end is not logged as an error; every other
// error answer still ends the report with that error.
TEST_F(ReportTest, JournalErrorAnswersOtherThanTheEndPropagate) {
    for (const uint8_t registerCode : {70, 102, 122}) {
        ScriptedLink drv;
        drv.expect({0xC3, 0x01, 0x00, 0x00}, {0x55, 0x00, 'a'}).expect({0xC3, 0x00, 0x00, 0x00}, {0x55, registerCode});
        EXPECT_EQ(Orn::errorFromRegisterCode(registerCode), raisedBy([&] { drv.beginReport(41, -1); }).first)
            << int(registerCode);
        // The reads go out with check off, so the driver itself turns codes 70, 102 and 122 into
        // errors, while code 24 ends the tape quietly.
        EXPECT_FALSE(drv.sent().back().check);
    }
}

TEST_F(ReportTest, RomReportReadsBlocksUpToTheTotal) {
    ScriptedLink drv;
    // Bytes 00 05 give a total of 5. Each block's data bytes count toward it (3 and then 2), but
    // each block's last byte is not printed. The other bytes are printed as two hex digits and a
    // space.
    drv.expect({0x83}, {0x55, 0x00, 0x00, 0x05})
        .expect({0x84}, {0x55, 0x00, 0x0A, 0xFF, 0x00})   // 3 bytes counted, last one dropped
        .expect({0x84}, {0x55, 0x00, 0x01, 0x02});
    std::unique_ptr<Orn::Fptr::Reports::AbstractReport> rep = drv.beginReport(19, -1);
    ASSERT_NE(nullptr, rep);
    EXPECT_TRUE(drv.finished());
    EXPECT_EQ((std::vector<std::wstring>{L"0A FF ", L"01 "}), lines(*rep));
}

TEST_F(ReportTest, RomReportOneBlockAndEmptyTotals) {
    ScriptedLink drv;
    // Type 20 sends 9C with its parameter 2. The total of 2 is met by one two-byte block, shown as
    // "AB ".
    drv.expect({0x9C, 0x02}, {0x55, 0x00, 0x00, 0x00, 0x02}).expect({0x84}, {0x55, 0x00, 0xAB, 0xCD});
    std::unique_ptr<Orn::Fptr::Reports::AbstractReport> rep = drv.beginReport(20, 2);
    EXPECT_EQ((std::vector<std::wstring>{L"AB "}), lines(*rep));

    drv.expect({0x83}, {0x55, 0x00});   // a total missing from the answer reads as 0
    rep = drv.beginReport(19, -1);
    EXPECT_EQ(nullptr, rep->next());
    EXPECT_TRUE(drv.finished());
}

TEST_F(ReportTest, RomReportBlockWithoutDataIsAnError) {
    ScriptedLink drv;
    // The block carries no data toward the total of 0x10, so -15 is raised after exactly two
    // exchanges.
    drv.expect({0x83}, {0x55, 0x00, 0x00, 0x10}).expect({0x84}, {0x55, 0x00});
    EXPECT_EQ(-15, raisedBy([&] { drv.beginReport(19, -1); }).first);
    EXPECT_TRUE(drv.finished());
}

// ---- fiscal range and EKLZ ------------------------------------------------------------------

TEST_F(ReportTest, FiscalRangeTakesPlainDateBytes) {
    ScriptedLink drv;
    // Dates are plain binary bytes: year 95 reads as 1995 and year 7 as 2007. The shift fields are
    // read as packed digits, so 00 01 gives 1 and 12 34 gives 1234.
    drv.expect({0x63}, {0x55, 0x00, 12, 11, 95, 31, 1, 7, 0x00, 0x01, 0x12, 0x34});
    const FiscalRange r = drv.fiscalRange();
    EXPECT_EQ(12, r.first.day);
    EXPECT_EQ(11, r.first.month);
    EXPECT_EQ(1995, r.first.year);
    EXPECT_EQ(31, r.last.day);
    EXPECT_EQ(1, r.last.month);
    EXPECT_EQ(2007, r.last.year);
    EXPECT_EQ(1, r.shiftNumber);
    EXPECT_EQ(1234, r.lastShift);
}

TEST_F(ReportTest, EklzStatusFields) {
    ScriptedLink drv;
    // The amount 00 00 01 23 45 reads as 12345 and comes back as 1234500. The year 9 gives 2009,
    // and seconds are 0 because none are sent. The counter reads as 5678 and the state byte 0x0C
    // as 12. Each serial-number byte gives two digits.
    drv.expect({0xAE}, {0x55, 0x00, 0x00, 0x00, 0x01, 0x23, 0x45,   // amount
                        9, 3, 14, 10, 30,                           // year, month, day, hour, minute
                        0x00, 0x00, 0x00, 0x56, 0x78,               // counter
                        0x01, 0x23, 0x45, 0x67, 0x89,               // EKLZ number
                        0x0C, 0x00, 0x42});
    const EklzState e = drv.eklzStatus();
    EXPECT_EQ(1234500, e.total);
    EXPECT_EQ(2009, e.clock.year);
    EXPECT_EQ(3, e.clock.month);
    EXPECT_EQ(14, e.clock.day);
    EXPECT_EQ(10, e.clock.hour);
    EXPECT_EQ(30, e.clock.minute);
    EXPECT_EQ(0, e.clock.second);
    EXPECT_EQ(5678, e.counter);
    EXPECT_EQ(L"0123456789", e.serialNumber);
    EXPECT_EQ(12, e.state);
    EXPECT_EQ(42, e.shiftNumber);
}

TEST_F(ReportTest, EklzServiceCommands) {
    ScriptedLink drv;
    // Activation is command A6 and closing the archive is A7, each answered with plain success.
    drv.expect({0xA6}, kOk).expect({0xA7}, kOk);
    drv.eklzActivate();
    drv.eklzCloseArchive();
    EXPECT_TRUE(drv.finished());
}

} // namespace
