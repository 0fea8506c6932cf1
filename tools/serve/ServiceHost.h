#pragma once
// norvex serve under the system's service manager. On Windows it is the service "norvex" of the
// Service Control Manager: installed with serve's options, removed, and run by it
// (serve/platform/windows). Elsewhere the service manager starts norvex serve itself (the Debian
// package's systemd unit), and these refuse with a message saying so (serve/platform/posix).
#include <functional>
#include <string>
#include <vector>

namespace Orn::Tools::Serve {

// The service's name, as net start and sc take it.
constexpr const char* kServiceName = "norvex";

// Where the service keeps its token, ledgers, journals and its log when --data-dir is not given:
// %ProgramData%\norvex on Windows.
std::string serviceDataDirectory();

// Installs (or reconfigures) the service to run this program as "serve --service ARGS" (ARGS:
// serve's options, already checked), started with the machine under a least-privilege account
// and restarted by the service manager after a failure; makes its data directory. Prints what it
// did; throws std::runtime_error saying what failed, std::invalid_argument where there is no
// such service manager.
void installService(const std::vector<std::string>& args);

// Stops the service (it finishes what it is doing) and removes it; its data stays. Does nothing
// when it is not installed.
void uninstallService();

// Runs serve (the stop request of the service manager asks it to stop) as the service, its
// output appended to the log in dataDir; a start that fails is also reported where an
// administrator looks (the event log). Returns serve's exit code.
int runAsService(const std::string& dataDir, const std::function<int()>& serve);

} // namespace Orn::Tools::Serve
