/*
 * Lists the serial device paths a register may be on. Each pattern in kDevicePatterns is globbed
 * and its matches sorted by the number after the pattern's fixed stem. The groups are then
 * appended in pattern order.
 */
#include "tools/detect/Devices.h"

#include <glob.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace Orn::Tools::Detect {

namespace {

// The kinds of serial device a register is found on, in the order they are listed.
const char* const kDevicePatterns[] = {"/dev/ttyS*", "/dev/ttyUSB*", "/dev/ttyACM*"};

} // namespace

const char* const kListedDevices = "ttyS*, ttyUSB*, ttyACM*";
const char* const kDeviceOption = "the register's serial device (sets NORVEX_TTY)";

std::vector<std::string> serialDevices() {
    std::vector<std::string> all;
    for (const char* pattern : kDevicePatterns) {
        glob_t g{};
        std::vector<std::string> kind;
        // A pattern that matches nothing, or whose glob fails, adds no paths.
        if (glob(pattern, 0, nullptr, &g) == 0)
            for (size_t i = 0; i < g.gl_pathc; ++i) kind.emplace_back(g.gl_pathv[i]);
        globfree(&g);
        // The stem is the pattern less its trailing '*'. For "/dev/ttyUSB*" it is 11 characters,
        // so "/dev/ttyUSB10" reads as 10 and sorts after "/dev/ttyUSB2". A tail that is not a
        // number reads as 0, and equal numbers are ordered by the full path.
        const size_t stem = std::string(pattern).size() - 1;
        auto number = [stem](const std::string& p) { return std::atol(p.c_str() + stem); };
        std::sort(kind.begin(), kind.end(), [&](const std::string& a, const std::string& b) {
            return std::make_tuple(number(a), a) < std::make_tuple(number(b), b);
        });
        all.insert(all.end(), kind.begin(), kind.end());
    }
    return all;
}

} // namespace Orn::Tools::Detect
