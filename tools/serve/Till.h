#pragma once
// The service's operations on one register, through the library's C API as any host calls it:
// a whole receipt from its opening to its close (annulled on any refusal before the close), cash
// in and out, the reports, the register's state; and settling a request whose outcome a lost
// answer or a dead service left open, by the register's numbers (Settle.h).
#include <ctime>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/NorvexHost.h"
#include "tools/serve/Answer.h"
#include "tools/serve/Ledger.h"
#include "tools/serve/Request.h"

namespace Orn::Tools::Serve {

// Printed and failed are final for this run; pending is still to settle (the register stopped
// answering before the service could tell, or before it could annul the receipt it left open);
// unknown can never be told.
enum class Result { Printed, Failed, Pending, Unknown };

struct Outcome {
    Result result = Result::Printed;
    nlohmann::json answer;    // printed: what the answer holds besides "ok"
    Failure failure;          // otherwise
    long long document = -1;  // printed: the document number it took, where known
    bool settled = false;     // told by a settlement (a lost answer, or a request a dead service left)
};

// The register's last receipt and document numbers, -1 when it does not tell.
struct Numbers {
    long long receipt = -1;
    long long document = -1;
    bool known() const { return receipt >= 0 && document >= 0; }
};

// The register's state as its status and register reads give it.
struct Reading {
    bool answered = false;    // false: the line failed, and failure says how
    Failure failure;          // when the reads were refused or not answered
    bool paperOut = false;
    bool shiftOpen = false;
    std::time_t clock = -1;   // the register's clock, in this computer's zone
    std::time_t opened = -1;  // when the open shift was opened, by the register's clock
    Numbers numbers;
    std::string serialNumber;

    static constexpr long kShiftSpan = 24 * 3600;   // a shift may not grow older
    // Seconds since the shift was opened, by the register's clock; -1 when not known.
    long shiftAge() const { return shiftOpen && opened >= 0 && clock >= opened ? static_cast<long>(clock - opened) : -1; }
};

// Answer fields as the exports write them: two bytes of hexadecimal digits, low byte first (-1
// when the text is not that), and an amount ("45.500000") in minor units.
long long hex16(const std::string& text);
long long minorOf(const std::string& text);

class Till {
public:
    Till(const Orn::Host::Library& lib, Ledger& ledger) : lib_(lib), ledger_(ledger) {}

    // The store's drafts (norvex serve --store): what each request will print is kept in the
    // ledger's outbox before it goes out (Outbox.h).
    void keepDrafts() { drafts_ = true; }

    Numbers numbers();
    // The register's last document number as the till last knew it, -1 when it cannot know
    // (nothing read yet, or a request's outcome or the line was in doubt since).
    long long lastDocument() const { return lastDocument_; }
    void forgetNumbers() { lastDocument_ = -1; }
    // Whether the line failed the last call made (nothing came back, or the answer was lost):
    // the line is to be opened again. A call that failed before one that was answered leaves
    // the line as it is. The look clears it.
    bool lineLost() {
        const bool lost = lineLost_;
        lineLost_ = false;
        return lost;
    }
    // Runs a request stored as started; stores its progress in the ledger on the way.
    Outcome run(const Request& request, const Entry& entry);
    // Tells the outcome of a request left started or closing, and annuls a receipt it left
    // open. reportMayBePrinting: a report's unmoved number proves nothing yet.
    Outcome settle(const Entry& entry, bool reportMayBePrinting);
    // The register's state: its status, numbers, clock, shift and serial number. Given what an
    // earlier reading knew, what cannot have changed since is taken from it (the serial number;
    // when the shift was opened, while it is open) and the numbers are not read.
    Reading read(const Reading* known = nullptr);
    // The reading as GET /status answers it.
    static Answer status(const Reading& reading);

private:
    Outcome receipt(const Request& r, const Entry& e);
    Outcome simple(const Request& r, const Entry& e);
    Outcome tell(const Entry& e, bool reportMayBePrinting);
    Outcome settleReceipt(const Entry& e, const Numbers& now);
    // The register refused a step (or the line failed there): the outcome, after annulling the
    // receipt left open when annul is set.
    Outcome refused(int32_t code, const std::string& step, bool annul);
    // Nothing fiscal is left of a receipt once this returns true: annulled, or none was open.
    bool annul();
    // The outcome of a receipt that printed nothing, once its annulment is done.
    Outcome annulled(const std::string& step, const std::string& why);
    RegisterError lastError(int32_t code);
    std::string field(int n);
    // A call's result, noted: whether the line failed it.
    int32_t noted(int32_t code);
    // A receipt's open: a receipt some failure left open on the register is annulled first.
    int32_t openReceipt(int type);

    // Till_drafts.cpp. The register's serial number and the shift its documents go to, read
    // once (the shift again after a Z report): 0, or the result of the read that failed.
    int32_t identify();
    // The register's serial number as it prints it: 0, or the result of the read that failed.
    int32_t readSerialNumber(std::string& serialNumber);
    // A receipt's draft, its lines as the register added them up (its total after each line).
    void draftReceipt(const Request& r, const Entry& e, long long number, const std::vector<long long>& totals,
                      long long change);
    // A cash move's draft; a report's with the shift's counters read first. 0, or the result of
    // the read that failed (nothing was printed).
    int32_t draftDocument(const Request& r, const Entry& e);
    void forgetShift() { lastClosedShift_ = -1; }

    const Orn::Host::Library& lib_;
    Ledger& ledger_;
    long long lastDocument_ = -1;
    bool lineLost_ = false;
    bool drafts_ = false;
    std::string serialNumber_;
    long long lastClosedShift_ = -1;   // the register's last closed shift; -1 until read
};

} // namespace Orn::Tools::Serve
