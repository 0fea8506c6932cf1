// A whole day at the till, every byte both ways: the built library loaded as a host loads it
// drives the emulator over a pseudo-terminal through a recorder that writes the bytes down, and
// the record must equal tests/recorded_day/day.txt byte for byte. The register's clock and the
// computer's clock as the library sees it stand still (and the time zone is fixed), so every run
// sends and answers the same; each call's line in the record is followed by its result and
// answer fields.
//
// A change to the library's inside must leave this record as it is. A change that is meant to
// alter what goes on the line records the day again:
//     NORVEX_RECORD_DAY=1 build/tests/recorded_day/test_recorded_day
// and the new day.txt is reviewed and committed with it.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "WireRecorder.h"
#include "core/Platform.h"
#include "core/StringUtils.h"
#include "emulator/Emulator.h"
#include "norvex.h"
#include "support/BuiltHost.h"

namespace {

const char* const kGolden = NORVEX_SOURCE_DIR "/tests/recorded_day/day.txt";

template <typename F> F* exportFn(const char* name) {
    static Orn::Test::Library library;
    return library.fn<F>(name);
}
#define NX(name) exportFn<decltype(::name)>(#name)

std::string cp(const wchar_t* text) { return Orn::Utils::String::toCp1251(text); }
std::string utf8(const char* cp1251) {
    return Platform::toUtf8(Orn::Utils::String::fromCp1251(cp1251, static_cast<int>(std::strlen(cp1251))));
}

// An argument or a result as the record shows it: texts (code page 1251) in UTF-8 and quotes.
std::string shown(const char* text) { return text ? "\"" + utf8(text) + "\"" : "null"; }
std::string shown(char* text) { return shown(static_cast<const char*>(text)); }
std::string shown(std::nullptr_t) { return "null"; }
template <typename T> std::string shown(T v) {
    if constexpr (std::is_floating_point<T>::value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", v);
        return text;
    } else {
        return std::to_string(static_cast<long long>(v));
    }
}

std::string answerFields() {
    std::string out = "  fields:";
    const int32_t n = NX(GetFldsCount)();
    for (int32_t i = 0; i < n; ++i) {
        std::vector<char> buffer(NORVEX_BUFFER_SIZE, 0);
        out += " " + shown(NX(GetFldStr)(static_cast<uint8_t>(i), buffer.data()));
    }
    return out;
}

std::string errorText() {
    std::vector<char> buffer(NORVEX_BUFFER_SIZE, 0);
    return shown(NX(GetErrorMessage)(buffer.data()));
}

class Day {
public:
    explicit Day(Orn::Test::WireRecorder& wire) : wire_(wire) {}

    // One operation: its line, then its result (with the error text when it failed) and the
    // answer fields it left.
    template <typename R, typename... P, typename... A> R op(const char* name, R (*f)(P...), A... args) {
        std::string line = std::string("# ") + name + "(";
        [[maybe_unused]] const char* separator = "";
        ((line += separator + shown(args), separator = ", "), ...);
        wire_.note(line + ")");
        const R result = f(static_cast<P>(args)...);
        std::string after = "= " + shown(result);
        if (result != 0) after += " " + errorText();
        wire_.note(after);
        wire_.note(answerFields());
        return result;
    }

private:
    Orn::Test::WireRecorder& wire_;
};
#define OP(name, ...) day.op(#name, NX(name), ##__VA_ARGS__)

// The clock of the whole day, the register's and the computer's: far enough ahead that the
// journal's one-year trim never removes what the day stored.
std::time_t dayClock() {
    std::tm t{};
    t.tm_year = 2087 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 14;
    t.tm_hour = 10;
    t.tm_min = 15;
    t.tm_sec = 30;
    return timegm(&t);
}

void openingAndReads(Day& day) {
    OP(OpenDLL, "Admin", "0", "COM1", 0);
    OP(StartSeans);
    OP(GetStatus);
    OP(GetStatusPlus);
    OP(GetSerialNum);
    OP(GetFiscalNums);
    OP(GetNumbers);
    OP(GetResource);
    OP(GetParamDoc);
    OP(GetDate);
    OP(SetDateEx, "140387", "1015");
    OP(SetHeader, "H1", "H2", "H3", "H4");
    OP(SetHeaderNew, "N1", "N2", "N3", "N4", "N5", cp(L"Добро пожаловать").c_str());
    OP(ChangeOpName, "Petrov");
    OP(SetPassword, "0");
    OP(SetInterfaceParam, "115200", 0, 0);
    OP(CashDriverOpen);
    OP(ShiftOpen, cp(L"Смена Ивановой").c_str());
}

void cashIn(Day& day) {
    OP(ToCash, 100000);
    OP(ToCashPlus, 2550, cp(L"Размен").c_str());
    OP(ToCashEx, "10.00", "");
}

void saleWithEverything(Day& day) {
    OP(StartReceipt, 0, 0, 0, 0, 0);
    OP(ItemReceipt, cp(L"Хлеб").c_str(), 0, 0, 0, 4550, 2000, 0);
    OP(ItemReceiptPlus, cp(L"Молоко").c_str(), 0, 0, 0, cp(L"шт").c_str(), 8990, 1000, 0);
    OP(ItemReceiptEx, cp(L"Сыр").c_str(), 0, 0, 0, "", "123.45", 1500, 0);
    OP(ItemReceiptExx, "Tea", 0, 0, 0, "", "10.5", "2000", 0);
    OP(ComissionReceipt, 1, 0, 500);
    OP(ComissionReceiptPlus, 0, 0, 200, "");
    OP(ComissionReceiptEx, 1, 0, "1.50", "");
    OP(ComissionReceiptExx, 0, 0, "2.00", "");
    OP(BarcodeReceipt, 3, 1, 0, 40, 0, "96385074");
    OP(CommentReceipt, cp(L"Спасибо за покупку").c_str());
    OP(TenderReceipt, 1, 5000, 0);
    OP(TenderReceiptPlus, 2, 3000, 0, "card");
    OP(TenderReceiptEx, 0, "500.00", 0, "");
    OP(CloseReceipt);
    OP(GetNumbers);
}

void otherReceipts(Day& day) {
    OP(StartReceipt, 1, 0, 0, 0, 0);
    OP(ItemReceipt, cp(L"Хлеб").c_str(), 0, 0, 0, 4550, 1000, 0);
    OP(TenderReceipt, 0, 4550, 0);
    OP(CloseReceipt);
    OP(StartReceiptPlus, 4, 0, 0, 0, 0, 0);
    OP(ItemReceipt, "Scrap", 0, 0, 0, 1000, 3000, 0);
    OP(CloseReceipt);
    OP(StartReceipt, 5, 0, 0, 0, 0);
    OP(ItemReceipt, "Scrap", 0, 0, 0, 1000, 1000, 0);
    OP(CloseReceipt);
    OP(StartReceipt, 3, 0, 0, 0, 0);
    OP(StartReceipt, 0, 0, 0, 0, 0);
    OP(ItemReceipt, "X", 0, 0, 0, 100, 1000, 0);
    OP(CancelReceipt);
    OP(StartReceiptNF);
    OP(LineReceiptNF, cp(L"Первая строка").c_str());
    OP(LinesReceiptNF, "second", "third", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "tenth");
    OP(CloseReceiptNF);
}

void fiscalDocuments(Day& day) {
    OP(OpenFiscalDoc, 0, 0, 0, 1, 0, 0, 0, 0, 0, 12345);
    OP(AddPosField, 0, 0, 0, 1, 0, 0, 2, 0, 0, 2, 20, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0);
    OP(AddFreeField, 6, 2, 0, 0, 0, cp(L"Подпись").c_str());
    OP(PrintFiscalReceipt);
    OP(OpenFiscalDocEx, 0, 0, 0, 1, 0, 0, 0, 0, 0, "5000");
    OP(AddPosField77, 0, 0, 0, 1, 0, 0, 2, 0, 0, 2, 20, 0, 3, 0, 0, 999, 999, 0, 0, 0, 0, 4, 0, 0, 5, 0, 0);
    OP(AddFreeField77, 6, 0, 0, 0, 0, "free");
    OP(PrintFiscalSlip);
    OP(OpenFiscalDocEx77, 0, 0, 0, 1, 0, 0, 0, 0, 0, "2000");
    OP(PrintFiscalSlip77);
    OP(OpenFiscalDoc77, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1000);
    OP(CloseFreeDoc);
    OP(OpenFiscalDoc, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1000);
    OP(CloseFreeDoc77);
}

void freeDocuments(Day& day) {
    OP(OpenFDoc);
    OP(PrintFDoc, "abcdefghij", 4);
    OP(PrintOEMDoc, cp(L"Проверка").c_str(), 20);
    OP(PrintOEMCRLFDoc, cp(L"Вторая").c_str(), 3);
    OP(PrintBarcodeFDoc, 3, 0, 40, 0, 1, 8, "96385074999");
    OP(FreeDoc, "--tail", 2);
    OP(FreeDocCut);
    OP(FreeDocCutPlus, 3);
    OP(CloseFDoc);
    OP(OpenFDoc);
    OP(CloseFDocPlus);
    OP(OpenFDoc);
    OP(CloseFDocEx, 0, 0);
}

void cashOutAndTotals(Day& day) {
    OP(FromCash, 30000);
    OP(FromCashPlus, 100, cp(L"Инкассация").c_str());
    OP(FromCashEx, "1.00", "");
    OP(GetMony);
    OP(GetEReport, 0x34, 0);
    OP(GetEReport, 0x35, 0);
    OP(GetEReport, 0x36, 0);
    OP(GetEReport, 0x36, 1);
    OP(GetEReport, 0x37, 0);
}

void reportsAndJournal(Day& day) {
    OP(XReport);
    OP(EJPrint);
    OP(EJNoDoc, 2);
    OP(EJNoReport, 2, 4);
    OP(ShiftClose);
    OP(EJPrintEx, 1);
    OP(ShiftOpenEx, 7, 7, "Cashier");
    OP(StartReceipt, 0, 0, 0, 0, 0);
    OP(ItemReceipt, "Tea", 0, 0, 0, 2000, 1000, 0);
    OP(TenderReceipt, 0, 2000, 0);
    OP(CloseReceipt);
    OP(ShiftCloseEx);
    OP(GetStatus);
    OP(CloseDLL);
    OP(OpenDLLPlus, "Admin", "0", "COM1", "115200", 0);
    OP(GetStatus);
    OP(CloseDLL);
}

std::atomic<bool> g_clockStopped{false};

} // namespace

// The library prints the computer's date and time in fiscal documents. It is loaded into this
// program, whose clock_gettime (exported) answers for the computer's clock while the day runs.
extern "C" int clock_gettime(clockid_t clock, struct timespec* ts) {
    if (clock == CLOCK_REALTIME && g_clockStopped) {
        ts->tv_sec = dayClock();
        ts->tv_nsec = 0;
        return 0;
    }
    return static_cast<int>(syscall(SYS_clock_gettime, clock, ts));
}

namespace {

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Where two records part, with the lines around it.
std::string firstDifference(const std::string& expected, const std::string& actual) {
    const std::vector<std::string> e = lines(expected), a = lines(actual);
    size_t i = 0;
    while (i < e.size() && i < a.size() && e[i] == a[i]) ++i;
    std::ostringstream out;
    out << "first difference at line " << i + 1 << " (expected " << e.size() << " lines, got " << a.size() << ")\n";
    const size_t from = i > 6 ? i - 6 : 0;
    for (size_t k = from; k < i; ++k) out << "  " << e[k] << '\n';
    for (size_t k = i; k < e.size() && k < i + 4; ++k) out << "- " << e[k] << '\n';
    for (size_t k = i; k < a.size() && k < i + 4; ++k) out << "+ " << a[k] << '\n';
    return out.str();
}

TEST(RecordedDay, EveryByteOfTheDayAsRecorded) {
    setenv("TZ", "UTC", 1);
    tzset();
    unsetenv("QLM9_LOG_LVL");
    char folder[] = "/tmp/norvex-day-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    setenv("NORVEX_DATA_DIR", folder, 1);

    Orn::Emu::Emulator emu(53);
    std::string error;
    ASSERT_TRUE(emu.start(&error)) << error;
    // Reports end by the polls the library makes, never by the time a loaded machine takes.
    emu.withRegister([](Orn::Emu::Register& r) {
        r.stopClock(dayClock());
        r.setReportTime(600000);
    });
    Orn::Test::WireRecorder wire;
    ASSERT_TRUE(wire.start(emu.devicePath(), &error)) << error;
    setenv("NORVEX_TTY", wire.hostPath().c_str(), 1);

    Day day(wire);
    g_clockStopped = true;
    openingAndReads(day);
    cashIn(day);
    saleWithEverything(day);
    otherReceipts(day);
    fiscalDocuments(day);
    freeDocuments(day);
    cashOutAndTotals(day);
    reportsAndJournal(day);
    g_clockStopped = false;
    const std::string actual = wire.transcript();
    wire.stop();
    emu.stop();
    unsetenv("NORVEX_TTY");
    EXPECT_EQ(std::system((std::string("rm -rf ") + folder).c_str()), 0);

    if (std::getenv("NORVEX_RECORD_DAY")) {
        std::ofstream(kGolden, std::ios::binary) << actual;
        std::printf("recorded the day into %s (%zu lines)\n", kGolden, lines(actual).size());
        return;
    }
    const std::string expected = readFile(kGolden);
    ASSERT_FALSE(expected.empty()) << kGolden << " is missing: record it with NORVEX_RECORD_DAY=1";
    if (actual != expected) {
        std::ofstream("day.actual.txt", std::ios::binary) << actual;
        ADD_FAILURE() << "the day's bytes differ from " << kGolden << "\n"
                      << firstDifference(expected, actual) << "whole record of this run: day.actual.txt in "
                      << "the test's folder (diff -u " << kGolden << " day.actual.txt)";
    }
}

} // namespace
