// The store in a build without libpq (the Windows cross-build): every entry says so.
#include "tools/store/Commands.h"

namespace Orn::Tools::Store {

namespace {

[[noreturn]] void none() {
    throw StoreError("this norvex was built without libpq and has no store: norvex serve --store and norvex store "
                     "need a build where libpq is found");
}

} // namespace

bool available() { return false; }

void checkTarget(const Target&) { none(); }

std::unique_ptr<Sink> connect(const Target&) { none(); }

void migrate(const Target&, const std::vector<std::string>&, const std::vector<std::string>&, std::ostream&) { none(); }

size_t check(const Target&, const std::string&, bool, std::ostream&) { none(); }

} // namespace Orn::Tools::Store
