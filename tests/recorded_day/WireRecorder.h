#pragma once
// A wire between the library and the register that writes down every byte crossing it: the
// library opens a pseudo-terminal of the recorder's own, the recorder carries each byte to the
// register's device and back and keeps them in order, one line for each turn of the line
// ("> " what the host sent, "< " what the register sent). Notes (the call and its result) go
// in front of the next line request of the host, wherever the calls happen to end on the wire.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Orn::Test {

class WireRecorder {
public:
    WireRecorder() = default;
    WireRecorder(const WireRecorder&) = delete;
    WireRecorder& operator=(const WireRecorder&) = delete;
    ~WireRecorder() { stop(); }

    // Starts carrying bytes between a new pseudo-terminal and the register's device.
    bool start(const std::string& registerDevice, std::string* error) {
        auto fail = [&](const char* what) {
            *error = std::string(what) + ": " + std::strerror(errno);
            stop();
            return false;
        };
        host_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (host_ < 0 || grantpt(host_) != 0 || unlockpt(host_) != 0) return fail("posix_openpt");
        char name[256] = {0};
        if (ptsname_r(host_, name, sizeof name) != 0) return fail("ptsname");
        hostPath_ = name;
        // Held open so that the library closing and opening its side never hangs the line up.
        hostSide_ = open(name, O_RDWR | O_NOCTTY);
        if (hostSide_ < 0) return fail("open host side");
        makeRaw(hostSide_);
        device_ = open(registerDevice.c_str(), O_RDWR | O_NOCTTY);
        if (device_ < 0) return fail("open register device");
        makeRaw(device_);
        if (pipe(wake_) != 0) return fail("pipe");
        thread_ = std::thread(&WireRecorder::carry, this);
        return true;
    }

    void stop() {
        if (thread_.joinable()) {
            const char c = 0;
            ssize_t w = write(wake_[1], &c, 1);
            (void)w;
            thread_.join();
        }
        for (int* fd : {&host_, &hostSide_, &device_, &wake_[0], &wake_[1]}) {
            if (*fd >= 0) close(*fd);
            *fd = -1;
        }
    }

    // The device the library opens.
    const std::string& hostPath() const { return hostPath_; }

    // A line of text before the host's next line request.
    void note(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        notes_.push_back(line);
    }

    // Everything so far, the notes still waiting at the end.
    std::string transcript() {
        std::lock_guard<std::mutex> lock(mutex_);
        flushNotes();
        return text_;
    }

private:
    static constexpr uint8_t kEnq = 0x05;

    static void makeRaw(int fd) {
        termios t{};
        if (tcgetattr(fd, &t) != 0) return;
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }

    void carry() {
        for (;;) {
            pollfd fds[3] = {{host_, POLLIN, 0}, {device_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(fds, 3, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[2].revents) return;
            if (fds[0].revents & POLLIN) pass(host_, device_, '>');
            if (fds[1].revents & POLLIN) pass(device_, host_, '<');
        }
    }

    void pass(int from, int to, char direction) {
        uint8_t buffer[4096];
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n <= 0) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (ssize_t i = 0; i < n; ++i) record(direction, buffer[i]);
        }
        for (ssize_t off = 0; off < n;) {
            const ssize_t w = write(to, buffer + off, static_cast<size_t>(n - off));
            if (w < 0 && errno != EINTR && errno != EAGAIN) return;
            if (w > 0) off += w;
        }
    }

    void record(char direction, uint8_t b) {
        if (direction == '>' && b == kEnq && !notes_.empty()) flushNotes();
        if (direction != turn_) {
            if (turn_) text_ += '\n';
            text_ += direction;
            turn_ = direction;
        }
        static const char* digits = "0123456789ABCDEF";
        text_ += ' ';
        text_ += digits[b >> 4];
        text_ += digits[b & 15];
    }

    void flushNotes() {
        if (turn_) text_ += '\n';
        turn_ = 0;
        for (const std::string& n : notes_) text_ += n + '\n';
        notes_.clear();
    }

    int host_ = -1, hostSide_ = -1, device_ = -1;
    int wake_[2] = {-1, -1};
    std::string hostPath_;
    std::thread thread_;
    std::mutex mutex_;
    std::string text_;
    char turn_ = 0;
    std::vector<std::string> notes_;
};

} // namespace Orn::Test
