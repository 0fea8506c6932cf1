/*
 * SIGINT and SIGTERM set one atomic flag that stopRequested reads and requestStop also sets;
 * SIGPIPE is ignored, so a broken write returns an error.
 */
#include "tools/serve/Stop.h"

#include <signal.h>

#include <atomic>

namespace Orn::Tools::Serve {

namespace {

std::atomic<bool> g_stop{false};
void onSignal(int) { g_stop = true; }

} // namespace

void watchStopRequests() {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

bool stopRequested() { return g_stop; }

void requestStop() { g_stop = true; }

} // namespace Orn::Tools::Serve
