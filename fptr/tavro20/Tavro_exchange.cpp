// The command exchange helpers: one command through the link, register reads, single-byte
// commands and the table-field addresses.
#include "fptr/tavro20/TavroDrv.h"
#include "core/Error.h"
#include "fptr/tavro20/Commands.h"

namespace Orn::Fptr::Tavro20 {

// Builds the framed block the way sending would, so escaped bytes and framing count against
// kMaxBlock. Nothing is sent, which lets callers shrink a text until it fits.
bool TavroDrv::fitsOneBlock(const ByteBuffer& cmd) const {
    return buildBlock(cmd).size() <= static_cast<size_t>(kMaxBlock);
}

// Each of the three numbers is cut to its low byte without a check, and the read waits
// kRegisterTimeout instead of the default.
ByteBuffer TavroDrv::getReg(int reg, int first, int second) {
    ByteBuffer cmd{kCmdReadRegister, static_cast<uint8_t>(reg), static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
    return command(cmd, kRegisterTimeout);
}

void TavroDrv::singleByteCommand(uint8_t code, int timeout) { command(ByteBuffer{code}, timeout); }

// An out-of-range number is refused before anything is sent. The row goes high byte first, so row
// 300 becomes 0x01, 0x2C.
ByteBuffer TavroDrv::fieldAddress(uint8_t code, int table, int row, int fieldNumber) {
    if (table < 0 || table > 0xFF) raiseError(kErrorInvalidValue, kBadTable);
    if (row < 0 || row > 0xFFFF) raiseError(kErrorInvalidValue, kBadRow);
    if (fieldNumber < 0 || fieldNumber > 0xFF) raiseError(kErrorInvalidValue, kBadField);
    return ByteBuffer{code, static_cast<uint8_t>(table), static_cast<uint8_t>(row >> 8),
                      static_cast<uint8_t>(row & 0xFF), static_cast<uint8_t>(fieldNumber)};
}

ByteBuffer TavroDrv::readField(int table, int row, int fieldNumber) {
    return command(fieldAddress(kCmdReadField, table, row, fieldNumber));
}

void TavroDrv::writeField(int table, int row, int fieldNumber, const ByteBuffer& bytes) {
    ByteBuffer cmd = fieldAddress(kCmdWriteField, table, row, fieldNumber);
    cmd.append(bytes);
    command(cmd);
}

} // namespace Orn::Fptr::Tavro20
