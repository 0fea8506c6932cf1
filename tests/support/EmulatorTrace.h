#pragma once
// What came over the link, as the in-process emulator's trace keeps it: to tell which commands a
// call sent.
#include <cstdint>
#include <set>
#include <vector>

#include "emulator/Emulator.h"

namespace Orn::Test {

// The number of the last exchange the link trace holds (0 for none).
inline uint64_t lastTraced(const Orn::Emu::Emulator& emu) {
    const std::vector<Orn::Emu::TraceEntry> last = emu.trace(1);
    return last.empty() ? 0 : last[0].number;
}

// The codes of the commands that came over the link after the exchange numbered `after`.
inline std::set<int> commandsSince(const Orn::Emu::Emulator& emu, uint64_t after) {
    std::set<int> codes;
    for (const Orn::Emu::TraceEntry& e : emu.trace())
        if (e.number > after && !e.command.empty()) codes.insert(e.command[0]);
    return codes;
}

} // namespace Orn::Test
