#pragma once
// What the service's front and its workers do with files: locks that go with the process,
// modes as people read them, and what another part of the process holds open.
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>

namespace Orn::Tools::Serve {

// The service's files. In its data directory: the bearer token (as the service names it to
// people) and the front's lock. In a register's data directory (the front's own for the register
// of the root routes): its worker's lock and its ledger.
constexpr const char* kTokenFile = "norvex_serve.token";
constexpr const char* kServiceLockFile = "norvex_serve.lock";
constexpr const char* kRegisterLockFile = "norvex_register.lock";
constexpr const char* kLedgerFile = "norvex_serve.db";

// A file's mode as ls shows it in octal: "0644".
std::string octal(mode_t mode);

// Locks the file (made 0600 if missing) for this process alone; the lock goes with the process.
// The descriptor; throws std::runtime_error with `taken` when another process holds it.
int lockFile(const std::string& path, const std::string& taken);

// The first of this process's open descriptors that `match` takes, given its status; -1 for
// none. For what another part of the process holds open (the library's serial port, the HTTP
// server's connections) and does not hand out.
int findDescriptor(const std::function<bool(int fd, const struct stat& st)>& match);

} // namespace Orn::Tools::Serve
