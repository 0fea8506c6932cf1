// Reports the register prints itself and follows while they run, the readable reports, the
// fiscal-memory range and the EKLZ service commands.
#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "core/Error.h"
#include "core/Logger.h"
#include "core/Platform.h"
#include "core/StringUtils.h"
#include "fptr/tavro20/Layouts.h"
#include "fptr/tavro20/Tavro20Report.h"
#include "fptr/tavro20/TavroDrv.h"

namespace Orn::Fptr::Tavro20 {

namespace Str = Orn::Utils::String;

namespace {

constexpr uint32_t kPollInterval = 500;
constexpr int kZStartTimeout = 40000;
constexpr int kZAfterWait = 30000;

ReportSleep& sleepHook() {
    static ReportSleep hook;
    return hook;
}

void pause(uint32_t ms) {
    if (sleepHook()) sleepHook()(ms);
    else Platform::sleepMs(ms);
}

// Whether the mode byte shows a report of this type still printing.
bool stillRunning(int type, int mode) {
    if (type == 0) return mode == modeByte(3, 2);
    if (type == 1) return mode == modeByte(7, 1) || mode == modeByte(3, 2);
    if (type == 2 || (type >= 7 && type <= 11) || (type >= 22 && type <= 33)) return mode == modeByte(2, 2);
    if (type >= 3 && type <= 6) return mode == modeByte(5, 2);
    if (type >= 34 && type <= 36) return mode == modeByte(3, 2);
    return true;   // no rule: wait for the time limit
}

// Restores the link time-outs however the state poll ends.
struct TimeoutGuard {
    TavroDrv& drv;
    TimeoutGuard(TavroDrv& d, int limit) : drv(d) { drv.setTimeout(1, limit); }
    ~TimeoutGuard() { drv.resetTimeouts(); }
};

// Follows a running report until its mode byte leaves the running state or the limit passes.
// Paper and printer faults end the wait at once; the final mode must be one of `accepted`
// (any mode when the list is empty).
void waitReport(TavroDrv& drv, int type, int limit, const std::vector<int>& accepted, ParameterSet& params) {
    const uint32_t started = Platform::tickCount();
    int lastMode = 0;
    while (static_cast<int64_t>(Platform::tickCount() - started) < limit) {
        pause(kPollInterval);
        int st;
        {
            TimeoutGuard guard(drv, limit);
            st = drv.state(params);
        }
        // No answer to the poll: the line failed, which ends nothing (the register prints the
        // report whoever asks). That, not an interrupted report, is the caller's to know.
        if (st < 0) raiseError(kErrorNoLink);
        const int mode = st & 0xFF;
        const int flags = (st >> 8) & 0xFF;
        if ((mode >> 4) == 0) {
            if (flags & 1) raiseError(kErrorPaperOut);
            if (flags & 2) raiseError(kErrorPrinterLink);
            if (flags & 4) raiseError(kErrorPrinterFault);
        }
        lastMode = mode;
        if (!stillRunning(type, mode)) break;
    }
    if (accepted.empty() || std::find(accepted.begin(), accepted.end(), lastMode) != accepted.end()) return;
    raiseError(kErrorReportInterrupted);
}

ByteBuffer padded(ByteBuffer answer, size_t n) {
    if (answer.size() < n) answer.resize(n);   // missing bytes read as zero
    return answer;
}

} // namespace

ReportSleep setReportSleepForTests(ReportSleep hook) {
    ReportSleep previous = std::move(sleepHook());
    sleepHook() = std::move(hook);
    return previous;
}

int TavroDrv::report(int type, ParameterSet& params) {
    logDriverEntry(L"report");
    switch (type) {
    case 0:
        if (modelCode() == 53) {
            command(ByteBuffer{kCmdReportXNoTape});
            waitReport(*this, 0, 5000, {3}, params);
        } else {
            command(ByteBuffer{kCmdEklzReport, 0x01, 0x01});
            waitReport(*this, 0, 600000, {3}, params);
        }
        return 0;
    case 1:
        fiscalReport(ByteBuffer{kCmdReportZ}, kZStartTimeout, [&] {
            bool interrupted = false;
            try {
                waitReport(*this, 0, 120000, {3, 23}, params);
            } catch (const Exception& e) {
                if (e.code() != kErrorReportInterrupted) throw;
                interrupted = true;
            }
            // The register may still be finishing its control tape after the report itself.
            try {
                waitReport(*this, 1, kZAfterWait, {}, params);
            } catch (const Exception&) {
            }
            if (interrupted) {
                // A report that ended oddly still counts when it closed the shift. A status answer
                // too short to show the shift flag proves nothing.
                const ByteBuffer answer = command(ByteBuffer{kCmdStatus});
                const StatusAnswer status(answer);
                if (!status.hasFlags() || status.shiftOpen()) raiseError(kErrorReportInterrupted);
            }
        });
        return 0;
    case 2:
        fiscalReport(ByteBuffer{kCmdReportX, 0x01}, kDefaultTimeout, [&] { waitReport(*this, 2, 60000, {2}, params); });
        return 0;
    case 7:
        fiscalReport(ByteBuffer{kCmdReportX, 0x02}, kDefaultTimeout, [&] { waitReport(*this, 7, 5000, {2}, params); });
        return 0;
    case 34: {
        ByteBuffer cmd{kCmdEklzDocument};
        cmd.append(Str::toBcdBytes(params[kParamDocumentNumber].toInt64(), 3));
        command(cmd);
        waitReport(*this, 34, 30000, {3}, params);
        return 0;
    }
    case 35:
    case 36:
        command(ByteBuffer{kCmdEklzReport, static_cast<uint8_t>(type == 35 ? 1 : 2),
                           static_cast<uint8_t>(params[kParamReportOption].toInt() != 0 ? 1 : 0)});
        waitReport(*this, type, 120000, {3}, params);
        return 0;
    default:
        raiseError(kErrorInvalidValue, kBadReportType);
        return 0;
    }
}

Orn::Fptr::Reports::AbstractReport* TavroDrv::beginReport(int type, ParameterSet& params, bool query) {
    logDriverEntry(L"beginReport");
    if (type != 19 && type != 20 && type != 41) raiseError(kErrorInvalidValue, kBadReportType);
    if (query) return nullptr;
    std::unique_ptr<Orn::Fptr::Reports::AbstractReport> rep;
    if (type == 41) rep = std::make_unique<Reports::JournalDataReport>(*this);
    else rep = std::make_unique<Reports::RomReport>(*this);
    rep->start(params);   // a failure discards what was read so far
    return rep.release();
}

int TavroDrv::fiscalRange(ParameterSet& params) {
    logDriverEntry(L"fiscalRange");
    ByteBuffer a = padded(command(ByteBuffer{kCmdFiscalRange}), 12);
    params[kParamDay].setInt(a[2]);
    params[kParamMonth].setInt(a[3]);
    params[kParamYear].setInt(yearFromTwoDigits(a[4]));
    params[kParamLastDay].setInt(a[5]);
    params[kParamLastMonth].setInt(a[6]);
    params[kParamLastYear].setInt(yearFromTwoDigits(a[7]));
    params[kParamShiftNumber].setInt(static_cast<int32_t>(Str::fromBcdBytes(a.data() + 8, 2)));
    params[kParamLastShift].setInt(static_cast<int32_t>(Str::fromBcdBytes(a.data() + 10, 2)));
    return 0;
}

int TavroDrv::eklzStatus(int& out, ParameterSet& params) {
    logDriverEntry(L"eklzStatus");
    ByteBuffer a = padded(command(ByteBuffer{kCmdEklzStatus}), 25);
    const int64_t amount = Str::toMinorUnits(Str::bcdBytesToDouble(a.data() + 2, 5), params[kParamDecimals].toInt());
    // The result slot is 32 bits wide; saturate rather than wrap a larger total.
    out = static_cast<int>(std::max<int64_t>(std::numeric_limits<int>::min(),
                                             std::min<int64_t>(std::numeric_limits<int>::max(), amount)));
    params[kParamYear].setInt(yearFromTwoDigits(a[7]));
    params[kParamMonth].setInt(a[8]);
    params[kParamDay].setInt(a[9]);
    params[kParamHour].setInt(a[10]);
    params[kParamMinute].setInt(a[11]);
    params[kParamSecond].setInt(0);
    params[kParamEklzCounter].setInt64(Str::fromBcdBytes(a.data() + 12, 5));
    params[kParamSerialNumber].setText(Str::toHex(a.data() + 17, 5));
    params[kParamEklzState].setInt(a[22]);
    params[kParamShiftNumber].setInt(static_cast<int32_t>(Str::fromBcdBytes(a.data() + 23, 2)));
    return 0;
}

int TavroDrv::eklzActivate(ParameterSet& /*params*/) {
    logDriverEntry(L"eklzActivate");
    singleByteCommand(kCmdEklzActivate);
    return 0;
}

int TavroDrv::eklzCloseArchive(ParameterSet& /*params*/) {
    logDriverEntry(L"eklzCloseArchive");
    singleByteCommand(kCmdEklzCloseArchive);
    return 0;
}

} // namespace Orn::Fptr::Tavro20
