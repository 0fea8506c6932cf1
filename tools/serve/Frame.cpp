/*
 * Sends and receives length-prefixed JSON messages over a socket: four bytes of length, most
 * significant first, then the text. sendAll and readAll loop until every byte has moved, because
 * one send or read may move only part of it. A stream that ends early or fails makes the call
 * fail.
 */
#include "tools/serve/Frame.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace Orn::Tools::Serve {

namespace {

bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL makes a closed peer return an error here instead of raising SIGPIPE.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool readAll(int fd, char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool writeFrame(int fd, const nlohmann::json& message) {
    // Invalid UTF-8 is replaced rather than thrown on, so any message can still be written.
    const std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() > kMaxFrame) return false;
    const uint32_t n = static_cast<uint32_t>(text.size());
    // A length of 300 (0x12C) becomes the bytes 0, 0, 1 and 0x2C.
    std::string frame{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                      static_cast<char>(n)};
    frame += text;
    return sendAll(fd, frame.data(), frame.size());
}

std::optional<nlohmann::json> readFrame(int fd) {
    unsigned char head[4];
    if (!readAll(fd, reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
    const uint32_t n = uint32_t{head[0]} << 24 | uint32_t{head[1]} << 16 | uint32_t{head[2]} << 8 | head[3];
    // Checked before allocating, so a corrupt header cannot request up to 4 GB.
    if (n > kMaxFrame) return std::nullopt;
    std::string text(n, '\0');
    if (!readAll(fd, text.data(), n)) return std::nullopt;
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

} // namespace Orn::Tools::Serve
