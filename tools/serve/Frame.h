#pragma once
// The messages between the service's front and a register's worker process, on a socket pair:
// each a 4-byte length (most significant byte first) and that many bytes of JSON text.
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace Orn::Tools::Serve {

// A message larger than this is a broken stream (the largest is a request with its 64 KB body,
// every byte escaped).
constexpr uint32_t kMaxFrame = 4 * 1024 * 1024;

// Writes one message whole; false when the other side is gone.
bool writeFrame(int fd, const nlohmann::json& message);
// The next message; nothing at the end of the stream, on a broken one, or when a message is not
// JSON.
std::optional<nlohmann::json> readFrame(int fd);

} // namespace Orn::Tools::Serve
