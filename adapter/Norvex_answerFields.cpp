// The status-shaped answer every operation leaves for the GetFld readers: its status fields.
#include "adapter/Norvex.h"
#include "core/Logger.h"
#include "norvex.h"

namespace Orn::Fptr::Norvex {

// status() runs before the answer is reset and its result is returned unchanged; the fields are
// then rebuilt from the readings and flags held now.
int32_t Norvex::prepareAnswerFields(int32_t code, int32_t count) {
    Logger::instance().logCall(4, L"prepareAnswerFields");
    const int32_t result = status();

    answer.reset(count);
    // Each value keeps only its low byte, e.g. a code of 0x1234 is stored as the one byte 0x34.
    const auto low = [](uint32_t v) { return static_cast<uint8_t>(v & 0xFFu); };
    answer.setHexBytes(Field::StatusCode, {low(static_cast<uint32_t>(code))});
    answer.setHexBytes(Field::StatusSerial, {static_cast<uint8_t>(readings.serialNumber.toInt() != 0 ? 0x80u : 0u)});

    // NO_SESSION is set when no session was started, the reverse of the other two flags, which are
    // set when their condition holds.
    const unsigned state = (readings.shiftOpened.toBool(false) ? NORVEX_STATE_SHIFT_OPEN : 0u) |
                           (seanceStarted ? 0u : NORVEX_STATE_NO_SESSION) |
                           (documents_.open() ? NORVEX_STATE_DOCUMENT_OPEN : 0u);
    // The state goes high byte first, e.g. 0x0102 gives 01 then 02.
    answer.setHexBytes(Field::StatusState, {low(state >> 8), low(state)});

    const uint32_t api = static_cast<uint32_t>(apiResultCode());
    // The API result goes low byte first, the reverse of the state, so 0x0102 gives 02 then 01.
    answer.setHexBytes(Field::StatusResult, {low(api), low(api >> 8)});

    const std::array<uint8_t, 6>& bytes = answer.statusBytes();
    // Only bytes 1 to 5 of the status bytes are repeated; byte 0 is left out.
    answer.setHexBytes(Field::StatusBytes, {bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]});
    return result;
}

} // namespace Orn::Fptr::Norvex
