#include "host/NorvexHost.h"

#include <dlfcn.h>
#include <stdlib.h>

namespace norvex_host {

Library::Library(const std::string& path) {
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

int32_t openOnDevice(const Library& lib, const std::string& device, const std::string& baudRate) {
    setenv("NORVEX_TTY", device.c_str(), 1);
    if (baudRate.empty())
        return lib.call<int32_t, const char*, const char*, const char*, int32_t>("OpenDLL", "Admin", "0", "COM1", 0);
    return lib.call<int32_t, const char*, const char*, const char*, const char*, int32_t>("OpenDLLPlus", "Admin", "0",
                                                                                       "COM1", baudRate.c_str(), 0);
}

} // namespace norvex_host
