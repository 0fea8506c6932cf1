/*
 * Implements the helpers that every export shares: the entry and result lines written through the
 * Logger instance, the fallback code when an exception escapes, and argument conversion. Texts go
 * through the adapter's decoder, and money and quantities become doubles. Wide text is copied back
 * into the caller's buffers. Every adapter access goes through adapter(), so the code page flag
 * that OpenDLL set on that adapter governs each text conversion here.
 */
#include "api/ApiFrame.h"

#include <cstdarg>
#include <cstring>
#include <limits>

#include "core/Money.h"
#include "core/StringUtils.h"

namespace Orn::Api {

const wchar_t* const kNotImplemented = L"Метод не реализован";
const char kDllVersion[10] = "1.1.6.204";

namespace {
constexpr int kEntryLevel = 3;
constexpr int kErrorLevel = 2;
}

Adapter& adapter() { return Orn::Fptr::Norvex::norvexAdapter(); }

void logEntry(const wchar_t* name) { Logger::instance().logCall(kEntryLevel, name); }

void logEntry(const wchar_t* name, const wchar_t* fmt, ...) {
    Logger& log = Logger::instance();
    // The level is checked before the variadic text is formatted, so formatting is skipped when
    // level 3 lines are off.
    if (!log.enabled(kEntryLevel)) return;
    va_list ap;
    va_start(ap, fmt);
    std::wstring added = Orn::Utils::String::vformat(fmt, ap);
    va_end(ap);
    log.logCall(kEntryLevel, name, L"%ls", added.c_str());
}

void logNotImplemented(const wchar_t* name) {
    Logger::instance().logCall(kEntryLevel, name, L"%ls", kNotImplemented);
}

int32_t logResult(const wchar_t* name, int32_t code) noexcept {
    try {
        Logger& log = Logger::instance();
        // A failure's line is an error line too: it names the export and what the host got
        // after the lines that say what went wrong.
        if (code == 0) {
            if (log.enabled(kEntryLevel)) log.write(kEntryLevel, L"<< %ls() 0", name);
        } else if (log.enabled(kErrorLevel)) {
            // The text comes from the last error, so this line must run after the body has
            // recorded that error; the catch keeps any throw from it away from the caller.
            log.write(kErrorLevel, L"<< %ls() %d: %ls", name, code, adapter().errorDescription(NORVEX_LAST_ERROR).c_str());
        }
    } catch (...) {
        // Logging never changes a caller's result.
    }
    return code;
}

int32_t escapedFailure() noexcept {
    try {
        // Recording the unexpected-error code lets GetLastDllError and GetErrorMessage report it
        // later. If even that throws, the fixed code below is returned and nothing is recorded.
        return adapter().initError(Orn::kErrorUnexpected);
    } catch (...) {
        return NORVEX_ERR_OTHER;  // the code of every error the result table does not list
    }
}

std::wstring text(const char* s, int32_t flag) {
    if (!s) return std::wstring();
    return adapter().decode(s, flag);
}

char* copyOut(const std::wstring& s, char* buffer) {
    // A null buffer is returned before any decoding. Otherwise the buffer must hold kTextCopyLimit
    // plus one bytes, because n can reach kTextCopyLimit and the zero byte goes at index n.
    if (!buffer) return buffer;
    const std::string narrow = adapter().decode(s, kCurrentCodePage);
    // Narrow text longer than the limit is cut at kTextCopyLimit bytes, and nothing tells the
    // caller it was cut.
    const size_t n = narrow.size() < kTextCopyLimit ? narrow.size() : kTextCopyLimit;
    std::memcpy(buffer, narrow.data(), n);
    buffer[n] = '\0';
    return buffer;
}

double fromMinor(int32_t value) {
    return Orn::Utils::String::fromMinorUnits(static_cast<int64_t>(value), adapter().pricePointPosition());
}

double fromThousandths(int32_t value, bool wholeUnits) {
    // Integer division drops the fraction: 2500 with wholeUnits gives 2.0 and without it 2.5. A
    // value of -2500 skips this branch and gives -2.5.
    if (wholeUnits && value >= 0) return static_cast<double>(value / 1000);
    return value / 1000.0;
}

double amountText(const char* s) {
    double value = 0.0;
    // A parse failure becomes NaN rather than 0, so bad text is never taken as a zero amount.
    if (!Orn::Money::parseDecimal(text(s), value)) return std::numeric_limits<double>::quiet_NaN();
    return value;
}

std::wstring leftPart(const std::wstring& s, int32_t count) {
    if (count <= 0) return std::wstring();
    return s.substr(0, static_cast<size_t>(count));
}

int32_t fixTypeClose(int32_t payType, int32_t receiptType) {
    Logger& log = Logger::instance();
    log.logCall(kEntryLevel, L"fixTypeClose", L"%d %d", payType, receiptType);
    if (payType == NORVEX_PAYMENT_TAKEN_AS_TYPE4) {
        log.write(kEntryLevel, L"fix typeclose 2->3");
        payType = NORVEX_PAYMENT_REGISTER_TYPE4;
    }
    // This test runs after the first rewrite, so for a purchase or purchase return the cash type
    // wins whatever payType was.
    if (receiptType == NORVEX_RECEIPT_PURCHASE || receiptType == NORVEX_RECEIPT_PURCHASE_RETURN) {
        log.write(kEntryLevel, L"fix typeclose to 0");
        payType = NORVEX_PAYMENT_CASH;
    }
    return payType;
}

} // namespace Orn::Api
