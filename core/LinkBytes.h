#pragma once
// The link's own control bytes and its block limit, as both ends of the line name them: the
// library's link protocol, the emulator's register side and the raw-link benchmark client.
#include <cstddef>
#include <cstdint>

namespace Orn::Link {

constexpr uint8_t STX = 0x02, ETX = 0x03, EOT = 0x04, ENQ = 0x05, ACK = 0x06, DLE = 0x10, NAK = 0x15;
constexpr size_t kMaxBlock = 128;   // bytes between STX and ETX, escapes included

} // namespace Orn::Link
