#pragma once
// The command bytes, answer markers and errors this driver exchanges with the register, and the
// command table (Commands.def): a row for each command with what it changes, what its flags byte
// can ask and what a lost answer to it means. Only the driver and its reports use them.
#include <cstddef>
#include <cstdint>

#include "core/ByteBuffer.h"
#include "fptr/DriverValues.h"
#include "fptr/tavro20/Settling.h"

namespace Orn::Fptr::Tavro20 {

enum Command : uint8_t {
#define TAVRO_COMMAND(name, code, ...) kCmd##name = code,
#include "fptr/tavro20/Commands.def"
#undef TAVRO_COMMAND
};

// First byte of an answer.
enum Answer : uint8_t {
    kAnswerStatus = 0x44,   // the status request's answer
    kAnswerOk = 0x55,       // every other answer; the error code follows
};

// The register's mode byte: the mode in the low four bits, the sub-mode in the high four.
constexpr int modeByte(int mode, int subMode) { return (subMode << 4) | mode; }

// What a lost answer means for a command (Commands.def).
enum class AfterLoss : uint8_t { Fails, SentAgain, Settled, SettledAfterReport };

// Whether a row's command has the flags byte whose bit 0 (kCheckOnly) asks only for a check.
enum CommandFlags : unsigned { kCheckable = 1 };

struct CommandRow {
    uint8_t code;
    const wchar_t* operation;   // the operation that sends it, as the log names it
    unsigned changes;           // Changes bits
    bool checkable;
    AfterLoss afterLoss;
    unsigned reads;             // SettleRead bits: the registers that settle it
    Judge judge;                // null unless settled
};

// The row of the command's code; codes without a row (the raw pass-through may send any) get
// a row that may change anything and is never sent again nor settled.
const CommandRow& commandRow(uint8_t code);
// Every row, in the order of Commands.def.
const CommandRow* commandRows(size_t& count);

// Whether the command only asks the register to check it: nothing is changed then.
inline bool checkOnly(const CommandRow& row, const ByteBuffer& command) {
    return row.checkable && command.size() > 1 && (command[1] & kCheckOnly) != 0;
}

} // namespace Orn::Fptr::Tavro20
