#pragma once
// The built library, loaded once for the test program as a host loads it, opened on the
// fixture's emulator for one test.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/StringUtils.h"
#include "support/BuiltHost.h"

namespace console_test {

inline Orn::Test::Library& library() {
    static Orn::Test::Library lib;
    return lib;
}

class OpenedLibrary {
public:
    explicit OpenedLibrary(const std::string& device) : result_(Orn::Test::openOnDevice(library(), device)) {}
    ~OpenedLibrary() {
        if (result_ == 0) call<int32_t>("CloseDLL");
        unsetenv("NORVEX_TTY");
    }
    int32_t openResult() const { return result_; }

    template <typename R, typename... A> R call(const char* name, A... args) const {
        return library().call<R, A...>(name, args...);
    }
    int32_t startSale() const {
        return call<int32_t, uint8_t, int32_t, int32_t, int32_t, int32_t>("StartReceipt", 0, 0, 0, 0, 0);
    }
    // price in kopecks, quantity in thousandths; the name in code page 1251.
    int32_t item(const std::wstring& name, int32_t price, int32_t quantity) const {
        const std::string n = Orn::Utils::String::toCp1251(name);
        return call<int32_t, const char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>(
            "ItemReceipt", n.c_str(), 0, 0, 0, price, quantity, 0);
    }
    std::wstring errorMessage() const {
        std::vector<char> buf(NORVEX_BUFFER_SIZE, 0);
        call<char*, char*>("GetErrorMessage", buf.data());
        return Orn::Utils::String::fromCp1251(buf.data());
    }

private:
    int32_t result_ = -1;
};

} // namespace console_test
