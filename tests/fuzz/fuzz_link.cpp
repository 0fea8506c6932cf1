// The link's receiving side against a register that may send anything. The first input byte
// picks the command and the check flag; every other byte is what the register sends, in
// order. Once they are used up the line is silent. Beside memory safety the target checks the
// link's own limits: no more than ten host blocks, no answer longer than a block.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/Error.h"
#include "transport/ALLProtocol.h"
#include "transport/ScriptedDevice.h"

using Orn::ByteBuffer;
using Orn::Fptr::ALLProtocol;

namespace {

ALLProtocol& link()
{
    static ALLProtocol* l = [] {
        auto* p = new ALLProtocol();
        p->setPassword(0x1003);   // both bytes need escaping
        for (int t = 1; t <= 8; ++t)
            p->setTimeout(t, 0);  // the scripted line never waits; pauses of 0 ms are free
        return p;
    }();
    return *l;
}

void require(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const uint8_t kCodes[] = {0x41, 0x45, 0x47, 0x91};
    const uint8_t selector = data[0];
    const ByteBuffer command{kCodes[selector & 3], 0x03, 0x10};
    const bool checkError = (selector & 4) != 0;

    auto owned = std::make_unique<ScriptedDevice>();
    ScriptedDevice* dev = owned.get();
    dev->input.assign(data + 1, data + size);
    ALLProtocol& l = link();
    l.setDevice(std::move(owned));

    ByteBuffer answer;
    try {
        answer = l.transact(command, checkError, -1);
    } catch (const Orn::Exception&) {
    }
    const Orn::ByteBuffer block = l.buildBlock(command);
    size_t blocks = 0;
    for (const Bytes& w : dev->writes)
        blocks += w == block.vector();
    require(blocks <= 10);
    require(answer.size() <= static_cast<size_t>(ALLProtocol::kMaxBlock));
    return 0;
}
