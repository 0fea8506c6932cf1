// A POSIX system's service manager starts norvex serve by itself: nothing to install here.
#include "tools/serve/ServiceHost.h"

#include <stdexcept>

namespace Orn::Tools::Serve {

namespace {

[[noreturn]] void refuse() {
    throw std::invalid_argument("--install-service, --uninstall-service and --service are for Windows; here the "
                                "system's service manager runs norvex serve (the norvex-tools package's "
                                "norvex-serve.service for systemd)");
}

} // namespace

std::string serviceDataDirectory() { refuse(); }

void installService(const std::vector<std::string>&) { refuse(); }

void uninstallService() { refuse(); }

int runAsService(const std::string&, const std::function<int()>&) { refuse(); }

} // namespace Orn::Tools::Serve
