// Non-fiscal text lines, the footer and the cutter; the small
// text accessors the position fields use.
#include <algorithm>
#include <new>
#include <stdexcept>

#include "adapter/Norvex.h"
#include "adapter/RegisterModes.h"
#include "core/ErrorCatalogue.h"
#include "core/Logger.h"
#include "core/Platform.h"
#include "core/StringUtils.h"
#include "norvex.h"

namespace Orn::Fptr::Norvex {

namespace Str = Orn::Utils::String;

namespace {

// Bit 0x10 of a format string's attribute asks for tall text; an attribute without it gets
// kHeightNone.
constexpr int8_t kAttributeTall = 0x10;
constexpr int kHeightTall = 1;
constexpr int kHeightNone = 3;

constexpr bool kCutPartial = true;

} // namespace

int32_t Norvex::printFormatString(int8_t attribute, const std::wstring& text) {
    log().logCall(3, L"printFormatString", L"%d %ls", static_cast<int>(attribute), text.c_str());
    return run([&] {
        style.format.receipt.height = (attribute & kAttributeTall) ? kHeightTall : kHeightNone;
        // Printing formatted text ends the check-only text fields that PrintStyle keeps until a
        // document line is printed.
        style.textFieldCheckOnly = false;
        drv().printWrapped(text, kBadCaption, textLayout());
    });
}

int32_t Norvex::printString(const std::wstring& text) {
    log().logCall(3, L"printString", L"\"%ls\"", text.c_str());
    return run([&] {
        // A line starting with a control character is not for the paper.
        if (!text.empty() && static_cast<uint32_t>(text[0]) < 0x20) return;
        drv().printWrapped(text, kBadCaption, textLayout());
    });
}

// --- non-fiscal text -------------------------------------------------------------------------

int32_t Norvex::closeNonFiscalDoc() {
    log().logCall(3, L"closeNonFiscalDoc");
    return run([&] {
        // The answer is prepared before the footer prints, so its fields show the register as the
        // document left it.
        prepareAnswerFields(kAnswerNonFiscalDoc);
        printFooter();
    });
}

int32_t Norvex::printFooter() {
    log().logCall(3, L"printFooter");
    return run([&] {
        // Reports mode is entered for the footer and select mode afterwards, so the next operation
        // starts from select mode.
        enterMode(kModeReports);
        updateMode(false);
        drv().printFooter();
        enterMode(kModeSelect);
        updateMode(false);
    });
}

int32_t Norvex::cut(int32_t feedLines) {
    log().logCall(3, L"cut", L"%d", feedLines);
    return run([&] {
        // Each feed is an empty text line; a count of 0 or below feeds nothing before the cut.
        for (int32_t i = 0; i < feedLines; ++i) drv().printText(std::wstring());
        drv().cut(kCutPartial);
    });
}

// --- text accessors --------------------------------------------------------------------------
// They keep the last error: a failed read is recorded and the parameter's current text returned.

std::wstring Norvex::serialNumber() {
    log().logCall(3, L"serialNumber");
    protect([&] { readings.recordSerialNumber(drv().serialNumber()); });
    return readings.serialNumber.toText();
}

std::wstring Norvex::docNumber() {
    log().logCall(3, L"docNumber");
    protect([&] { readings.record(drv().chequeState()); });
    return readings.checkNumber.toText();
}

std::wstring Norvex::inn() {
    log().logCall(3, L"inn");
    protect([&] { readings.record(drv().fiscalizationRecord()); });
    return readings.inn.toText();
}

std::wstring Norvex::cashier() {
    log().logCall(3, L"cashier");
    std::wstring name;
    protect([&] {
        enterMode(kModeProgramming);
        // The admin name is read in programming mode, which resetMode leaves; if the read fails,
        // the empty local name is returned, not an earlier one.
        name = drv().caption(kCaptionAdminName);
        drv().resetMode();
    });
    return name;
}

std::wstring Norvex::date() {
    log().logCall(3, L"date");
    const Platform::LocalTime now = Platform::localTime();
    // This is the host's clock, not the register's: each part has two digits and the year is
    // reduced modulo 100, so year 2031 shows as 31.
    return Str::format(L"%02d-%02d-%02d", now.day, now.month, now.year % 100);
}

std::wstring Norvex::time() {
    log().logCall(3, L"time");
    const Platform::LocalTime now = Platform::localTime();
    // Hours and minutes only, e.g. 9 and 5 give 09:05.
    return Str::format(L"%02d:%02d", now.hour, now.minute);
}

} // namespace Orn::Fptr::Norvex
