/*
 * Loads the library with dlopen and resolves its exports with dlsym; device aiming goes through
 * the environment the library reads.
 */
#include "host/NorvexHost.h"

#include <dlfcn.h>
#include <stdlib.h>

namespace Orn::Host {

Library::Library(const std::string& path) {
    // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here rather than
    // at a later call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(std::string("dlopen: ") + dlerror());
}

Library::~Library() {
    if (handle_) dlclose(handle_);
}

void* Library::raw(const char* name) const {
    void* p = dlsym(handle_, name);
    if (!p) throw std::runtime_error(std::string("missing export ") + name);
    return p;
}

void setEnvironment(const std::string& name, const std::string& value) {
    if (value.empty()) unsetenv(name.c_str());
    else setenv(name.c_str(), value.c_str(), 1);
}

std::string thisProgram() { return "/proc/self/exe"; }

// Any device path: the library opens NORVEX_TTY whatever port it is given.
int aimAtDevice(const std::string& device) {
    // Always port 1; the path itself reaches the library only through NORVEX_TTY.
    setEnvironment("NORVEX_TTY", device);
    return 1;
}

} // namespace Orn::Host
