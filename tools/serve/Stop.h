#pragma once

// The service's stop request, whatever asks for it: a signal or a console's Ctrl-C, or a
// Windows service's stop control. The platform's file installs the handlers.
namespace Orn::Tools::Serve {

// Installs the platform's handlers: SIGINT and SIGTERM (SIGPIPE ignored) on POSIX; the
// console's Ctrl-C, Ctrl-Break and close on Windows.
void watchStopRequests();

// True once a stop was asked for.
bool stopRequested();

// Asks the service to stop, as a signal would: what a Windows service's stop control calls.
void requestStop();

} // namespace Orn::Tools::Serve
