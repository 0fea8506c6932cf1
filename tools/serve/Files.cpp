/*
 * Formats modes, takes an exclusive lock without waiting, and scans this process's descriptors
 * through /proc/self/fd.
 */
#include "tools/serve/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace Orn::Tools::Serve {

std::string octal(mode_t mode) {
    char text[8];
    // The 07777 mask drops the file-type bits, so mode 0100644 prints "0644".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

int lockFile(const std::string& path, const std::string& taken) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    // LOCK_NB makes this fail at once when another process holds the lock, and the descriptor is
    // closed before throwing.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        throw std::runtime_error(taken);
    }
    return fd;
}

int findDescriptor(const std::function<bool(int fd, const struct stat& st)>& match) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int found = -1;
    while (const dirent* d = readdir(dir)) {
        const int fd = std::atoi(d->d_name);
        struct stat st {};
        // Skips "." and "..", and the descriptor the directory scan itself holds; any descriptor
        // that fstat cannot read is passed over.
        if (d->d_name[0] != '.' && fd != dirfd(dir) && fstat(fd, &st) == 0 && match(fd, st)) {
            found = fd;
            break;
        }
    }
    closedir(dir);
    return found;
}

} // namespace Orn::Tools::Serve
