/*
 * Builds the web console's views of a running emulator: a JSON state snapshot, the paper tape
 * split into text, cuts and pictures, a trace of command exchanges, and plain tape text.
 * Everything read from the register is read inside emu.withRegister, while faults, line status and
 * counters come from the emulator itself. All JSON passes through dump(), so text that cannot be
 * encoded as UTF-8 is replaced instead of throwing.
 */
#include "emulator/web/Views.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "core/Platform.h"

namespace Orn::Emu {

namespace {

using nlohmann::json;

// Indexed by register mode 0..4; stateJson falls back to index 0 for any other mode.
const char* const kModeNames[] = {"selection", "registration", "X reports", "Z reports", "programming"};

// Hex from index from onward, with sep between bytes: {0x12, 0xAB} with " " gives "12 AB". A from
// at or past the end gives an empty string.
std::string hexBytes(const Bytes& b, size_t from, const char* sep) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = from; i < b.size(); ++i) {
        if (i > from) s += sep;
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
    }
    return s;
}

// The 40-byte buffer holds both formats used here, the longest being 19 characters.
std::string clockText(std::time_t t, const char* format) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

// The register's error byte when the answer is an error answer, else 0.
int errorByte(const Bytes& answer) {
    // Exactly two bytes starting with 0x55 count as an error answer; a longer answer gives 0.
    return answer.size() == 2 && answer[0] == 0x55 ? answer[1] : 0;
}

// Texts come from the register's wide strings; a character that cannot be UTF-8 must not throw.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

} // namespace

std::string stateJson(Emulator& emu) {
    // The fault copy is taken before the register lock, separately from the register snapshot.
    const Faults faults = emu.faults();
    json j = emu.withRegister([](Register& r) {
        const std::time_t now = r.now();
        const ShiftTotals& t = r.totals();
        json s;
        s["model"] = r.model();
        s["lineWidth"] = r.lineWidth();
        s["dotWidth"] = r.dotWidth();
        s["serial"] = r.serialNumber();
        s["fiscalized"] = r.fiscalized();
        s["clock"] = clockText(now, "%Y-%m-%d %H:%M:%S");
        s["mode"] = r.mode();
        s["modeName"] = kModeNames[r.mode() >= 0 && r.mode() <= 4 ? r.mode() : 0];
        s["modeByte"] = r.modeByte();
        s["operator"] = r.operatorRow();
        json shift;
        shift["open"] = r.shiftOpen();
        // While a shift is open, its number is the last closed shift plus one; otherwise it is the
        // last closed shift.
        shift["number"] = r.shiftOpen() ? r.lastShift() + 1 : r.lastShift();
        shift["lastClosed"] = r.lastShift();
        shift["openedAt"] = r.shiftOpen() ? clockText(r.shiftOpenedAt(), "%Y-%m-%d %H:%M:%S") : "";
        // The shift's age in seconds against the register's clock; a shift opened an hour ago
        // reports 3600.
        shift["ageSeconds"] = r.shiftOpen() ? static_cast<long long>(now - r.shiftOpenedAt()) : 0LL;
        s["shift"] = shift;
        json receipt;
        receipt["type"] = r.chequeType();
        receipt["title"] = Platform::toUtf8(Register::chequeTitle(r.chequeType()));
        receipt["total"] = r.chequeTotal();
        receipt["nextNumber"] = r.chequeNumber();
        s["receipt"] = receipt;
        s["nextDocument"] = r.documentNumber();
        json counters;
        // Index 0 is never used; operations 1..6 map to these names.
        static const char* const ops[7] = {"", "sales", "returns", "annulments", "purchases", "purchaseReturns",
                                           "purchaseAnnulments"};
        for (int op = 1; op <= 6; ++op)
            counters[ops[op]] = {{"sum", t.registrations[op]}, {"receipts", t.receipts[op]},
                                 {"discounts", t.discounts[op]}};
        counters["cancelled"] = t.annulled;
        counters["cashIn"] = {{"sum", t.cashIn}, {"count", t.cashInCount}};
        counters["cashOut"] = {{"sum", t.cashOut}, {"count", t.cashOutCount}};
        counters["grandTotal"] = r.grandTotal();
        s["counters"] = counters;
        s["drawer"] = r.cashInDrawer();
        s["paper"] = r.paperOut() ? "out" : "in";
        s["paperLines"] = r.paperTape().size();
        return s;
    });
    json f = json::object();
    size_t count = 0;
    const FaultControl* controls = faultControls(&count);
    // Each control names its pending count through a pointer to a member of Faults.
    for (size_t i = 0; i < count; ++i) f[controls[i].name] = faults.*(controls[i].pending);
    j["faults"] = f;
    j["line"] = {{"plugged", emu.plugged()}, {"device", emu.devicePath()}};
    j["commands"] = emu.commandCount();
    j["changes"] = emu.changes();
    return dump(j);
}

// Turns the tape from fromLine onward into items. A mark replaces the lines it covers with one cut
// or picture item, and every other line becomes a text item. The lower_bound search relies on
// marks being ordered by line.
std::string paperJson(Emulator& emu, size_t fromLine) {
    return emu.withRegister([fromLine](Register& r) {
        const auto& lines = r.paperTape();
        const auto& marks = r.paperMarks();
        json items = json::array();
        auto mark = std::lower_bound(marks.begin(), marks.end(), fromLine,
                                     [](const PaperMark& m, size_t line) { return m.line < line; });
        for (size_t i = fromLine; i < lines.size();) {
            if (mark != marks.end() && mark->line == i) {
                if (mark->kind == PaperMark::Kind::Cut) {
                    items.push_back({{"cut", mark->partial ? "partial" : "full"}});
                } else {
                    size_t widthBytes = 0;
                    // Rows are padded with zero bytes to the widest row, so bits forms a
                    // rectangle: rows of 2 and 3 bytes each become 6 hex characters.
                    for (const Bytes& row : mark->rows) widthBytes = std::max(widthBytes, row.size());
                    std::string bits;
                    for (Bytes row : mark->rows) {
                        row.resize(widthBytes, 0);
                        bits += hexBytes(row, 0, "");
                    }
                    items.push_back({{"picture",
                                      {{"widthBytes", widthBytes}, {"rows", mark->rows.size()},
                                       {"repeat", mark->repeat}, {"offset", mark->offset}, {"bits", bits}}}});
                }
                // Skips at least one line, so a mark covering zero lines still lets the loop
                // advance.
                i += std::max<size_t>(mark->lines, 1);
                ++mark;
                continue;
            }
            items.push_back({{"text", Platform::toUtf8(lines[i])}});
            ++i;
        }
        // The total line count lets the client ask for only the newer lines next time.
        return dump(json{{"lines", lines.size()}, {"items", items}});
    });
}

std::string traceJson(Emulator& emu, size_t limit) {
    json list = json::array();
    for (const TraceEntry& e : emu.trace(limit)) {
        json j;
        j["number"] = e.number;
        j["time"] = clockText(e.time, "%H:%M:%S");
        // An empty command gives no code, name or arguments; the answer, error byte and fault are
        // still reported.
        if (!e.command.empty()) {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", e.command[0]);
            const char* name = Register::commandName(e.command[0]);
            j["code"] = code;
            // A code with no known name is shown as "unknown".
            j["name"] = name ? name : "unknown";
            j["arguments"] = hexBytes(e.command, 1, " ");
        }
        j["answer"] = hexBytes(e.answer, 0, " ");
        j["error"] = errorByte(e.answer);
        j["fault"] = e.fault;
        list.push_back(j);
    }
    return dump(list);
}

std::string tapeText(Emulator& emu) {
    // The register's printed tape as UTF-8 text, read under the register lock.
    return emu.withRegister([](Register& r) { return r.tapeText(); });
}

} // namespace Orn::Emu
