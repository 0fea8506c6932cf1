/*
 * Implements the emulated register's settings tables, clock, print helpers, command dispatch and
 * the identity, mode, table and service commands. execute() checks the access password, looks the
 * code up in findCommand's table and calls the matching cmd* method; most answers start 0x55 and
 * are built by ok() or error(). Settings live in fields_, keyed by key(), filled by initTables()
 * from kTables and kWideFields, and setField() keeps each field's width fixed. The clock is the
 * computer's clock, or a stopped time, plus clockOffset_, which the set date and set time commands
 * shift.
 */
#include "emulator/Register.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <iterator>

#include "core/StringUtils.h"

namespace Orn::Emu {

namespace {

// Packs the table into the top byte, the row into bits 8..23 and the field into the low byte; e.g.
// key(3, 29, 2) = 0x03001D02.
constexpr uint32_t key(int table, int row, int field) {
    return (static_cast<uint32_t>(table) << 24) | (static_cast<uint32_t>(row) << 8) | static_cast<uint32_t>(field);
}

// Settings tables: which rows and fields exist and how wide each field is. A width of 0 stands
// for the model's text width.
struct TableShape {
    // Rows and fields are numbered from 1 up to these counts.
    int table, rows, fields;
    int width;
};
// initTables() makes one field for each row and field listed here, so any table, row or field not
// covered has no key and field() answers false for it.
const TableShape kTables[] = {
    {2, 1, 98, 1},   // register settings, one row; wider fields below
    {3, 30, 2, 4},   // field 1 password (4 bytes BCD), field 2 name (text)
    {4, 2, 1, 1},    // discount and surcharge modes
    {6, 20, 1, 0},   // header and footer lines
    {7, 16, 1, 0},   // section names
    {8, 16, 1, 2},   // tax rates, hundredths of a percent
    {9, 4, 2, 1},    // ports
    {12, 9, 1, 0},   // payment type names
    {13, 5, 1, 0},   // tax names
    {14, 16, 2, 0},  // field 1 name (text), field 2 discount or surcharge (1 byte)
};
// Overrides the table's width for single fields; row 0 matches every row of the table, and width 0
// again means the model's text width.
struct WideField { int table, row, field, width; };
const WideField kWideFields[] = {
    {2, 1, 23, 2},                 // access password
    {2, 1, 53, 3}, {2, 1, 54, 3},  // summer / winter time dates
    {2, 1, 57, 2}, {2, 1, 58, 2},  // test run period and cycles
    {3, 0, 2, 0},                  // names of table 3 (any row): text
    {14, 0, 2, 1},                 // table 14 field 2: one byte
};

// Per model: characters and dots per line, device name.
struct ModelInfo { int model; int chars; int dots; int textWidth; const wchar_t* name; };
// modelInfo() falls back to the first entry, so the constructor stores 53 as the model for any
// unknown model number.
const ModelInfo kModels[] = {
    {53, 48, 576, 57, L"Lumo-30ПТК"},
    {47, 36, 432, 36, L"Lumo-20ПТК"},
    {52, 32, 384, 48, L"Lumo-10ПТК"},
};
const ModelInfo& modelInfo(int model) {
    for (const auto& m : kModels)
        if (m.model == model) return m;
    return kModels[0];
}

// Formats hundredths with a sign; e.g. -1234 gives "-12.34" and 5 gives "0.05". The sign is
// removed before dividing, so the remainder printed with %02lld is not negative.
std::wstring money(int64_t v) {
    wchar_t buf[40];
    int64_t a = v < 0 ? -v : v;
    std::swprintf(buf, 40, L"%ls%lld.%02lld", v < 0 ? L"-" : L"", static_cast<long long>(a / 100),
                  static_cast<long long>(a % 100));
    return buf;
}

std::tm localOf(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// y is a two-digit year from 2000. February 29 passes only when 2000 + y divides by 4 (y = 24 yes,
// y = 23 no); other days are checked against the month's length.
bool validDate(int d, int m, int y) {
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1) return false;
    if (m == 2 && d == 29) return (2000 + y) % 4 == 0;
    return d <= days[m - 1];
}

} // namespace

// model_ is set from modelInfo() before initTables(), because the text width used for text fields
// depends on it.
Register::Register(int model) : model_(modelInfo(model).model) { initTables(); }

int Register::lineWidth() const { return modelInfo(model_).chars; }
int Register::dotWidth() const { return modelInfo(model_).dots; }
int Register::textWidth() const { return modelInfo(model_).textWidth; }

// Field 23 of table 2 holds two bytes, high byte first; e.g. {0x12, 0x34} gives 0x1234, and a
// missing byte counts as 0.
uint16_t Register::accessPassword() const {
    Bytes f;
    field(2, 1, 23, f);
    return static_cast<uint16_t>((f.size() > 0 ? f[0] << 8 : 0) | (f.size() > 1 ? f[1] : 0));
}

// A stopped clock ignores the computer's time, but the offset still applies, so setting the date
// or time moves it.
std::time_t Register::now() const { return (stoppedAt_ ? *stoppedAt_ : std::time(nullptr)) + clockOffset_; }

// First creates every field zero-filled at its width; a field outside table 2 whose width equals
// the text width is filled with spaces instead. The default values written afterwards replace
// those fields.
void Register::initTables() {
    fields_.clear();
    for (const auto& t : kTables) {
        for (int r = 1; r <= t.rows; ++r) {
            for (int f = 1; f <= t.fields; ++f) {
                int w = t.width;
                for (const auto& wf : kWideFields)
                    if (wf.table == t.table && (wf.row == r || wf.row == 0) && wf.field == f) w = wf.width;
                if (w == 0) w = textWidth();
                Bytes init(static_cast<size_t>(w), 0);
                if (w == textWidth() && (t.table != 2)) init.assign(init.size(), 0x20);
                fields_[key(t.table, r, f)] = init;
            }
        }
    }
    // Replaces a table 2 field with a single byte; every table 2 field here starts one byte wide,
    // so the width stays as setField() expects.
    auto setByte = [this](int f, int v) { fields_[key(2, 1, f)] = Bytes{static_cast<uint8_t>(v)}; };
    setByte(1, 1);                     // machine number in the shop
    setByte(3, 0x02); setByte(4, 0x02); setByte(5, 0x02);   // payment types allowed
    setByte(27, 0x03);                 // print the document number
    setByte(36, 0x04); setByte(94, 0x04);  // header lines
    // The line width is stored as a BCD byte.
    setByte(55, bcdByte(lineWidth()));
    // Passwords are 4 BCD bytes; cmdEnterMode and cmdFiscalize compare against them, so by default
    // row 29's password is 29.
    for (int r = 1; r <= 30; ++r) fields_[key(3, r, 1)] = bcd(r, 4);   // each password is its row number
    // Converts text with printBytes() and then pads it with spaces or cuts it to the text width,
    // so the field keeps the width that cmdWriteField later requires.
    auto text = [this](int t, int r, int f, const std::wstring& s) {
        Bytes b = printBytes(s);
        b.resize(static_cast<size_t>(textWidth()), 0x20);
        fields_[key(t, r, f)] = b;
    };
    text(6, 1, 1, L"ООО \"РОМАШКА\"");
    text(6, 2, 1, L"г. Москва, ул. Лесная, 1");
    text(6, 3, 1, L"ДОБРО ПОЖАЛОВАТЬ!");
    text(6, 7, 1, L"СПАСИБО ЗА ПОКУПКУ");
    for (int r = 1; r <= 28; ++r) text(3, r, 2, L"КАССИР " + std::to_wstring(r));
    text(3, 29, 2, L"АДМИНИСТРАТОР");
    text(3, 30, 2, L"СИС. АДМИНИСТРАТОР");
    text(12, 1, 1, L"НАЛИЧНЫМИ");
    text(12, 2, 1, L"КРЕДИТОМ");
    text(12, 3, 1, L"ТАРОЙ");
    text(12, 4, 1, L"ПЛАТ. КАРТОЙ");
    for (int r = 1; r <= 16; ++r) text(7, r, 1, L"СЕКЦИЯ " + std::to_wstring(r));
}

// Copies the field's bytes into out; out is unchanged when the key does not exist.
bool Register::field(int table, int row, int f, Bytes& out) const {
    auto it = fields_.find(key(table, row, f));
    if (it == fields_.end()) return false;
    out = it->second;
    return true;
}

// Refuses an unknown key or data of another length, so through this path a field's width never
// differs from what initTables() gave it.
bool Register::setField(int table, int row, int f, const Bytes& data) {
    auto it = fields_.find(key(table, row, f));
    if (it == fields_.end() || it->second.size() != data.size()) return false;
    it->second = data;
    return true;
}

// Answers 0 for a missing or empty field, as well as for a stored zero.
int Register::fieldByte(int table, int row, int f) const {
    Bytes b;
    return field(table, row, f, b) && !b.empty() ? b[0] : 0;
}

// Trailing spaces are removed, so the padding added by initTables() does not show in names and
// labels.
std::wstring Register::fieldText(int table, int row, int f) const {
    Bytes b;
    if (!field(table, row, f, b)) return L"";
    std::wstring s = printedText(b);
    while (!s.empty() && s.back() == L' ') s.pop_back();
    return s;
}

// Compares the row's four BCD bytes, read as a number, with the password.
bool Register::passwordMatches(int row, int64_t password) const {
    Bytes b;
    return field(3, row, 1, b) && fromBcd(b, 0, 4) == password;
}

// While a report runs, the reported mode byte depends on its kind. For a Z report it stays 0x23
// only while more than one poll is left and the closing phase has not begun, then 0x17. Otherwise
// the current mode is returned.
int Register::modeByte() const {
    if (running_ == Running::X) return 0x22;
    if (running_ == Running::Z)
        return runningPolls_ > 1 && std::chrono::steady_clock::now() < closingFrom_ ? 0x23 : 0x17;
    if (running_ == Running::Other) return 0x23;
    return mode_;
}

// Running out of paper ends a running report at once and marks it interrupted; mode_ is left
// unchanged.
void Register::setPaperOut(bool out) {
    paperOut_ = out;
    if (out && running_ != Running::None) {
        // A report stops where the paper ran out; the register stays in the report's mode.
        running_ = Running::None;
        reportInterrupted_ = true;
    }
}

// Only an open shift is aged; e.g. 25 hours moves the opening time back 90000 seconds, which makes
// chequeTimedOut() true.
void Register::ageShift(int hours) {
    if (shiftOpen_) shiftOpenedAt_ -= static_cast<std::time_t>(hours) * 3600;
}

// Discounts are signed with surcharges negative, so a surcharge raises the total.
int64_t Register::chequeTotal() const { return cheque_.registrations - cheque_.discounts; }

// True once an open shift is 24 hours old or more by the register's clock.
bool Register::chequeTimedOut() const { return shiftOpen_ && now() - shiftOpenedAt_ >= 24 * 3600; }

// A successful answer is 0x55, 0x00 and the data; cmdWriteField relies on byte 1 being 0 only for
// success.
Bytes Register::ok(Bytes data) const {
    Bytes a{0x55, 0x00};
    a.insert(a.end(), data.begin(), data.end());
    return a;
}

Bytes Register::error(uint8_t code) { return Bytes{0x55, code}; }

// ---- printing -------------------------------------------------------------------------------

void Register::print(const std::wstring& text, bool journal) {
    // Splits the text into lineWidth() pieces; e.g. 100 characters at width 48 print 48, 48 and 4.
    // Because of the do-while, an empty text still prints one empty line.
    size_t w = static_cast<size_t>(lineWidth());
    std::wstring line = text;
    do {
        std::wstring part = line.substr(0, w);
        line = line.size() > w ? line.substr(w) : std::wstring();
        paper_.push_back(part);
        if (journal) journal_.push_back(part);
        if (collecting_) lastDocument_.push_back(part);
    } while (!line.empty());
}

// Right-aligns "=amount" after the label; e.g. width 32, a 4-character label and "=12.34" get 22
// spaces. When both need a whole line or more, one space separates them and print() wraps the
// result.
std::wstring Register::amountLine(const std::wstring& label, int64_t amount) const {
    std::wstring right = L"=" + money(amount);
    size_t w = static_cast<size_t>(lineWidth());
    std::wstring line = label;
    if (line.size() + right.size() < w) line.append(w - line.size() - right.size(), L' ');
    else line += L' ';
    return line + right;
}

// With no operator logged in, row 30's name is used; a blank name prints a fixed default label.
std::wstring Register::operatorName() const {
    std::wstring n = fieldText(3, operator_ > 0 ? operator_ : 30, 2);
    return n.empty() ? L"КАССИР" : n;
}

// Builds the document number on the left and the date and time on the right, with the device label
// and factory number between them. E.g. "#0001" (5) plus the middle part (14) plus the
// 14-character date is 33. At width 36 this is padded with 3 spaces; at width 32 the middle part
// is dropped and 12 spaces are added.
std::wstring Register::numberLine() const {
    std::tm t = localOf(now());
    wchar_t left[32], right[32];
    std::swprintf(left, 32, L"#%04d", documentNumber_);
    std::swprintf(right, 32, L"%02d-%02d-%02d %02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year % 100, t.tm_hour,
                  t.tm_min);
    std::wstring mid = L" " + std::wstring(L"ККМ ") + std::wstring(serial_.begin(), serial_.end()) + L" ";
    std::wstring line = left + mid;
    size_t w = static_cast<size_t>(lineWidth());
    size_t r = std::wcslen(right);
    // The number and the date must share one printed line, so narrow paper drops the factory number.
    if (line.size() + r > w) line = std::wstring(left) + L" ";
    if (line.size() + r < w) line.append(w - line.size() - r, L' ');
    return line + right;
}

// ---- dispatch -------------------------------------------------------------------------------

const Register::Command* Register::findCommand(uint8_t code) {
    using C = const Bytes&;
    // Lambdas here share the member function's access to the register's commands.
    static const Command kCommands[] = {
        {0x45, "state", true, [](Register& r, C) { return r.cmdState(); }},
        {0x3F, "status", true, [](Register& r, C) { return r.cmdStatus(); }},
        {0xA5, "device type", true, [](Register& r, C) { return r.cmdDeviceType(); }},
        {0x91, "read register", true, [](Register& r, C c) { return r.cmdRegister(c); }},
        {0x56, "enter mode", false, [](Register& r, C c) { return r.cmdEnterMode(c); }},
        {0x48, "leave mode", false, [](Register& r, C) { return r.cmdLeaveMode(); }},
        {0x46, "read field", true, [](Register& r, C c) { return r.cmdReadField(c); }},
        {0x50, "write field", false, [](Register& r, C c) { return r.cmdWriteField(c); }},
        {0x64, "set date", false, [](Register& r, C c) { return r.cmdSetDate(c); }},
        {0x4B, "set time", false, [](Register& r, C c) { return r.cmdSetTime(c); }},
        {0x61, "set factory number", false, [](Register& r, C c) { return r.cmdSetSerial(c); }},
        {0x62, "fiscalize", false, [](Register& r, C c) { return r.cmdFiscalize(c); }},
        {0x92, "open receipt", false, [](Register& r, C c) { return r.cmdOpenCheque(c); }},
        {0x52, "sale", false, [](Register& r, C c) { return r.cmdRegistration(c); }},
        {0x57, "return", false, [](Register& r, C c) { return r.cmdRegistration(c); }},
        {0x41, "annulment", false, [](Register& r, C c) { return r.cmdRegistration(c); }},
        {0x4E, "registration", false, [](Register& r, C c) { return r.cmdRegistration(c); }},
        {0x43, "discount", false, [](Register& r, C c) { return r.cmdDiscount(c); }},
        {0x78, "reset last discount", false, [](Register& r, C) { return r.cmdResetDiscount(); }},
        {0x99, "payment", false, [](Register& r, C c) { return r.cmdPayment(c); }},
        {0x4A, "close receipt", false, [](Register& r, C c) { return r.cmdClose(c); }},
        {0x59, "cancel receipt", false, [](Register& r, C) { return r.cmdCancel(); }},
        {0x49, "cash in", false, [](Register& r, C c) { return r.cmdCash(c, true); }},
        {0x4F, "cash out", false, [](Register& r, C c) { return r.cmdCash(c, false); }},
        {0x4D, "cash in drawer", false, [](Register& r, C) { return r.cmdSumm(); }},
        {0x9A, "open shift", false, [](Register& r, C c) { return r.cmdOpenShift(c); }},
        {0x4C, "print text", false, [](Register& r, C c) { return r.cmdPrintText(c); }},
        {0x87, "print formatted text", false, [](Register& r, C c) { return r.cmdFormatted(c); }},
        {0x8F, "print raw data", false, [](Register& r, C c) { return r.cmdRaw(c); }},
        {0x6C, "print header", false, [](Register& r, C) { return r.cmdHeader(); }},
        {0x73, "print footer", false, [](Register& r, C) { return r.cmdFooter(); }},
        {0x75, "cut", false, [](Register& r, C c) { return r.cmdCut(c); }},
        {0x47, "beep", true, [](Register&, C) { return Bytes{}; }},
        {0x80, "open drawer", false, [](Register& r, C) { return r.ok(); }},
        {0xB0, "begin document", false, [](Register& r, C) { return r.ok(); }},
        {0xB8, "tax on sum", false, [](Register& r, C) {
             // Only checks for registration mode and an open receipt; the receipt and totals are
             // not changed.
             if (r.mode_ != 1) return error(Err::Mode);
             if (r.chequeType_ == 0) return error(Err::ChequeClosed);
             return r.ok();
         }},
        {0x54, "report without closing", false, [](Register& r, C c) { return r.cmdReport(0x54, c); }},
        {0x5A, "Z report", false, [](Register& r, C c) { return r.cmdReport(0x5A, c); }},
        {0x67, "X report", false, [](Register& r, C c) { return r.cmdReport(0x67, c); }},
        {0xB6, "EKLZ document report", false, [](Register& r, C c) { return r.cmdReport(0xB6, c); }},
        {0xB7, "EKLZ report", false, [](Register& r, C c) { return r.cmdReport(0xB7, c); }},
        {0xC3, "control tape line", false, [](Register& r, C c) { return r.cmdControlTape(c); }},
        {0x63, "fiscal memory range", false, [](Register& r, C) { return r.cmdFiscalRange(); }},
        {0x83, "fiscal memory dump", false, [](Register& r, C c) { return r.cmdFiscalDump(0x83, c); }},
        {0x9C, "fiscal memory shift dump", false, [](Register& r, C c) { return r.cmdFiscalDump(0x9C, c); }},
        {0x84, "dump data", false, [](Register& r, C c) { return r.cmdFiscalDump(0x84, c); }},
        {0xAE, "EKLZ status", false, [](Register& r, C) { return r.cmdEklzStatus(); }},
        {0xA6, "EKLZ activation", false, [](Register& r, C) { return r.shiftOpen_ ? error(Err::ShiftOpen) : r.ok(); }},
        {0xA7, "EKLZ archive close", false, [](Register& r, C) { return r.shiftOpen_ ? error(Err::ShiftOpen) : r.ok(); }},
        {0x8A, "delete picture", false, [](Register& r, C c) { return r.cmdPicture(0x8A, c); }},
        {0x8B, "picture row", false, [](Register& r, C c) { return r.cmdPicture(0x8B, c); }},
        {0x8C, "picture memory", false, [](Register& r, C c) { return r.cmdPicture(0x8C, c); }},
        {0x8D, "print picture", false, [](Register& r, C c) { return r.cmdPicture(0x8D, c); }},
        {0x8E, "print raster", false, [](Register& r, C c) { return r.cmdPicture(0x8E, c); }},
        {0x90, "picture size", false, [](Register& r, C c) { return r.cmdPicture(0x90, c); }},
        {0x9E, "close picture", false, [](Register& r, C c) { return r.cmdPicture(0x9E, c); }},
        {0x9F, "read picture", false, [](Register& r, C c) { return r.cmdPicture(0x9F, c); }},
        {0x86, "picture data", false, [](Register& r, C c) { return r.cmdPicture(0x86, c); }},
        {0x95, "copy of last document", false, [](Register& r, C) { return r.cmdLastCopy(); }},
        {0x77, "reset summary", false, [](Register& r, C) { return r.cmdResetSummary(); }},
        {0x71, "init tables", false, [](Register& r, C) { return r.cmdInitTables(); }},
        {0x6B, "reset settings", false, [](Register& r, C) { return r.cmdInitTables(); }},
    };
    // Linear search; each code appears once in the table.
    for (const auto& k : kCommands)
        if (k.code == code) return &k;
    return nullptr;
}

// Used by the link trace; unknown codes give nullptr.
const char* Register::commandName(uint8_t code) {
    const Command* k = findCommand(code);
    return k ? k->name : nullptr;
}

// Needs at least a code and a flags byte; only bit 0 of the flags byte is tested, and only for the
// listed codes.
bool Register::checkOnly(const Bytes& c) {
    // The commands whose flags byte, right after the code, can ask for a check-only pass.
    static const uint8_t kCheckable[] = {0x92, 0x52, 0x57, 0x41, 0x4E, 0x43, 0x99, 0x4A, 0x49, 0x4F, 0x9A};
    return c.size() >= 2 && (c[1] & 0x01) &&
           std::find(std::begin(kCheckable), std::end(kCheckable), c[0]) != std::end(kCheckable);
}

// tick() runs first so a report whose time is up has ended before the busy check. An empty command
// fails before the password is checked. While a report runs, an unknown code answers Busy rather
// than NoCommand.
Bytes Register::execute(uint16_t password, const Bytes& c) {
    tick();
    if (c.empty()) return error(Err::BadFormat);
    if (password != accessPassword()) return error(Err::Password);
    const Command* k = findCommand(c[0]);
    if (running_ != Running::None && !(k && k->duringReport)) return error(Err::Busy);
    if (!k) return error(Err::NoCommand);
    return k->run(*this, c);
}

// ---- identity and modes ---------------------------------------------------------------------

Bytes Register::cmdState() {
    // Each state poll counts down the report's polls; at zero the report is finished before this
    // answer reads the mode byte.
    if (running_ != Running::None && --runningPolls_ <= 0) finishReport();
    int flags = (paperOut_ ? 0x01 : 0);
    return Bytes{0x55, static_cast<uint8_t>(modeByte()), static_cast<uint8_t>(flags)};
}

// Answer layout: 0x44, then the operator (0 outside a mode), the machine number byte from table 2
// field 1, BCD date and time, flags, the factory number in 4 BCD bytes, the model, two fixed
// bytes, the mode byte, the receipt and shift numbers, the receipt type and its total in 5 BCD
// bytes.
Bytes Register::cmdStatus() {
    std::tm t = localOf(now());
    Bytes a{0x44};
    a.push_back(bcdByte(mode_ == 0 ? 0 : operator_));
    a.push_back(static_cast<uint8_t>(fieldByte(2, 1, 1)));
    a.push_back(bcdByte(t.tm_year % 100));
    a.push_back(bcdByte(t.tm_mon + 1));
    a.push_back(bcdByte(t.tm_mday));
    a.push_back(bcdByte(t.tm_hour));
    a.push_back(bcdByte(t.tm_min));
    a.push_back(bcdByte(t.tm_sec));
    // Bit 0 is set when fiscalized, bit 1 when a shift is open, and bit 3 while paper is present.
    int flags = (fiscalized_ ? 0x01 : 0) | (shiftOpen_ ? 0x02 : 0) | (paperOut_ ? 0 : 0x08);
    a.push_back(static_cast<uint8_t>(flags));
    // Factory number as BCD, most significant digits first.
    std::string s = serial_;
    // Pads the serial to at least 8 digits and sends only the last 8; e.g. "12345" becomes
    // "00012345".
    if (s.size() < 8) s.insert(0, 8 - s.size(), '0');
    appendBcd(a, std::stoll(s.substr(s.size() - 8)), 4);
    a.push_back(static_cast<uint8_t>(model_));
    a.push_back(0x03);
    a.push_back(0x01);
    a.push_back(static_cast<uint8_t>(modeByte()));
    appendBcd(a, chequeNumber_, 2);
    appendBcd(a, shiftNumber_, 2);
    a.push_back(static_cast<uint8_t>(chequeType_));
    appendBcd(a, chequeTotal(), 5);
    a.push_back(2);   // decimal places
    a.push_back(1);   // port
    return a;
}

// This answer has no 0x55 prefix: fixed type bytes, the model, version bytes, a 2-byte BCD build
// number and the model's name.
Bytes Register::cmdDeviceType() {
    Bytes a{0x00, 0x02, 0x01, static_cast<uint8_t>(model_), 0x00, 0x00};
    a.push_back(0x03);            // version 3.1.0, build 3746
    a.push_back(0x01);
    a.push_back(0x00);
    appendBcd(a, 3746, 2);
    Bytes name = answerBytes(modelInfo(model_).name);
    a.insert(a.end(), name.begin(), name.end());
    return a;
}

// Allowed only from mode 0. Byte 1 is the mode (1..4) and bytes 2..5 are the BCD password.
Bytes Register::cmdEnterMode(const Bytes& c) {
    if (c.size() < 6) return error(Err::BadLength);
    int m = c[1];
    if (mode_ != 0) return error(Err::Mode);
    if (m < 1 || m > 4) return error(Err::Mode);
    int64_t pw = fromBcd(c, 2, 4);
    // Registration and X reports: any cashier; Z reports: administrators; programming: system administrator.
    int first = m <= 2 ? 1 : (m == 3 ? 29 : 30);
    int who = 0;
    for (int row = 30; row >= first; --row)
        if (passwordMatches(row, pw)) { who = row; break; }
    if (who == 0) return error(Err::Password);
    mode_ = m;
    operator_ = who;
    reportInterrupted_ = false;
    return ok();
}

// Always succeeds and clears the operator; an open receipt or shift is left as it is.
Bytes Register::cmdLeaveMode() {
    mode_ = 0;
    operator_ = 0;
    reportInterrupted_ = false;
    return ok();
}

// ---- tables ---------------------------------------------------------------------------------

Bytes Register::cmdReadField(const Bytes& c) {
    if (c.size() < 5) return error(Err::BadLength);
    int t = c[1], r = (c[2] << 8) | c[3], f = c[4];
    bool tableKnown = false, rowKnown = false;
    for (const auto& s : kTables) {
        if (s.table != t) continue;
        tableKnown = true;
        // Each table appears once in kTables, so this single assignment decides the row check.
        rowKnown = r >= 1 && r <= s.rows;
    }
    if (!tableKnown) return error(Err::BadTable);
    if (!rowKnown) return error(Err::BadRow);
    Bytes b;
    if (!field(t, r, f, b)) return error(Err::BadField);
    return ok(b);
}

// Programming mode only. cmdReadField() validates the address, and its answer gives the field's
// width. The data after byte 4 must match it exactly; e.g. a 2-byte tax rate needs a 7-byte
// command.
Bytes Register::cmdWriteField(const Bytes& c) {
    if (c.size() < 5) return error(Err::BadLength);
    if (mode_ != 4) return error(Err::Mode);
    Bytes check = cmdReadField(c);
    if (check[1] != 0) return check;
    int t = c[1], r = (c[2] << 8) | c[3], f = c[4];
    Bytes data(c.begin() + 5, c.end());
    if (data.size() != check.size() - 2) return error(Err::BadLength);
    // The result is not checked, because the length was already matched against the existing
    // field.
    setField(t, r, f, data);
    ++memoryWrites_;
    return ok();
}

// ---- service settings -----------------------------------------------------------------------

Bytes Register::cmdSetDate(const Bytes& c) {
    // Bytes 1..3 are day, month and two-digit year in BCD. The command is allowed outside a mode
    // or in programming mode; the time of day is kept.
    if (c.size() < 4) return error(Err::BadLength);
    if (mode_ != 0 && mode_ != 4) return error(Err::Mode);
    if (!isBcd(c, 1, 3)) return error(Err::BadDate);
    int d = static_cast<int>(fromBcd(c, 1, 1));
    int m = static_cast<int>(fromBcd(c, 2, 1));
    int y = static_cast<int>(fromBcd(c, 3, 1));
    if (!validDate(d, m, y)) return error(Err::BadDate);
    std::tm t = localOf(now());
    t.tm_mday = d;
    t.tm_mon = m - 1;
    // tm_year counts from 1900, so 100 + y is the year 2000 + y; tm_isdst = -1 lets mktime decide
    // daylight saving.
    t.tm_year = 100 + y;
    t.tm_isdst = -1;
    // now() already includes the old offset, so adding the difference between the target and now()
    // moves the register's clock to the target, whether it runs or is stopped.
    clockOffset_ += std::mktime(&t) - now();
    ++memoryWrites_;
    return ok();
}

// Bytes 1..3 are hours, minutes and seconds in BCD; isBcd() rules out non-digit nibbles, and the
// ranges are checked afterwards.
Bytes Register::cmdSetTime(const Bytes& c) {
    if (c.size() < 4) return error(Err::BadLength);
    if (mode_ != 0 && mode_ != 4) return error(Err::Mode);
    if (!isBcd(c, 1, 3)) return error(Err::BadTime);
    int h = static_cast<int>(fromBcd(c, 1, 1)), mi = static_cast<int>(fromBcd(c, 2, 1));
    int s = static_cast<int>(fromBcd(c, 3, 1));
    if (h > 23 || mi > 59 || s > 59) return error(Err::BadTime);
    std::tm t = localOf(now());
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    clockOffset_ += std::mktime(&t) - now();
    ++memoryWrites_;
    return ok();
}

// serialSet_ starts true, so on a fresh register this answers SerialSet until something clears it,
// such as setSerialNumber() with no digits.
Bytes Register::cmdSetSerial(const Bytes& c) {
    if (c.size() < 5) return error(Err::BadLength);
    if (chequeType_ != 0) return error(Err::ChequeOpen);
    if (serialSet_) return error(Err::SerialSet);
    if (!isBcd(c, 1, 4)) return error(Err::BadFormat);
    // The host sends the lowest two digits first.
    Bytes be{c[4], c[3], c[2], c[1]};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08lld", static_cast<long long>(fromBcd(be, 0, 4)));
    serial_ = buf;
    serialSet_ = true;
    ++memoryWrites_;
    return ok();
}

// Layout: bytes 1..5 hold the machine number, 6..11 inn_ and 12..15 the password, which must match
// row 30. The command needs programming mode, a closed shift and a factory number.
Bytes Register::cmdFiscalize(const Bytes& c) {
    if (c.size() < 16) return error(Err::BadLength);
    if (mode_ != 4) return error(Err::Mode);
    if (shiftOpen_) return error(Err::ShiftOpen);
    if (!serialSet_) return error(Err::NoSerial);
    if (!passwordMatches(30, fromBcd(c, 12, 4))) return error(Err::Password);
    if (fromBcd(c, 6, 6) == 0) return error(167);
    machineNumber_ = fromBcd(c, 1, 5);
    inn_ = fromBcd(c, 6, 6);
    fiscalized_ = true;
    std::tm t = localOf(now());
    fiscalDay_ = t.tm_mday;
    fiscalMonth_ = t.tm_mon + 1;
    fiscalYear_ = t.tm_year % 100;
    // shiftNumber_ is the last closed shift, so the fiscal record starts with the next one.
    fiscalShift_ = shiftNumber_ + 1;
    print(L"ФИСКАЛИЗАЦИЯ", false);
    ++memoryWrites_;
    return ok();
}

// Needs programming mode and a closed shift; clears every shift total and the cash in the drawer.
Bytes Register::cmdResetSummary() {
    if (mode_ != 4) return error(Err::Mode);
    if (shiftOpen_) return error(Err::ShiftOpen);
    totals_ = ShiftTotals();
    cash_ = 0;
    ++memoryWrites_;
    return ok();
}

// Both 0x71 and 0x6B run this. It restores every field to its default, with the same mode and
// closed-shift conditions as resetting the summary.
Bytes Register::cmdInitTables() {
    if (mode_ != 4) return error(Err::Mode);
    if (shiftOpen_) return error(Err::ShiftOpen);
    initTables();
    ++memoryWrites_;
    return ok();
}

} // namespace Orn::Emu
