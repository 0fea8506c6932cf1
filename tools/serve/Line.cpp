#include "tools/serve/Line.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "norvex.h"
#include "tools/serve/Files.h"

namespace Orn::Tools::Serve {

namespace {

std::string libraryText(const Orn::Host::Library& lib, const char* fn, int32_t code) {
    std::vector<char> buffer(NORVEX_BUFFER_SIZE, 0);
    if (code >= 0) lib.call<char*, char*, uint16_t>(fn, buffer.data(), static_cast<uint16_t>(code));
    else lib.call<char*, char*>(fn, buffer.data());
    return Orn::Host::fromCp1251(buffer.data());
}

// The reason keyword of a library text that names the device: "<text>: <device>: <reason>: ...".
std::string namedReason(const std::string& text, const std::string& device) {
    const std::string mark = ": " + device + ": ";
    const size_t at = text.find(mark);
    if (at == std::string::npos) return "";
    const size_t from = at + mark.size(), end = text.find(':', from);
    const std::string word = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    for (const char* r : kLineReasons)
        if (word == r) return word;
    return "";
}

} // namespace

bool setupReason(const std::string& reason) { return reason == "not-permitted" || reason == "not-a-terminal"; }

Line::Line(const Orn::Host::Library& lib, std::string device, int speed)
    : lib_(lib), device_(std::move(device)), speed_(speed) {}

Line::~Line() { close(); }

std::chrono::seconds Line::pause(int failures) {
    const int n = std::clamp(failures, 1, 6);
    return std::min<std::chrono::seconds>(std::chrono::seconds(1 << (n - 1)), kLongestPause);
}

bool Line::open() {
    close();
    const int32_t code = Orn::Host::openOnDevice(lib_, device_, speed_ > 0 ? std::to_string(speed_) : "");
    struct stat st {};
    present_ = stat(device_.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
    seen_ = present_ ? st.st_rdev : 0;
    if (code == 0) {
        open_ = true;
        opened_ = seen_;
        descriptor_ = libraryDescriptor();
        error_ = LineError{};
        return true;
    }
    error_ = why(code);
    return false;
}

void Line::close() {
    if (!open_) return;
    lib_.call<int32_t>("CloseDLL");
    open_ = false;
    descriptor_ = -1;
}

LineError Line::why(int32_t code) const {
    LineError e;
    e.at = std::time(nullptr);
    const std::string text = libraryText(lib_, "GetErrorMessage", -1);
    // A device that does not open: the library's text says which and why.
    e.reason = namedReason(text, device_);
    if (!e.reason.empty()) {
        e.message = "the register's device does not open: " + text;
        return e;
    }
    // The device opens: the register behind it is silent, or refused.
    e.reason = code == NORVEX_ERR_NO_ANSWER || code == NORVEX_ERR_SEND_TIMEOUT ? "no-answer" : "failed";
    e.message = "the register on " + device_ + " does not open: " + std::to_string(code) + " \"" +
                libraryText(lib_, "GetErrorMessageNo", code) + "\" (" + text + ")";
    return e;
}

int Line::libraryDescriptor() const {
    return findDescriptor([this](int, const struct stat& st) { return S_ISCHR(st.st_mode) && st.st_rdev == opened_; });
}

bool Line::deviceChanged() {
    struct stat st {};
    const bool present = stat(device_.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
    if (!open_) {
        const bool appeared = present && (!present_ || st.st_rdev != seen_);
        present_ = present;
        seen_ = present ? st.st_rdev : 0;
        return appeared;
    }
    if (!present || st.st_rdev != opened_) return true;
    // The path still leads to the device; a device that went (a pseudo-terminal closed, an
    // adapter pulled out) hangs up the descriptor the library holds, even when another one
    // took its number.
    struct stat held {};
    if (descriptor_ < 0 || fstat(descriptor_, &held) != 0 || held.st_rdev != opened_) descriptor_ = libraryDescriptor();
    if (descriptor_ < 0) return false;
    pollfd p{descriptor_, 0, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

} // namespace Orn::Tools::Serve
