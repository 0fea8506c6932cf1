#include "transport/posix/DeviceAccess.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace DeviceAccess {

namespace {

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

std::string userName() {
    const passwd* pw = getpwuid(geteuid());
    return pw && pw->pw_name ? pw->pw_name : "USER";
}

} // namespace

bool notPermitted(int error) { return error == EACCES || error == EPERM; }

std::string groupToJoin(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return {};
    // A group that may not both read and write gains nothing by being joined.
    if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP) || st.st_gid == 0 || inGroup(st.st_gid))
        return {};
    const group* g = getgrgid(st.st_gid);
    return g && g->gr_name ? g->gr_name : std::to_string(st.st_gid);
}

std::string permissionHint(const std::string& path) {
    const std::string join = groupToJoin(path);
    if (!join.empty()) {
        const std::string user = userName();
        return "join its group " + join + " (adduser " + user + " " + join + "), then log in again";
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return {};
    const group* g = getgrgid(st.st_gid);
    const std::string groupName = g && g->gr_name ? g->gr_name : std::to_string(st.st_gid);
    if (inGroup(st.st_gid) && (st.st_mode & S_IWGRP))
        return "this user is in its group " + groupName +
               ", so a device policy refuses it (systemd's DevicePolicy=, DeviceAllow=)";
    const passwd* owner = getpwuid(st.st_uid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("its owner ") + (owner && owner->pw_name ? owner->pw_name : std::to_string(st.st_uid)) +
           ", group " + groupName + " and mode " + mode + " do not let " + userName() + " read and write it";
}

} // namespace DeviceAccess
