// State file and paper tape output.
#include "emulator/Register.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/Platform.h"

namespace Orn::Emu {

namespace {

// Two uppercase hex digits per byte, high nibble first, with nothing between them: {0x0A, 0xF3}
// gives "0AF3", and an empty byte string gives an empty string.
std::string hex(const Bytes& b) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (uint8_t x : b) { s += d[x >> 4]; s += d[x & 15]; }
    return s;
}

// Reverses hex() and also accepts lowercase digits, so "0aF3" gives {0x0A, 0xF3}. An odd length or
// any non-hex character fails, leaving out with only the bytes decoded so far. An empty string
// succeeds with out empty.
bool unhex(const std::string& s, Bytes& out) {
    out.clear();
    if (s.size() % 2) return false;
    for (size_t i = 0; i < s.size(); i += 2) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            char ch = s[i + static_cast<size_t>(k)];
            int n = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                  : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : -1;
            if (n < 0) return false;
            v = v * 16 + n;
        }
        out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

// Reads in exactly the order save() writes the "totals" line: per operation its registrations,
// discounts, receipts and five payments, then the five trailing counters. A missing or non-numeric
// value is caught by the caller's in.fail() check.
void readTotals(std::istream& in, ShiftTotals& t) {
    for (int op = 0; op < 7; ++op) {
        in >> t.registrations[op] >> t.discounts[op] >> t.receipts[op];
        for (int p = 0; p < 5; ++p) in >> t.payments[op][p];
    }
    in >> t.annulled >> t.cashIn >> t.cashOut >> t.cashInCount >> t.cashOutCount;
}

// The field order matches the "fm" lines written by save(); extraction errors surface through the
// caller's stream state.
FiscalRecord readFiscalRecord(std::istream& in) {
    FiscalRecord rec;
    in >> rec.shift >> rec.day >> rec.month >> rec.year >> rec.sales >> rec.returns >> rec.purchases
       >> rec.purchaseReturns;
    return rec;
}

} // namespace

// Writes the whole file to path + ".new" and only then renames it over path, so a failure part way
// leaves the previous state file as it was. The first line is the header that load() insists on.
bool Register::save(const std::string& path, std::string* error) const {
    const std::string written = path + ".new";
    std::ofstream f(written, std::ios::binary | std::ios::trunc);
    if (!f) { if (error) *error = "cannot write " + written; return false; }
    f << "norvex-emu-state 1\n";
    // The model line must come before every other value line, because reading it in readStateLine
    // rebuilds the whole register and discards anything read earlier.
    f << "model " << model_ << "\n";
    f << "clock-offset " << static_cast<long long>(clockOffset_) << "\n";
    // "-" marks an unset serial; load() reads the serial back as a single whitespace-delimited
    // word.
    f << "serial " << (serialSet_ ? serial_ : std::string("-")) << "\n";
    f << "fiscal " << (fiscalized_ ? 1 : 0) << " " << inn_ << " " << machineNumber_ << " " << fiscalShift_ << " "
      << fiscalDay_ << " " << fiscalMonth_ << " " << fiscalYear_ << " " << eklzNumber_ << "\n";
    f << "shift " << (shiftOpen_ ? 1 : 0) << " " << static_cast<long long>(shiftOpenedAt_) << " " << shiftNumber_
      << "\n";
    f << "numbers " << chequeNumber_ << " " << documentNumber_ << "\n";
    f << "cash " << cash_ << " " << grandTotal_ << "\n";
    f << "paper-out " << (paperOut_ ? 1 : 0) << "\n";
    f << "totals";
    for (int op = 0; op < 7; ++op) {
        f << " " << totals_.registrations[op] << " " << totals_.discounts[op] << " " << totals_.receipts[op];
        for (int p = 0; p < 5; ++p) f << " " << totals_.payments[op][p];
    }
    f << " " << totals_.annulled << " " << totals_.cashIn << " " << totals_.cashOut << " " << totals_.cashInCount
      << " " << totals_.cashOutCount << "\n";
    f << "cheque " << chequeType_ << " " << cheque_.registrations << " " << cheque_.discounts;
    for (int p = 0; p < 5; ++p) f << " " << cheque_.paid[p];
    f << "\n";
    for (const auto& r : fiscal_)
        f << "fm " << r.shift << " " << r.day << " " << r.month << " " << r.year << " " << r.sales << " "
          << r.returns << " " << r.purchases << " " << r.purchaseReturns << "\n";
    // The field key packs three numbers: the top byte, a 16-bit middle and the low byte. For
    // example, key 0x02000117 is written as "field 2 1 23" followed by the value in hex.
    for (const auto& kv : fields_)
        f << "field " << (kv.first >> 24) << " " << ((kv.first >> 8) & 0xFFFF) << " " << (kv.first & 0xFF) << " "
          << hex(kv.second) << "\n";
    // Journal and last-document lines are wide strings stored as UTF-8; load() takes everything
    // after the keyword and one space as the text.
    for (const auto& l : journal_) f << "tape " << Platform::toUtf8(l) << "\n";
    for (const auto& l : lastDocument_) f << "last " << Platform::toUtf8(l) << "\n";
    f.close();
    // close() flushes the buffer, so write errors that happen only at flush time are caught here,
    // before the rename.
    if (!f) { if (error) *error = "cannot write " + written; return false; }
    // Only a file that was written completely reaches this point; errno then describes why the
    // replacement failed.
    if (std::rename(written.c_str(), path.c_str()) != 0) {
        if (error) *error = "cannot replace " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool Register::load(const std::string& path, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) { if (error) *error = "cannot read " + path; return false; }
    std::string line;
    if (!std::getline(f, line) || line != "norvex-emu-state 1") {
        if (error) *error = path + ": not a state file";
        return false;
    }
    // Starting from the current model means a file without a "model" line keeps the running model.
    Register fresh(model_);
    int lineNo = 1;
    while (std::getline(f, line)) {
        ++lineNo;
        if (line.empty() || line[0] == '#') continue;
        if (!fresh.readStateLine(line)) {
            if (error) *error = path + ":" + std::to_string(lineNo) + ": bad line";
            return false;
        }
    }
    // Only a file that read completely replaces the running state.
    adoptState(fresh);
    return true;
}

// A power cycle: the persisted state comes from the file, while session state (mode, operator, a
// running report, dump and picture transfers) is reset. If the load fails, nothing is reset.
bool Register::powerUp(const std::string& path, std::string* error) {
    if (!load(path, error)) return false;
    mode_ = 0;
    operator_ = 0;
    running_ = Running::None;
    runningPolls_ = 0;
    reportInterrupted_ = false;
    journalCursor_ = 0;
    dump_.clear();
    dumpCursor_ = 0;
    uploadOpen_ = false;
    downloadPicture_ = -1;
    downloadRow_ = 0;
    return true;
}

// One "keyword values" line is applied to this register. Unknown keywords fail, words after the
// expected values are ignored, and the result is false whenever any extraction failed.
bool Register::readStateLine(const std::string& line) {
    std::istringstream in(line);
    std::string k;
    in >> k;
    bool good = true;
    // Assigning a new Register(m) wipes every field, which is why save() writes this line first.
    if (k == "model") {
        int m = 0;
        in >> m;
        *this = Register(m);
    } else if (k == "clock-offset") {
        long long v = 0; in >> v; clockOffset_ = static_cast<std::time_t>(v);
    } else if (k == "serial") {
        std::string s; in >> s;
        // Only the "-" placeholder means unset; any other word becomes the serial.
        serialSet_ = s != "-";
        serial_ = serialSet_ ? s : std::string();
    } else if (k == "fiscal") {
        int fz = 0;
        in >> fz >> inn_ >> machineNumber_ >> fiscalShift_ >> fiscalDay_ >> fiscalMonth_ >> fiscalYear_ >> eklzNumber_;
        fiscalized_ = fz != 0;
    } else if (k == "shift") {
        int o = 0; long long at = 0;
        in >> o >> at >> shiftNumber_;
        shiftOpen_ = o != 0;
        shiftOpenedAt_ = static_cast<std::time_t>(at);
    } else if (k == "numbers") {
        in >> chequeNumber_ >> documentNumber_;
    } else if (k == "cash") {
        in >> cash_ >> grandTotal_;
    } else if (k == "paper-out") {
        int p = 0; in >> p; paperOut_ = p != 0;
    } else if (k == "totals") {
        readTotals(in, totals_);
    } else if (k == "cheque") {
        in >> chequeType_ >> cheque_.registrations >> cheque_.discounts;
        for (int p = 0; p < 5; ++p) in >> cheque_.paid[p];
        // A cheque type outside 0..6 is rejected, even though the numbers themselves parsed.
        good = chequeType_ >= 0 && chequeType_ <= 6;
    } else if (k == "fm") {
        fiscal_.push_back(readFiscalRecord(in));
    } else if (k == "field") {
        good = readField(in);
    } else if (k == "tape" || k == "last") {
        // The rest of the line is the text, spaces and all; nothing to fail in it.
        const std::string text = line.size() > k.size() + 1 ? line.substr(k.size() + 1) : std::string();
        (k == "tape" ? journal_ : lastDocument_).push_back(Platform::fromUtf8(text));
        // Returns early because the text is taken verbatim. Only one separator space is dropped,
        // so "tape  x" stores " x", and a bare "tape" stores an empty line.
        return true;
    } else {
        good = false;
    }
    // in.fail() catches missing or non-numeric values for every branch that extracts numbers.
    return good && !in.fail();
}

// Reads the three key parts and the hex value. The line fails on bad hex or when setField refuses
// the field.
bool Register::readField(std::istream& in) {
    int t = 0, row = 0, fl = 0;
    std::string h;
    Bytes b;
    in >> t >> row >> fl >> h;
    return unhex(h, b) && setField(t, row, fl, b);
}

// Copies only what the state file carries. Session fields such as mode_ and operator_ are left
// alone, and powerUp resets those separately.
void Register::adoptState(const Register& loaded) {
    model_ = loaded.model_;
    clockOffset_ = loaded.clockOffset_;
    serial_ = loaded.serial_;
    serialSet_ = loaded.serialSet_;
    fiscalized_ = loaded.fiscalized_;
    inn_ = loaded.inn_;
    machineNumber_ = loaded.machineNumber_;
    fiscalShift_ = loaded.fiscalShift_;
    fiscalDay_ = loaded.fiscalDay_;
    fiscalMonth_ = loaded.fiscalMonth_;
    fiscalYear_ = loaded.fiscalYear_;
    eklzNumber_ = loaded.eklzNumber_;
    shiftOpen_ = loaded.shiftOpen_;
    shiftOpenedAt_ = loaded.shiftOpenedAt_;
    shiftNumber_ = loaded.shiftNumber_;
    chequeNumber_ = loaded.chequeNumber_;
    documentNumber_ = loaded.documentNumber_;
    cash_ = loaded.cash_;
    grandTotal_ = loaded.grandTotal_;
    paperOut_ = loaded.paperOut_;
    totals_ = loaded.totals_;
    chequeType_ = loaded.chequeType_;
    cheque_ = loaded.cheque_;
    // collecting_ is not stored in the file; it is derived from whether a cheque type is open.
    collecting_ = chequeType_ != 0;
    fiscal_ = loaded.fiscal_;
    fields_ = loaded.fields_;
    journal_ = loaded.journal_;
    // Reading restarts at the top of the newly adopted journal.
    journalCursor_ = 0;
    lastDocument_ = loaded.lastDocument_;
}

// Built from paper_, the printed output, not from journal_, which is what save() writes as "tape"
// lines. Each line ends with a newline.
std::string Register::tapeText() const {
    std::string text;
    for (const auto& l : paper_) text += Platform::toUtf8(l) + "\n";
    return text;
}

bool Register::writeTape(const std::string& path, std::string* error) const {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) { if (error) *error = "cannot write " + path; return false; }
    f << tapeText();
    // The flush pushes the text out so the following check reports write errors before returning.
    f.flush();
    if (!f) { if (error) *error = "cannot write " + path; return false; }
    return true;
}

} // namespace Orn::Emu
