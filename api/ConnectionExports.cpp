// Connection and service exports, and the three that read the last error.
#include <cstring>

#include "api/ApiFrame.h"

using namespace Orn::Api;
using Orn::Fptr::Norvex::kAnswerSetBaudrate;
using Orn::Fptr::Norvex::kAnswerSetPassword;
using Orn::Fptr::Norvex::kErrorAlreadyOpened;

namespace {


// The last error's own text (65535) or the text of an API result code.
char* errorText(char* buffer, int32_t code) noexcept {
    // A null buffer returns before any adapter call, so no error is recorded for it.
    if (!buffer) return buffer;
    try {
        return copyOut(adapter().errorDescription(code), buffer);
    } catch (...) {
        // On a throw the failure becomes the last error and the caller still gets its buffer
        // pointer back.
        escapedFailure();
        return buffer;
    }
}

// Opening bypasses frame because its guard is the reverse of the usual one: it refuses an adapter
// that is already opened.
int32_t open(const wchar_t* name, const char* adminName, const char* accessPassword, const char* port,
             const char* baudRate, int32_t oemFlag) noexcept {
    try {
        logEntry(name);
        Adapter& a = adapter();
        // The refusal comes before beginCall and before the decoder flag changes, so a second
        // OpenDLL leaves the open session's code page as it was.
        if (a.isOpened()) return logResult(name, a.initError(kErrorAlreadyOpened));
        a.beginCall();
        // The flag is set before any text is decoded, so the admin name, password, port and rate
        // below are read in the code page this call chooses: OEM for a non-zero oemFlag, else
        // 1251.
        a.setDecoderFlag(oemFlag != 0 ? kCodePageOem : kCodePage1251);
        const std::wstring admin = text(adminName);
        const std::wstring password = text(accessPassword);
        const std::wstring portText = text(port);
        const std::wstring rate = baudRate ? text(baudRate) : std::wstring();
        return logResult(name, a.openDLL(admin, password, portText, rate));
    } catch (...) {
        return logResult(name, escapedFailure());
    }
}

int32_t changeBaudrate(const wchar_t* name, const char* rate) noexcept {
    return operation(name, [rate](Adapter& a) {
        const std::wstring r = text(rate);
        // The answer fields are prepared with the baud-rate answer code before setBaudrate is
        // sent. Other exports keep the same order before their commands.
        a.prepareAnswerFields(kAnswerSetBaudrate);
        return a.setBaudrate(r);
    });
}

} // namespace

// Reads the last result code without the opened guard and without the beginCall that framed
// exports make first, so it works before OpenDLL.
extern "C" int32_t NORVEX_API GetLastDllError(void) {
    try {
        logEntry(L"GetLastDllError");
        return adapter().apiResultCode();
    } catch (...) {
        return escapedFailure();
    }
}

extern "C" char* NORVEX_API GetErrorMessage(char* buffer) {
    try {
        // A failure to log is swallowed so that the error text is still copied.
        logEntry(L"GetErrorMessage");
    } catch (...) {
    }
    // There is no opened guard, so the text of a refused OpenDLL can be read before any session is
    // open.
    return errorText(buffer, NORVEX_LAST_ERROR);
}

extern "C" char* NORVEX_API GetErrorMessageNo(char* buffer, uint16_t code) {
    try {
        logEntry(L"GetErrorMessageNo");
    } catch (...) {
    }
    // The code is widened from uint16_t, so 65535 selects the last error's own text, the same text
    // GetErrorMessage gives.
    return errorText(buffer, code);
}

extern "C" int32_t NORVEX_API OpenDLL(const char* adminName, const char* accessPassword, const char* port,
                                      int32_t oemFlag) {
    // An empty baud rate keeps the one an earlier OpenDLLPlus set.
    return open(L"OpenDLL", adminName, accessPassword, port, nullptr, oemFlag);
}

extern "C" int32_t NORVEX_API OpenDLLPlus(const char* adminName, const char* accessPassword, const char* port,
                                          const char* baudRate, int32_t oemFlag) {
    return open(L"OpenDLLPlus", adminName, accessPassword, port, baudRate, oemFlag);
}

extern "C" int32_t NORVEX_API CloseDLL(void) {
    // CloseDLL is framed, so closing a session that was never opened is refused by the guard with
    // the not-opened error.
    return operation(L"CloseDLL", [](Adapter& a) { return a.closeDLL(); });
}

extern "C" int32_t NORVEX_API ChangeOpName(const char* name) {
    // Only the stored setting changes through registerSettings. Nothing here checks the name's
    // length or content.
    return operation(L"ChangeOpName", [name](Adapter& a) { return a.registerSettings().setAdminName(text(name)); });
}

extern "C" int32_t NORVEX_API SetPassword(const char* password) {
    return operation(L"SetPassword", [password](Adapter& a) {
        const std::wstring p = text(password);
        return a.registerSettings().setAccessPassword(p);
    });
}

// Both int32_t arguments are ignored, and the rate takes the same path as in ChangeBaudrate.
extern "C" int32_t NORVEX_API SetInterfaceParam(const char* rate, int32_t, int32_t) {
    return changeBaudrate(L"SetInterfaceParam", rate);
}

extern "C" int32_t NORVEX_API ChangeBaudrate(const char* rate) { return changeBaudrate(L"ChangeBaudrate", rate); }

extern "C" int32_t NORVEX_API CashDriverOpen(void) {
    // The not-implemented line is logged, but openDrawer still runs and its code is returned.
    return unfinishedOperation(L"CashDriverOpen", [](Adapter& a) { return a.openDrawer(); });
}

extern "C" char* NORVEX_API GetDllVer(char* buffer) {
    return query<char*>(L"GetDllVer", buffer, buffer, [buffer](Adapter&) {
        // All ten bytes of kDllVersion are copied, zero byte included, so the caller's buffer
        // needs at least ten bytes. Before OpenDLL nothing is written.
        if (buffer) std::memcpy(buffer, kDllVersion, sizeof kDllVersion);
        return buffer;
    });
}

extern "C" int32_t NORVEX_API ExceptToLog(const char* message) {
    return operation(L"ExceptToLog", [message](Adapter&) {
        // The caller's text is written at level 2, the error level. It sits under the opened
        // guard, so it needs OpenDLL first, and it returns 0 whatever the text.
        Logger::instance().write(2, L"%ls", text(message).c_str());
        return 0;
    });
}
