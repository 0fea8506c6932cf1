/*
 * Builds the one text and error code that say why a serial device would not open, from a Problem
 * the platform's own file fills in. The text joins, with ": ", the API result text for errorCode,
 * the path, the reason's keyword and the detail.
 */
#include "transport/DeviceAccess.h"

#include "core/Error.h"

namespace DeviceAccess {

const wchar_t* keyword(Reason reason) {
    switch (reason) {
    case Reason::Missing: return L"missing";
    case Reason::NotPermitted: return L"not-permitted";
    case Reason::InUse: return L"in-use";
    case Reason::NotATerminal: return L"not-a-terminal";
    case Reason::Failed: break;
    }
    // Failed and any value outside the enum both give "failed".
    return L"failed";
}

Problem problem(const std::wstring& path, Reason reason, const std::wstring& detail) {
    Problem p;
    p.path = path;
    p.reason = reason;
    p.detail = detail;
    return p;
}

Problem notATerminal(const std::wstring& path) { return problem(path, Reason::NotATerminal, L"not a serial device"); }

int32_t errorCode(const Problem& problem) {
    // Only InUse means a busy port; every other reason, NotATerminal included, is an unavailable
    // port.
    return problem.reason == Reason::InUse ? Orn::kErrorPortBusy : Orn::kErrorPortUnavailable;
}

std::wstring text(const Problem& problem) {
    return Orn::apiResultText(Orn::apiResultCode(errorCode(problem))) + L": " + problem.path + L": " +
           keyword(problem.reason) + L": " + problem.detail;
}

} // namespace DeviceAccess
