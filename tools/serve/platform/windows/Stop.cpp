// The stop request on Windows: the console's Ctrl-C, Ctrl-Break and close (logoff and shutdown
// too, for a console run); a Windows service's stop control calls requestStop.
#include "tools/serve/Stop.h"

#include <windows.h>

#include <atomic>

namespace Orn::Tools::Serve {

namespace {

std::atomic<bool> g_stop{false};

BOOL WINAPI onConsoleEvent(DWORD) {
    g_stop = true;
    // Handled: the service ends by itself once its answers are given.
    return TRUE;
}

} // namespace

void watchStopRequests() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

bool stopRequested() { return g_stop; }

void requestStop() { g_stop = true; }

} // namespace Orn::Tools::Serve
