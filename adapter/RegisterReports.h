#pragma once
// The reports hosts ask of the register: the X report and the Z report that closes the shift,
// the shift's totals read into the answer without printing, the shift's opening, and what
// identifies the register and counts its resources and documents. It keeps no state of its own:
// what the register told is in the adapter's readings and answer.
#include <cstdint>
#include <string>

namespace Orn::Fptr::Norvex {

class Norvex;

class RegisterReports {
public:
    explicit RegisterReports(Norvex& core) : core_(core) {}

    int32_t report(int32_t type);
    // The X report and the Z report (shift close), each with its answer fields prepared.
    int32_t reportX();
    int32_t reportShiftClose();
    int32_t reportXToMemory();
    int32_t reportXExtendedToMemory();
    int32_t reportTypeCloseToMemory(int32_t payType);
    int32_t openSession(const std::wstring& text);
    int32_t kkmInfo();
    int32_t resources();
    int32_t fillNumbers();
    int32_t fillSerialNumber();
    int32_t getParamDoc();

private:
    Norvex& core_;
};

} // namespace Orn::Fptr::Norvex
