// The host's session and the cash drawer.
#include "adapter/Norvex.h"
#include "core/Logger.h"

namespace Orn::Fptr::Norvex {

int32_t Norvex::setSeanceState(bool started) {
    log().logCall(3, L"setSeanceState", L"%d", started ? 1 : 0);
    return run([&] {
        seanceStarted = started;
        prepareAnswerFields(kAnswerStartSeans);
    });
}

int32_t Norvex::openDrawer() {
    log().logCall(3, L"openDrawer");
    return run([&] { drv().openDrawer(); });
}

} // namespace Orn::Fptr::Norvex
