// The norvex command run as a program against norvex-emu on a pseudo-terminal.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/NorvexHost.h"
#include "tools/ToolRun.h"

namespace {

using toolrun::has;
using toolrun::norvex;
using toolrun::Outcome;
using toolrun::readFile;

// The --emulator option alone is enough to reach a register: no --device and no OpenDLL line are
// given, so a result of 0 shows the tool started an emulator and opened the library on it before
// calling GetStatus. The expected text also fixes the print layout: the export's result and text,
// then the device's text, then the answer fields.
TEST(NorvexTool, EmulatorOptionStartsOneAndOpensImplicitly) {
    const Outcome r = norvex({"--emulator", "call", "GetStatus"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "GetStatus: 0 \"Ошибок нет. Счетчики обновлены\"\n  device: \"Ошибок нет\"\n  fields: \""))
        << r.out;
}

TEST(NorvexTool, StatusCommandIsGetStatus) {
    // The status command takes no export name; its output starts the way a GetStatus call's does.
    const Outcome r = norvex({"--emulator", "status"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "GetStatus: 0 ")) << r.out;
}

TEST(NorvexTool, RunsADayFromAFileWithTextsInCodePage1251) {
    // An emulator as a child process with its tape kept in tool_tape.txt, so the printed receipt
    // can be read back after it stops.
    Orn::Host::Emulator emu(NORVEX_EMU_PATH, {"--tape", "tool_tape.txt"});
    {
        std::ofstream f("sale.txt");
        // The file uses each piece of run-file syntax at once: a comment line, a blank line, a
        // quoted name with escaped inner quotes, a trailing comment and a hexadecimal amount
        // (0x1388 is 5000).
        f << "# a sale paid in cash\n"
             "StartReceipt 0 0 0 0 0\n"
             "\n"
             "ItemReceipt \"Хлеб \\\"Бородинский\\\"\" 0 0 0 4550 1000 0   # 45.50 for one\n"
             "TenderReceipt 0 0x1388 0\n"
             "CloseReceipt\n"
             "XReport\n";
    }
    // With --device the library is opened on the emulator's terminal before the file's first line
    // is called.
    const Outcome r = norvex({"--device", emu.path(), "run", "sale.txt"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    for (const char* line : {"StartReceipt: 0 ", "ItemReceipt: 0 ", "TenderReceipt: 0 ", "CloseReceipt: 0 ",
                             "XReport: 0 "})
        EXPECT_TRUE(has(r.out, line)) << line << "\n" << r.out;
    // The 45.500000 matches the 45.50 the item line charges for one, so price and quantity reached
    // the register as written.
    EXPECT_TRUE(has(r.out, "\"45.500000\"")) << r.out;   // the receipt's total in the answer fields
    // The emulator is stopped before its tape file is read; the name printed with its inner
    // quotes, and no backslashes, shows the escapes were undone before the text was sent.
    emu.stop();
    EXPECT_TRUE(has(readFile("tool_tape.txt"), "Хлеб \"Бородинский\"")) << readFile("tool_tape.txt");
}

TEST(NorvexTool, FailingCallPrintsBothTextsAndExitsOne) {
    // With no receipt open CloseReceipt fails: exit code 1, the library's code 13 with its text,
    // and the device's own text on the next line.
    const Outcome r = norvex({"--emulator", "call", "CloseReceipt"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(has(r.out, "CloseReceipt: 13 \"При данном состоянии документа эта команда не допустима\"\n"
                           "  device: \"Не поддерживается в данном режиме устройства\"")) << r.out;
}

// A status bit, a count or the last error code is printed as a value, not as this call's code.
TEST(NorvexTool, DataResultsArePrintedAsValues) {
    {
        std::ofstream f("data_results.txt");
        f << "CloseReceipt\nGetLastDllError\nGetFldsCount\n";
    }
    // --keep-going lets the file go past CloseReceipt's failure, so both data exports after it are
    // still called, while the exit code stays 1.
    const Outcome r = norvex({"--emulator", "--keep-going", "run", "data_results.txt"});
    EXPECT_EQ(r.code, 1) << r.err;   // CloseReceipt failed; the data results did not
    // GetLastDllError prints the 13 CloseReceipt left, bare, as a value and not as a result with
    // its message.
    EXPECT_TRUE(has(r.out, "\nGetLastDllError: 13\nGetFldsCount: ")) << r.out;
    // A quoted text after the count would mean it was printed as a result code.
    EXPECT_FALSE(has(r.out, "GetFldsCount: 0 \"")) << r.out;
}

TEST(NorvexTool, WithoutOpeningTheGuardAnswers) {
    // --no-open skips the implicit OpenDLL, so XReport meets the library's unopened guard: code
    // 177, and no fields line since nothing was answered.
    const Outcome r = norvex({"--no-open", "call", "XReport"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(has(r.out, "XReport: 177 \"DLL не подключена\"\n  device: \"Описание ошибки недоступно\"\n"))
        << r.out;
    EXPECT_FALSE(has(r.out, "fields:")) << r.out;
}

TEST(NorvexTool, OpenDllGivenIsNotOpenedTwice) {
    Orn::Host::Emulator emu(NORVEX_EMU_PATH);
    // OpenDLL given on the command line with its own arguments returns 0 on the emulator's device.
    const Outcome r = norvex({"--device", emu.path(), "call", "OpenDLL", "Админ", "0", "COM1", "0"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "OpenDLL: 0 ")) << r.out;
}

TEST(NorvexTool, BuffersAreAllocatedForExportsThatFillOne) {
    // GetDllVer fills a buffer the tool supplies; the whole output is its text, with no device or
    // fields lines.
    const Outcome r = norvex({"--emulator", "call", "GetDllVer"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "GetDllVer: \"1.1.6.204\"\n");
}

TEST(NorvexTool, FailedImplicitOpenEndsTheRun) {
    // The implicit open fails on a missing device with 61442; the tool says so on the standard
    // error and calls nothing more, so XReport never appears.
    const Outcome r = norvex({"--device", "/nonexistent/tty", "call", "XReport"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(has(r.err, "OpenDLL on COM1 failed, nothing called")) << r.err;
    EXPECT_TRUE(has(r.out, "OpenDLL: 61442 ")) << r.out;
    EXPECT_FALSE(has(r.out, "XReport")) << r.out;
}

// Refused before the library opens anything: the device does not exist, yet the exit code is 2.
TEST(NorvexTool, BadCommandLinesAreUsageErrors) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"call", "NoSuchExport"}, "no export named NoSuchExport"},
        {{"call", "XReport", "1"}, "XReport takes 0 argument(s)"},
        {{"call", "ToCash"}, "ToCash takes 1 argument(s): amount:int32"},
        {{"call", "GetFldStr", "256"}, "argument 1 \"256\": expected byte 0..255"},
        {{"call", "GetFldStr", "-1"}, "expected byte 0..255"},
        {{"call", "GetErrorMessageNo", "65536"}, "expected word 0..65535"},
        {{"call", "ToCash", "12x"}, "expected int32 -2147483648..2147483647"},
        {{"call", "ToCash", "3000000000"}, "expected int32 -2147483648..2147483647"},
        {{"call", "ToCash", "0xFFFFFFFF"}, "expected int32 -2147483648..2147483647"},
        {{"call", "ToCash", ""}, "expected int32 -2147483648..2147483647"},
        {{"run", "/nonexistent/file"}, "cannot read /nonexistent/file"},
        {{"frobnicate"}, "unknown command frobnicate"},
        {{"--port"}, "--port needs a value"},
        {{"--bogus", "status"}, "unknown option --bogus"},
        {{"detect", "--bogus"}, "detect: unknown option --bogus"},
        {{}, "no command"},
    };
    // Every case runs with --device /nonexistent/tty, whose failed open would end with 1, so exit
    // code 2 proves each line was refused while parsing, before any open.
    for (const auto& c : cases) {
        std::vector<std::string> args{"--device", "/nonexistent/tty"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = norvex(args);
        EXPECT_EQ(r.code, 2) << c.message;
        EXPECT_TRUE(has(r.err, c.message)) << c.message << ": " << r.err;
    }
}

// A run stops at its first failed call: a failed line must not be followed by the payment and
// the close of a receipt it belonged to.
TEST(NorvexTool, RunStopsAtTheFirstFailedCallUnlessToldToGoOn) {
    // The negative price makes ItemReceipt fail with 65535, the line the run must stop at.
    std::ofstream("stops.txt") << "StartReceipt 0 0 0 0 0\nItemReceipt Хлеб 0 0 0 -100 1000 0\n"
                                  "TenderReceipt 0 100 0\nCloseReceipt\n";
    const Outcome r = norvex({"--emulator", "run", "stops.txt"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(has(r.out, "ItemReceipt: 65535 ")) << r.out;
    EXPECT_FALSE(has(r.out, "TenderReceipt")) << r.out;
    EXPECT_TRUE(has(r.err, "line 2 failed, the rest not called")) << r.err;

    // With --keep-going the payment and close are still called after the failed line, and the exit
    // code is still 1.
    const Outcome going = norvex({"--emulator", "--keep-going", "run", "stops.txt"});
    EXPECT_EQ(going.code, 1);
    EXPECT_TRUE(has(going.out, "TenderReceipt: ")) << going.out;
    EXPECT_TRUE(has(going.out, "CloseReceipt: ")) << going.out;
}

TEST(NorvexTool, BothProgramsTellTheirVersion) {
    // Both programs print the project version they were built with.
    EXPECT_EQ(norvex({"--version"}).out, "norvex " NORVEX_PROJECT_VERSION "\n");
    Orn::Host::ProcessOptions o;
    Orn::Host::Process emu(NORVEX_EMU_PATH, {"--version"}, o);
    // rest() reads what the emulator printed until it ends.
    EXPECT_EQ(emu.rest(), "norvex-emu " NORVEX_PROJECT_VERSION "\n");
    EXPECT_EQ(emu.wait(), 0);
}

TEST(NorvexTool, RunFileErrorsNameTheLine) {
    std::ofstream("bad.txt") << "# fine\nGetStatus\nItemReceipt \"unterminated\n";
    const Outcome r = norvex({"--device", "/nonexistent/tty", "run", "bad.txt"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(has(r.err, "line 3: unterminated quote")) << r.err;
}

TEST(NorvexTool, HelpListsEveryExportWithItsArguments) {
    const Outcome r = norvex({"--help"});
    ASSERT_EQ(r.code, 0);
    // Help names each export's arguments with their types; GetErrorMessageNo's [buffer] comes
    // before its code argument.
    EXPECT_TRUE(has(r.out, "\n  ItemReceipt name:text unused2:int32 unused3:int32 unused4:int32 price:int32 "
                           "quantity:int32 unused7:int32\n")) << r.out;
    EXPECT_TRUE(has(r.out, "\n  GetErrorMessageNo [buffer] code:word\n")) << r.out;
    EXPECT_TRUE(has(r.out, "OpenDLL(admin, password, \"COM<port>\", 0)")) << r.out;
    const Outcome list = norvex({"exports"});
    size_t lines = 0;
    for (char c : list.out) lines += c == '\n';
    // exports prints one line per export, so adding or removing an export changes this count.
    EXPECT_EQ(lines, 242u);
}

} // namespace

namespace {

// The library's log of one run of the tool, written into a folder of its own.
std::string logOf(const std::vector<std::string>& args, const std::string& dir) {
    // The folder is made afresh so the log read back holds this run only.
    std::string cmd = "rm -rf " + dir + " && mkdir -p " + dir;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    Orn::Host::ProcessOptions o;
    o.captureErrors = true;
    // NORVEX_DATA_DIR points the library's log into that folder.
    o.environment = {{"NORVEX_DATA_DIR", dir}};
    Orn::Host::Process p(NORVEX_TOOL_PATH, args, o);
    // The output is drained and the process waited for, so the log is whole before it is read.
    p.rest();
    p.wait();
    return readFile(dir + "/norvex_log.txt");
}

TEST(NorvexLog, ResultLineBesideEveryEntryLineAndNoErrorAtTheEndOfTheTape) {
    std::ofstream("day.txt") << "CloseReceipt\nStartReceipt 0 0 0 0 0\nItemReceipt Хлеб 0 0 0 4550 1000 0\n"
                                "TenderReceipt 0 4550 0\nCloseReceipt\nXReport\nShiftClose\nEJNoDoc 1\n";
    // At level 3 each call writes an entry line (>>) and a result line (<<); the day starts with a
    // failing CloseReceipt and ends with EJNoDoc.
    const std::string log = logOf({"--emulator", "--log-level", "3", "--keep-going", "run", "day.txt"}, "log3");
    for (const char* pair : {"] >> OpenDLL()\r\n", "] << OpenDLL() 0\r\n", "] >> XReport()\r\n", "] << XReport() 0\r\n",
                             "] >> ShiftClose()\r\n", "] << ShiftClose() 0\r\n", "] >> EJNoDoc() 1\r\n",
                             "] << CloseDLL() 0\r\n",
                             "] << CloseReceipt() 13: Не поддерживается в данном режиме устройства\r\n"})
        EXPECT_TRUE(has(log, pair)) << pair << "\n" << log;
    // The register's "no more lines" ends every reading of the control tape; it is no error.
    EXPECT_TRUE(has(log, "] send C3 ")) << "the control tape was read";
    // The control tape's end-of-lines answer must not be logged as error -17.
    EXPECT_FALSE(has(log, "Ошибка -17")) << log;
    // Byte records only appear from level 4 up.
    EXPECT_FALSE(has(log, "serial write:")) << "byte records are level 4";
}

TEST(NorvexLog, SerialRecordsCarryAPrintableColumn) {
    // Level 4 adds a record for every serial write, with the bytes, the count written and their
    // printable column.
    const std::string log = logOf({"--emulator", "--log-level", "4", "call", "GetStatus"}, "log4");
    // ENQ alone, then a block whose text shows between the bars.
    EXPECT_TRUE(has(log, "serial write: 05 (1/1 bytes) |.|\r\n")) << log;
    EXPECT_TRUE(has(log, "reply ")) << log;
}

// Without a data directory the log goes where the user runs the command, and it says where.
TEST(NorvexLog, WrittenInTheCurrentDirectoryAndNamed) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string log = std::string(cwd) + "/norvex_log.txt";
    // A log left in the current folder is removed first, so what is read comes from this run.
    std::remove(log.c_str());
    Orn::Host::ProcessOptions o;
    o.captureErrors = true;
    // An empty NORVEX_DATA_DIR counts as none, sending the log to the current folder.
    o.environment = {{"NORVEX_DATA_DIR", ""}};
    Orn::Host::Process p(NORVEX_TOOL_PATH, {"--emulator", "--log-level", "2", "call", "CloseReceipt"}, o);
    p.rest();
    // The standard error is taken before the wait, then checked for the line naming the log's
    // place.
    const std::string err = p.errors();
    EXPECT_EQ(p.wait(), 1);
    EXPECT_TRUE(has(err, "norvex: log in " + log + "\n")) << err;
    EXPECT_TRUE(has(readFile(log), "<< CloseReceipt() 13: ")) << readFile(log);
}

// A device the system refuses for a reason of its own is said in the system's words.
TEST(NorvexLog, SystemErrorsAsText) {
    // A path of 305 characters is over the system's name limit, so the open fails and the log
    // gives the system's text and error number.
    const std::string tooLong = "/tmp/" + std::string(300, 'x');
    const std::string log = logOf({"--device", tooLong, "--log-level", "2", "status"}, "log2");
    EXPECT_TRUE(has(log, "serial: Порт не найден: " + tooLong + ": failed: File name too long (36)\r\n")) << log;
}

} // namespace
