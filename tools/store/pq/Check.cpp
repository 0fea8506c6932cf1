// norvex store check: the reconciliation. Every closed shift whose documents do not add up to
// the counters its Z report read, every gap in a register's document numbers, every document
// kept aside, every till whose outbox is more than a day old (or that was not heard from for a
// day). The queries are the schema's own (norvex.check_shifts, norvex.check_gaps,
// norvex.documents_aside, norvex.tills_behind), so that the head office's tools may ask the same.
#include <map>
#include <tuple>

#include "tools/store/Commands.h"
#include "tools/store/pq/Pg.h"

namespace Orn::Tools::Store {

namespace {

using nlohmann::json;

// A date before every document: no --since.
constexpr const char* kAllTime = "-infinity";

// Gives one row per figure that differs, so a shift with two wrong figures comes back as two rows.
// Columns: 0 serial, 1 shift, 2 Z document, 3 Z day, 4–6 shop/till/register, 7 figure, 8 counted,
// 9 documented.
constexpr const char* kShifts =
    "SELECT serial_number, shift, z_document, z_day, shop, till, register, figure, counted, documented "
    "FROM norvex.check_shifts($1::date)";
// The register's place comes last here, in columns 6–8, so gaps() passes 6 as the shop column.
constexpr const char* kGaps =
    "SELECT serial_number, after_shift, after_document, before_shift, before_document, missing, shop, till, register "
    "FROM norvex.check_gaps($1::date)";
// to_json(...) #>> '{}' renders the timestamp as JSON writes it, but as unquoted text. When no
// date is given, the bound is "-infinity", so every row passes.
constexpr const char* kAside =
    "SELECT serial_number, shift, document_number, reason, shop, till, register, to_json(received_at) #>> '{}' "
    "FROM norvex.documents_aside WHERE received_at >= $1::date ORDER BY id";
// Takes no date: a till is reported however long ago its outbox fell behind. Here the place starts
// at column 0 and the serial is in column 3.
constexpr const char* kTills =
    "SELECT shop, till, register, serial_number, reason, backlog, to_json(oldest_unsent) #>> '{}', "
    "to_json(last_contact) #>> '{}', to_json(last_sent) #>> '{}' FROM norvex.tills_behind ORDER BY shop, till, register";

// Needed because Pq::cell gives "" for NULL; this keeps a NULL as JSON null rather than an empty
// string.
json textOrNull(const PGresult* r, int row, int column) {
    return Pq::isNull(r, row, column) ? json() : json(Pq::cell(r, row, column));
}

// Converts bigint text to a JSON number, for example "42" to 42; NULL becomes JSON null.
json numberOrNull(const PGresult* r, int row, int column) {
    return Pq::isNull(r, row, column) ? json() : json(std::stoll(Pq::cell(r, row, column)));
}

// Where a register stands: its serial number and the shop, till and service's name it was sent from.
json place(const PGresult* r, int row, int serial, int shop) {
    // Till and register are read from the two columns right after shop, so each query must keep
    // shop, till and register adjacent and in that order.
    return {{"serialNumber", textOrNull(r, row, serial)},
            {"shop", textOrNull(r, row, shop)},
            {"till", textOrNull(r, row, shop + 1)},
            {"register", textOrNull(r, row, shop + 2)}};
}

// JSON null prints "?", strings print without quotes, and numbers print through dump, so 7 prints
// "7".
std::string text(const json& v) { return v.is_null() ? "?" : v.is_string() ? v.get<std::string>() : v.dump(); }

std::string where(const json& f) {
    return "shop " + text(f["shop"]) + ", till " + text(f["till"]) + ", register " + text(f["register"]);
}

json shifts(Pq::Connection& c, const std::string& since) {
    const Pq::Result r = c.run(kShifts, {since});
    // One finding a shift, with each of its figures that differ.
    json out = json::array();
    // Maps (serial, shift) to the finding's position in out. Rows of one shift join one finding
    // even when they are not adjacent, and findings keep the order of first appearance.
    std::map<std::tuple<std::string, std::string>, size_t> index;
    for (int row = 0; row < PQntuples(r.get()); ++row) {
        const auto key = std::make_tuple(Pq::cell(r.get(), row, 0), Pq::cell(r.get(), row, 1));
        if (!index.count(key)) {
            json f = place(r.get(), row, 0, 4);
            f["shift"] = numberOrNull(r.get(), row, 1);
            f["zDocument"] = numberOrNull(r.get(), row, 2);
            f["zDay"] = textOrNull(r.get(), row, 3);
            f["differences"] = json::array();
            index[key] = out.size();
            out.push_back(f);
        }
        // For example, rows ("A1", 7, "sales") and ("A1", 7, "tax") give one finding for shift 7
        // with two differences.
        out[index[key]]["differences"].push_back({{"figure", Pq::cell(r.get(), row, 7)},
                                                  {"counted", textOrNull(r.get(), row, 8)},
                                                  {"documented", textOrNull(r.get(), row, 9)}});
    }
    return out;
}

json gaps(Pq::Connection& c, const std::string& since) {
    const Pq::Result r = c.run(kGaps, {since});
    json out = json::array();
    for (int row = 0; row < PQntuples(r.get()); ++row) {
        json f = place(r.get(), row, 0, 6);
        f["afterShift"] = numberOrNull(r.get(), row, 1);
        f["afterDocument"] = numberOrNull(r.get(), row, 2);
        f["beforeShift"] = numberOrNull(r.get(), row, 3);
        f["beforeDocument"] = numberOrNull(r.get(), row, 4);
        f["missing"] = numberOrNull(r.get(), row, 5);
        out.push_back(f);
    }
    return out;
}

json aside(Pq::Connection& c, const std::string& since) {
    const Pq::Result r = c.run(kAside, {since});
    json out = json::array();
    for (int row = 0; row < PQntuples(r.get()); ++row) {
        json f = place(r.get(), row, 0, 4);
        f["shift"] = numberOrNull(r.get(), row, 1);
        f["documentNumber"] = numberOrNull(r.get(), row, 2);
        // Read with cell, so a NULL reason becomes "" rather than JSON null.
        f["reason"] = Pq::cell(r.get(), row, 3);
        f["receivedAt"] = textOrNull(r.get(), row, 7);
        out.push_back(f);
    }
    return out;
}

json tills(Pq::Connection& c) {
    const Pq::Result r = c.run(kTills);
    json out = json::array();
    for (int row = 0; row < PQntuples(r.get()); ++row) {
        json f = place(r.get(), row, 3, 0);
        f["reason"] = Pq::cell(r.get(), row, 4);
        f["backlog"] = numberOrNull(r.get(), row, 5);
        f["oldestUnsent"] = textOrNull(r.get(), row, 6);
        f["lastContact"] = textOrNull(r.get(), row, 7);
        f["lastSent"] = textOrNull(r.get(), row, 8);
        out.push_back(f);
    }
    return out;
}

// "document 3" or "documents 3 to 5", the numbers wrapping at 65536.
std::string missingNumbers(const json& g) {
    // Document numbers wrap, so after 65535 the next is 0. For example, afterDocument 65534 and
    // missing 3 give "3 documents, 65535 to 1".
    const long long first = (g["afterDocument"].get<long long>() + 1) % 65536;
    const long long n = g["missing"].get<long long>();
    if (n == 1) return "document " + std::to_string(first);
    return std::to_string(n) + " documents, " + std::to_string(first) + " to " + std::to_string((first + n - 1) % 65536);
}

void printText(const json& all, std::ostream& out) {
    for (const json& f : all["shifts"]) {
        out << "shift " << text(f["shift"]) << " of register " << text(f["serialNumber"]) << " (" << where(f)
            << "), Z report " << text(f["zDocument"]) << " of " << text(f["zDay"]) << ":";
        // The first difference follows the colon with a space; each later one is set off with ";
        // ".
        const char* sep = " ";
        for (const json& d : f["differences"]) {
            out << sep << text(d["figure"]) << " " << text(d["counted"]) << " counted by the register, "
                << text(d["documented"]) << " in its documents";
            sep = "; ";
        }
        out << "\n";
    }
    for (const json& g : all["gaps"])
        out << "gap in register " << text(g["serialNumber"]) << "'s documents (" << where(g) << "): "
            << missingNumbers(g) << " missing, between document " << text(g["afterDocument"]) << " (shift "
            << text(g["afterShift"]) << ") and document " << text(g["beforeDocument"]) << " (shift "
            << text(g["beforeShift"]) << ")\n";
    for (const json& a : all["aside"])
        out << "document " << text(a["documentNumber"]) << " of shift " << text(a["shift"]) << " of register "
            << text(a["serialNumber"]) << " kept aside (" << where(a) << "), received " << text(a["receivedAt"]) << ": "
            << text(a["reason"]) << "\n";
    for (const json& t : all["tills"]) {
        out << "till " << text(t["till"]) << " of shop " << text(t["shop"]) << ", register " << text(t["register"])
            << " (" << text(t["serialNumber"]) << "): ";
        // Only "outbox" prints the backlog's age; every other reason is printed as a till not
        // heard from.
        if (t["reason"] == "outbox")
            out << text(t["backlog"]) << " documents unsent, the oldest printed " << text(t["oldestUnsent"]);
        else
            out << "not heard from since " << text(t["lastContact"]) << ", when " << text(t["backlog"])
                << " documents were unsent";
        out << "\n";
    }
}

} // namespace

// Runs the four queries in order on one connection. An empty since becomes "-infinity" for the
// queries but null in the JSON. The count of findings is returned in both modes.
size_t check(const Target& target, const std::string& since, bool asJson, std::ostream& out) {
    Pq::Connection c(target);
    const std::string from = since.empty() ? kAllTime : since;
    json all{{"since", since.empty() ? json() : json(since)},
             {"shifts", shifts(c, from)},
             {"gaps", gaps(c, from)},
             {"aside", aside(c, from)},
             {"tills", tills(c)}};
    // Each shift counts once, however many differences it has.
    const size_t n = all["shifts"].size() + all["gaps"].size() + all["aside"].size() + all["tills"].size();
    all["findings"] = n;
    if (asJson) {
        out << all.dump(2) << "\n";
        return n;
    }
    printText(all, out);
    // For example, 1 shift and 2 gaps print "3 findings: 1 shifts, 2 gaps, 0 documents aside, 0
    // tills".
    if (n == 0) out << "no findings\n";
    else
        out << n << (n == 1 ? " finding" : " findings") << ": " << all["shifts"].size() << " shifts, "
            << all["gaps"].size() << " gaps, " << all["aside"].size() << " documents aside, " << all["tills"].size()
            << " tills\n";
    return n;
}

} // namespace Orn::Tools::Store
