#pragma once
// A pseudo-terminal nobody answers on: its other end is held open and never read.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace Orn::Test {

class SilentPty {
public:
    SilentPty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        char name[128] = {0};
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0 && ptsname_r(master_, name, sizeof name) == 0)
            path_ = name;
    }
    ~SilentPty() {
        if (master_ >= 0) close(master_);
    }
    SilentPty(const SilentPty&) = delete;
    SilentPty& operator=(const SilentPty&) = delete;
    const std::string& path() const { return path_; }

private:
    int master_ = -1;
    std::string path_;
};

} // namespace Orn::Test
