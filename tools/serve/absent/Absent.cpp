// norvex serve in a build without the service (the Windows build, for now): each of its entry
// points says so, and the rest of norvex works as ever.
#include <stdexcept>

#include "tools/serve/Service.h"
#include "tools/serve/Worker.h"

namespace Orn::Tools::Serve {

namespace {

[[noreturn]] void none() {
    throw std::runtime_error("this norvex was built without the HTTP service: norvex serve runs on Linux (the "
                             "norvex-tools package) for now");
}

} // namespace

RegisterConfig parseRegister(const std::string&, const std::string&, const std::vector<int>&) { none(); }

std::pair<std::string, int> parseAddress(const std::string&) { none(); }

std::vector<RegisterConfig> registerConfigs(const Options&, const std::string&) { none(); }

void checkStore(StoreSettings&) { none(); }

int run(const Options&) { none(); }

int workerMain() { return 1; }

} // namespace Orn::Tools::Serve
