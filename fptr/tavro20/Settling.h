#pragma once
// Settling a lost answer. Once the register has taken a command's block it may have performed the
// command even though its answer never arrived; reporting that as a failure invites the host to
// repeat a fiscal record. The driver keeps the counters that show whether a command was
// performed, as the register reported them in answers the driver received anyway, and after a
// lost answer compares them with what the register reports when asked.
#include <cstdint>
#include <optional>

#include "core/ByteBuffer.h"

namespace Orn::Fptr::Tavro20 {

struct CommandRow;

// Counters a command may change, as bits.
enum Changes : unsigned {
    kNothing = 0,
    kState = 1,      // receipt state
    kNumbers = 2,    // receipt and document numbers
    kTotal = 4,      // receipt total
    kPaid = 8,       // remainder and change
    kShift = 16,
    kCash = 32,      // the shift's cash in and cash out
    kAll = 63,
};

// The register's counters as last seen. A value is unset until an answer shows it, and again
// once a command may have changed it without the driver learning how.
struct Counters {
    std::optional<int> chequeState;            // type of the open receipt, 0 when none
    std::optional<int64_t> chequeNumber;       // the numbers the next receipt and document get
    std::optional<int64_t> documentNumber;
    std::optional<int64_t> total;              // the open receipt's total, remainder and change
    std::optional<int64_t> remainder;
    std::optional<int64_t> change;
    std::optional<bool> shiftOpen;
    std::optional<int64_t> cashIn;             // the shift's cash in and cash out
    std::optional<int64_t> cashOut;

    // Learns from a command and the register's answer to it; a refusal changes nothing.
    void observe(const CommandRow& row, const ByteBuffer& command, const ByteBuffer& answer);
    // The command may or may not have been performed: what it could change is unknown now.
    void forget(unsigned changes);
};

enum class Verdict { Performed, NotPerformed, Unknown };

// Register reads that settle a command, as bits.
enum SettleRead : unsigned {
    kReadCheque = 1,      // register 19: receipt state, receipt and document numbers
    kReadTotal = 2,       // register 20: receipt total, remainder and change
    kReadShift = 4,       // register 18: the shift's state
    kReadCashIn = 8,      // register 4
    kReadCashOut = 16,    // register 5
};

// The verdict on a command from the counters before it and after the settling reads.
using Judge = Verdict (*)(const Counters& before, const Counters& after, const ByteBuffer& command);

// The judges the command table names.
Verdict judgeOpen(const Counters& before, const Counters& after, const ByteBuffer& command);
Verdict judgeRegistration(const Counters& before, const Counters& after, const ByteBuffer& command);
Verdict judgeDiscount(const Counters& before, const Counters& after, const ByteBuffer& command);
Verdict judgePayment(const Counters& before, const Counters& after, const ByteBuffer& command);
Verdict judgeClose(const Counters& before, const Counters& after, const ByteBuffer& command);
Verdict judgeCancel(const Counters& before, const Counters& after, const ByteBuffer& command);
Verdict judgeCashIn(const Counters& before, const Counters& after, const ByteBuffer& command);
Verdict judgeCashOut(const Counters& before, const Counters& after, const ByteBuffer& command);
Verdict judgeOpenShift(const Counters& before, const Counters& after, const ByteBuffer& command);
Verdict judgeReport(const Counters& before, const Counters& after, const ByteBuffer& command);

} // namespace Orn::Fptr::Tavro20
