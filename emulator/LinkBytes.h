#pragma once
// Control bytes of the register's link, as the register's side of the line names them.
#include <cstddef>
#include <cstdint>

namespace NorvexEmu {

constexpr uint8_t STX = 0x02, ETX = 0x03, EOT = 0x04, ENQ = 0x05, ACK = 0x06, DLE = 0x10, NAK = 0x15;
constexpr size_t kMaxBlock = 128;   // bytes between STX and ETX, escapes included

} // namespace NorvexEmu
