// The scripted driver behind the adapter tests.
#include "FakeDriver.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "core/Platform.h"
#include "core/StringUtils.h"
#include "fptr/Reports.h"
#include "graphic/Picture.h"

namespace adapter_test {

using namespace Orn;
using namespace Orn::Fptr;

// A function-local static, so every FakeDriver and every test share one Script for the whole
// process. The journal outlives driver replacement, and fields stay as the last test left them
// unless a test resets them.
Script& script() {
    static Script s;
    return s;
}

// Starts at the first exact match of first and runs to the end. If there is no match, find gives
// end and the result is empty.
std::vector<std::string> Script::callsFrom(const std::string& first) const {
    auto it = std::find(calls.begin(), calls.end(), first);
    return std::vector<std::string>(it, calls.end());
}

// Counts whole-string matches only; prefixes do not count.
size_t Script::count(const std::string& call) const {
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

namespace {

// Keeps the low byte of each wide character, so only ASCII text comes through intact. Only the
// setCaption entry uses it.
std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// Cyrillic text enters the journal as UTF-8, which is how the tests write literals such as "КОПИЯ
// ЧЕКА".
std::string utf8(const std::wstring& w) { return Platform::toUtf8(w); }

// Trims std::to_string's six decimals. For example, 1.0 gives "1.000000", then "1.", then "1", and
// 2.5 gives "2.5". The '.' stops the zero trim, so 100 stays "100".
std::string number(double v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// The scripted control tape as a journal-data report.
class TapeReport : public Reports::AbstractReport {
public:
    // One text item per tape line, typed 41, then rewound so reading starts at the first line.
    void start() override {
        for (const std::wstring& line : script().tape) append(std::make_unique<Reports::TextReportItem>(line));
        setType(41);
        rewind();
    }
};

// Each override writes its call to the journal through note() before answering from the Script. A
// listed fault therefore fails the call after it is recorded.
class FakeDriver : public AbstractFptrDriver {
public:
    explicit FakeDriver(int model) : model_(model) {}
    // Logs "~driver <model>" so a test can see when the adapter drops a driver.
    ~FakeDriver() override { script().calls.push_back("~driver " + std::to_string(model_)); }

    // Every capability is claimed; isModel accepts only the code the driver was built with.
    bool hasCapability(unsigned) const override { return true; }
    bool isModel(int code) const override { return code == model_; }
    void setSettings(const Settings& settings) override {
        note("setSettings");
        script().port = settings.find(L"Port").toInt();
    }
    void setEnabled(bool on) override {
        // Passes the full text and the bare name, so a fault keyed either "setEnabled 1" or
        // "setEnabled" fails it.
        note(on ? "setEnabled 1" : "setEnabled 0", "setEnabled");
        script().enabled = on;
    }
    bool isEnabled() const override { return script().enabled; }
    void beginCall() override { script().fiscalTaken = false; }
    bool fiscalCommandTaken() const override { return script().fiscalTaken; }

    std::optional<ModeState> state() override {
        note("state");
        return script().state;
    }
    DeviceInfo info() override {
        note("info");
        const Script& s = script();
        DeviceInfo d;
        // 0xFF stands for the mode when state() has no answer.
        d.mode = s.state ? s.state->mode : 0xFF;
        Status st;
        st.model = s.model;
        st.flags = s.flags;
        // Bit 0x01 is fiscal, 0x08 paper loaded and 0x20 bit5. The default flags 0x08 thus mean
        // paper loaded and not fiscal.
        st.fiscal = (s.flags & 0x01) != 0;
        st.paperLoaded = (s.flags & 0x08) != 0;
        st.bit5 = (s.flags & 0x20) != 0;
        st.chequeState = s.checkState;
        st.serialNumber = s.serial;
        st.shiftOpen = s.shiftOpened;
        st.shiftNumber = s.shiftNumber;
        d.status = st;
        // The receipt part appears only when checkNumber is set.
        if (s.checkNumber) d.cheque = ChequeState{0, 0, s.checkState, *s.checkNumber, 0};
        // A negative pixelLineLength leaves print absent. Its character length is always built as
        // 0 here, so info() never gives a non-zero charLineLength; that length comes only from
        // printSettings().
        if (s.pixelLineLength >= 0) d.print = PrintSettings{0, s.pixelLineLength};
        d.charLineLength = d.print ? d.print->charLineLength : 0;
        // Runs last, so it can override anything set above.
        if (s.onInfo) s.onInfo(d);
        return d;
    }

    Amount amountRegister(int reg, int first, int second) override {
        noteRegister(reg, first, second);
        const Script& s = script();
        const auto it = s.registers.find(reg);
        // The amounts function, when set, wins over the registers map; a register missing from the
        // map reads 12.34.
        const double v = s.amounts ? s.amounts(reg, first, second) : it != s.registers.end() ? it->second : 12.34;
        // Rounds to hundredths with scale 2: 12.34 becomes 1234 and -5 becomes -500.
        return Amount{std::llround(v * 100), 2};
    }
    int64_t countRegister(int reg) override {
        noteRegister(reg, 0, 0);
        const auto it = script().counts.find(reg);
        // Count registers missing from the map read 0.
        return it != script().counts.end() ? it->second : 0;
    }
    // Each fixed read is logged as its register number with zeros, for example "getRegister
    // 22,0,0", so a fault can target one read.
    Clock clockRegister() override { noteRegister(17, 0, 0); return Clock{}; }
    ShiftState shiftState() override { noteRegister(18, 0, 0); return script().shift; }
    ChequeState chequeState() override {
        noteRegister(19, 0, 0);
        // An unset checkNumber reads as receipt number 0.
        return ChequeState{0, 0, script().checkState, script().checkNumber.value_or(0), 0};
    }
    ChequeTotals chequeTotals() override {
        // Goes through amountRegister, so it is logged, faults and reads values as register 20.
        const Amount total = amountRegister(20, 0, 0);
        return ChequeTotals{total, Amount{0, 2}, Amount{0, 2}};
    }
    int64_t lastShift() override { noteRegister(21, 0, 0); return script().lastShift; }
    std::wstring serialNumber() override { noteRegister(22, 0, 0); return script().serial; }
    ModelVersion modelVersion() override { noteRegister(23, 0, 0); return ModelVersion{script().model, 0, 0}; }
    PrintSettings printSettings() override {
        noteRegister(24, 0, 0);
        // Negative script values clamp to 0, so these fields are never negative here.
        return PrintSettings{std::max(0, script().charLineLength), std::max(0, script().pixelLineLength)};
    }
    FiscalizationRecord fiscalizationRecord() override { noteRegister(27, 0, 0); return script().fiscalization; }
    EklzRecord eklzRecord() override { noteRegister(28, 0, 0); return script().eklz; }

    void resetMode() override { note("resetMode"); }
    void setMode(int mode, int64_t password) override {
        note("setMode " + std::to_string(mode), "setMode");
        // Keeps the operator password for tests to check.
        script().password = password;
    }
    void setDate(int day, int month, int year) override {
        note("setDate " + std::to_string(day) + "." + std::to_string(month) + "." + std::to_string(year), "setDate");
    }
    void setTime(int hour, int minute, int second) override {
        note("setTime " + std::to_string(hour) + ":" + std::to_string(minute) + ":" + std::to_string(second), "setTime");
    }
    void setSerialNumber(const std::wstring&) override { note("setSerialNumber"); }
    void fiscalization(int64_t, int64_t, int64_t) override { note("fiscalization"); }
    void resetSettings() override { note("resetSettings"); }
    void resetSummary() override { note("resetSummary"); }
    void initTables() override { note("initTables"); }

    void openCheque(int type, bool checkOnly) override {
        note("openCheque " + std::to_string(flagsByte(checkOnly)) + " " + std::to_string(type), "openCheque");
    }
    // The price is the integer line.price (19.99 arrives as 1999), and the quantity is trimmed by
    // number(). The name is written in UTF-8 inside quotes, giving for example "registration 1 500
    // 1 flags=0 \"\"".
    void registration(const Line& line, const TextLayout&) override {
        note("registration " + std::to_string(line.chequeType) + " " + std::to_string(line.price) + " " +
                 number(line.quantity) + " flags=" + std::to_string(line.flags) + " \"" + utf8(line.name) + "\"",
             "registration");
    }
    bool discount(int kind, int sign, int64_t value, bool checkOnly) override {
        note("discount " + std::to_string(flagsByte(checkOnly)) + " " + std::to_string(kind) + " " + std::to_string(sign) + " " +
                 std::to_string(value),
             "discount");
        return true;
    }
    void resetLastDiscount() override { note("resetLastDiscount"); }
    PaymentResult payment(int type, int64_t sum, bool checkOnly) override {
        note("payment " + std::to_string(flagsByte(checkOnly)) + " " + std::to_string(type) + " " + std::to_string(sum), "payment");
        // Hands back the scripted remainder and change without any arithmetic.
        return PaymentResult{script().remainder, script().change};
    }
    void closeCheque(int type, bool checkOnly) override {
        note("closeCheque " + std::to_string(flagsByte(checkOnly)) + " " + std::to_string(type), "closeCheque");
    }
    void cancelCheque() override { note("cancelCheque"); }
    void moveCash(int direction, int64_t sum, bool checkOnly) override {
        note("moveCash " + std::to_string(direction) + " " + std::to_string(flagsByte(checkOnly)) + " " + std::to_string(sum), "moveCash");
    }
    // Always reports 0.
    int64_t summ() override { note("summ"); return 0; }
    void summTax(int64_t, int, int, bool) override { note("summTax"); }
    void openSession(const std::wstring&, bool) override { note("openSession"); }
    void beginDocument() override { note("beginDocument"); }
    void printLastCopy() override { note("printLastCopy"); }

    void printText(const std::wstring& text) override {
        note("printText \"" + utf8(text) + "\"", "printText");
        // Every printed text is also kept in order in printed.
        script().printed.push_back(text);
    }
    // No wrapping of its own: the text goes out as one line.
    void printWrapped(const std::wstring& text, int, const TextLayout&) override { printText(text); }
    void printFormattedText(const std::wstring& text, const TextFormat& format) override {
        // Only attributes.bit1 goes into the journal, as "91=true" or "91=false"; the other format
        // fields are left out.
        note("printFormattedText \"" + utf8(text) + "\" 91=" + (format.attributes.bit1 ? "true" : "false"),
             "printFormattedText");
        script().printed.push_back(text);
    }
    void addTextField(const std::wstring& text, const TextAttributes&, bool) override {
        note("addTextField \"" + utf8(text) + "\"", "addTextField");
    }
    bool textFieldFits(const std::wstring& text, const TextAttributes&, bool) override {
        // Compares the length in wide characters with textFieldLimit and writes nothing to the
        // journal, so no fault can reach it.
        return text.size() <= script().textFieldLimit;
    }
    void printHeader() override { note("printHeader"); }
    void printFooter() override { note("printFooter"); }
    void writeRawData(const uint8_t*, int) override { note("writeRawData"); }
    void cut(bool partial) override { note(partial ? "cut partial" : "cut full", "cut"); }
    void beep() override { note("beep"); }
    void openDrawer() override { note("openDrawer"); }
    void printPicture(Graphic::Picture& picture, int offset, int) override {
        note("printPicture " + std::to_string(offset) + " " + std::to_string(picture.width()), "printPicture");
    }
    int uploadPicture(Graphic::Picture&, int) override { note("uploadPicture"); return 0; }
    void downloadPicture(Graphic::Picture&, int) override { note("downloadPicture"); }
    void printPictureFromMemory(int, int) override { note("printPictureFromMemory"); }
    PictureArray pictureArrayStatus() override { note("pictureArrayStatus"); return PictureArray{}; }
    PictureInfo pictureStatus(int) override { note("pictureStatus"); return PictureInfo{}; }
    void deleteLastPicture() override { note("deleteLastPicture"); }
    void clearPictureArray() override { note("clearPictureArray"); }

    void report(int type, int64_t, bool) override { note("report " + std::to_string(type), "report"); }
    void checkReportType(int) override { note("checkReportType"); }
    std::unique_ptr<Reports::AbstractReport> beginReport(int type, int) override {
        note("beginReport " + std::to_string(type), "beginReport");
        // Only type 41 yields a report; any other type gives nullptr after being logged.
        if (type != 41) return nullptr;
        auto report = std::make_unique<TapeReport>();
        report->start();
        return report;
    }
    FiscalRange fiscalRange() override { note("fiscalRange"); return FiscalRange{}; }
    EklzState eklzStatus() override { note("eklzStatus"); return EklzState{}; }
    void eklzActivate() override { note("eklzActivate"); }
    void eklzCloseArchive() override { note("eklzCloseArchive"); }

    bool setValue(int n, double value) override {
        note("setValue " + std::to_string(n) + "=" + number(value), "setValue");
        return true;
    }
    std::optional<double> value(int n) override {
        note("value " + std::to_string(n), "value");
        const auto it = script().values.find(n);
        // Value 57 always answers value57; other numbers come from values, defaulting to 0, so the
        // result is never empty.
        return n == 57 ? script().value57 : it != script().values.end() ? it->second : 0;
    }
    // Reports every value as unsupported.
    bool isValueSupported(int) override { note("isValueSupported"); return false; }
    std::wstring valueMapping(int) override { note("valueMapping"); return std::wstring(); }
    void setCaption(int n, const std::wstring& text) override {
        note("setCaption " + std::to_string(n) + " " + narrow(text), "setCaption");
    }
    std::wstring caption(int number) override {
        note("caption " + std::to_string(number), "caption");
        return script().captionText;
    }
    bool isCaptionSupported(int) override { note("isCaptionSupported"); return false; }
    void setTableField(int, int, int, int, const std::wstring&) override { note("setTableField"); }
    std::wstring tableField(int, int, int, int) override { note("tableField"); return std::wstring(); }
    std::wstring runCommand(const std::wstring&) override { note("runCommand"); return std::wstring(); }

private:
    // All register reads share the bare name "getRegister", so one fault under that key fails
    // every read.
    void noteRegister(int reg, int first, int second) {
        note("getRegister " + std::to_string(reg) + "," + std::to_string(first) + "," + std::to_string(second),
             "getRegister");
    }
    // Records the call, then fails it when the script lists its text or its bare name.
    void note(const std::string& call, const std::string& name = std::string()) {
        Script& s = script();
        // The call is journaled before the fault check, so a failed call still shows in calls and
        // in count().
        s.calls.push_back(call);
        auto it = s.faults.find(call);
        // The exact text is looked up first, so a fault keyed by the full text wins over one keyed
        // by the bare name.
        if (it == s.faults.end() && !name.empty()) it = s.faults.find(name);
        if (it == s.faults.end()) return;
        const Fault f = it->second;
        switch (f.kind) {
        // A register fault raises through raiseError with its code and parameter code. The other
        // kinds throw, in order, a bad_alloc, a runtime_error and a plain int 42.
        case Failure::Register: raiseError(f.code, f.parameterCode); break;
        case Failure::OutOfMemory: throw std::bad_alloc();
        case Failure::Standard: throw std::runtime_error("unexpected");
        case Failure::Unknown: throw 42;
        }
    }

    int model_;
};

} // namespace

// Records each model code asked for. The new driver is returned raw and nothing here keeps it.
AbstractFptrDriver* fakeRegistry(int modelCode) {
    script().createdModels.push_back(modelCode);
    return new FakeDriver(modelCode);
}

} // namespace adapter_test
