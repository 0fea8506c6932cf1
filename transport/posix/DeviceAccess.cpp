// The system's refusal of a serial device, read on POSIX: errno, the device's owner, group and
// mode, and who holds it (a lock in /proc/locks, else the processes that have it open).
#include "transport/DeviceAccess.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Platform.h"

namespace DeviceAccess {

namespace {

// At most this many processes are named for a device several have open.
constexpr size_t kNamedOpeners = 4;

bool inGroup(gid_t gid) {
    if (getegid() == gid) return true;
    const int n = getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    const int got = getgroups(n, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<size_t>(i)] == gid) return true;
    return false;
}

// The reentrant look-ups, with the name copied out at once: getpwuid and getgrgid hand back
// storage that the next look-up overwrites, so two names in one sentence came out the same.
template <typename Entry, typename Id, typename Lookup>
std::string nameOf(Id id, Lookup lookup, char* Entry::*name) {
    std::vector<char> buffer(1024);
    for (;;) {
        Entry entry{};
        Entry* found = nullptr;
        const int r = lookup(id, &entry, buffer.data(), buffer.size(), &found);
        if (r == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (r == 0 && found && found->*name) return found->*name;
        return std::to_string(id);
    }
}

std::string userName(uid_t uid) { return nameOf<passwd>(uid, getpwuid_r, &passwd::pw_name); }
std::string groupName(gid_t gid) { return nameOf<group>(gid, getgrgid_r, &group::gr_name); }

std::wstring wide(const std::string& s) { return Platform::fromUtf8(s); }

Problem notPermitted(const std::wstring& path, int error) {
    Problem p = problem(path, Reason::NotPermitted, std::wstring());
    struct stat st {};
    if (stat(Platform::toUtf8(path).c_str(), &st) != 0) {
        // A folder on the way that this user may not enter: the system's word is all there is.
        p.detail = Platform::systemErrorText(static_cast<unsigned long>(error));
        return p;
    }
    const std::string group = groupName(st.st_gid), me = userName(geteuid());
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    std::string detail = "owner " + userName(st.st_uid) + ", group " + group + ", mode " + mode + "; ";
    // A group that may not both read and write gains nothing by being joined, nor does root's.
    const bool groupMay = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (groupMay && st.st_gid != 0 && !inGroup(st.st_gid)) {
        p.group = wide(group);
        detail += "join its group " + group + " (adduser " + me + " " + group + "), then log in again";
    } else if (groupMay && inGroup(st.st_gid)) {
        detail += "this user is in its group " + group +
                  ", so a device policy refuses it (systemd's DevicePolicy=, DeviceAllow=)";
    } else {
        detail += "user " + me + " may not read and write it";
    }
    p.detail = wide(detail);
    return p;
}

bool isNumber(const char* s, long& n) {
    char* end = nullptr;
    n = std::strtol(s, &end, 10);
    return *s && *end == '\0' && n > 0;
}

// The process holding a lock on the device file: /proc/locks names it whoever the user is (the
// library locks what it opens). 0 when none does.
long lockHolder(const struct stat& device, long self) {
    FILE* f = std::fopen("/proc/locks", "re");
    if (!f) return 0;
    long holder = 0;
    char line[256];
    while (holder == 0 && std::fgets(line, sizeof line, f)) {
        // "1: FLOCK  ADVISORY  WRITE 4242 00:19:3 0 EOF"; a waiter's line ("1: -> FLOCK ...")
        // does not read so.
        char kind[16], mode[16], access[16];
        long pid = 0;
        unsigned fsMajor = 0, fsMinor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%llu", kind, mode, access, &pid, &fsMajor, &fsMinor,
                        &inode) != 7)
            continue;
        if (fsMajor == major(device.st_dev) && fsMinor == minor(device.st_dev) && inode == device.st_ino &&
            pid != self && pid > 0)
            holder = pid;
    }
    std::fclose(f);
    return holder;
}

// The other processes that have the device open, as far as this user may see their descriptors.
std::vector<long> openers(const struct stat& device, long self) {
    std::vector<long> found;
    if (!S_ISCHR(device.st_mode)) return found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (const dirent* e = readdir(proc)) {
        long pid = 0;
        if (!isNumber(e->d_name, pid) || pid == self) continue;
        const std::string fdDir = std::string("/proc/") + e->d_name + "/fd";
        DIR* fds = opendir(fdDir.c_str());
        if (!fds) continue;   // another user's process: the system does not say
        while (const dirent* f = readdir(fds)) {
            struct stat st {};
            if (f->d_name[0] != '.' && stat((fdDir + "/" + f->d_name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
                st.st_rdev == device.st_rdev) {
                found.push_back(pid);
                break;
            }
        }
        closedir(fds);
    }
    closedir(proc);
    return found;
}

} // namespace

Problem inUse(const std::wstring& path) {
    Problem p = problem(path, Reason::InUse, L"held by another process");
    struct stat device {};
    if (stat(Platform::toUtf8(path).c_str(), &device) != 0) return p;
    const long self = static_cast<long>(getpid());
    std::vector<long> holders;
    if (const long locker = lockHolder(device, self)) holders.push_back(locker);
    else holders = openers(device, self);
    if (holders.empty()) return p;
    p.holder = holders.front();
    std::wstring pids;
    for (size_t i = 0; i < holders.size() && i < kNamedOpeners; ++i)
        pids += (i == 0 ? L"" : L", ") + std::to_wstring(holders[i]);
    p.detail = (holders.size() == 1 ? L"held by process " : L"held by processes ") + pids;
    return p;
}

bool sameDevice(const std::wstring& a, const std::wstring& b) {
    struct stat sa {}, sb {};
    if (stat(Platform::toUtf8(a).c_str(), &sa) != 0 || stat(Platform::toUtf8(b).c_str(), &sb) != 0) return a == b;
    if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Problem refused(const std::wstring& path, unsigned long systemError) {
    const int error = static_cast<int>(systemError);
    switch (error) {
    case EACCES:
    case EPERM: return notPermitted(path, error);
    case EBUSY: return inUse(path);
    case ENOENT:
    case ENOTDIR: return problem(path, Reason::Missing, L"no such device");
    default: break;
    }
    Problem p = problem(path, Reason::Failed, Platform::systemErrorText(systemError));
    p.noHardware = error == EIO || error == ENXIO || error == ENODEV;
    return p;
}

} // namespace DeviceAccess
