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
void waitReport(TavroDrv& drv, int type, int limit, const std::vector<int>& accepted) {
    const uint32_t started = Platform::tickCount();
    int lastMode = 0;
    while (static_cast<int64_t>(Platform::tickCount() - started) < limit) {
        pause(kPollInterval);
        std::optional<ModeState> st;
        {
            TimeoutGuard guard(drv, limit);
            st = drv.state();
        }
        // No answer to the poll: the line failed, which ends nothing (the register prints the
        // report whoever asks). That, not an interrupted report, is the caller's to know.
        if (!st) raiseError(kErrorNoLink);
        const int mode = st->mode;
        if (st->subMode() == 0) {
            if (st->paperOut()) raiseError(kErrorPaperOut);
            if (st->printerUnreachable()) raiseError(kErrorPrinterLink);
            if (st->printerFault()) raiseError(kErrorPrinterFault);
        }
        lastMode = mode;
        if (!stillRunning(type, mode)) break;
    }
    if (accepted.empty() || std::find(accepted.begin(), accepted.end(), lastMode) != accepted.end()) return;
    raiseError(kErrorReportInterrupted);
}

} // namespace

ReportSleep setReportSleepForTests(ReportSleep hook) {
    ReportSleep previous = std::move(sleepHook());
    sleepHook() = std::move(hook);
    return previous;
}

void TavroDrv::report(int type, int64_t documentNumber, bool option) {
    logDriverEntry(L"report");
    switch (type) {
    case 0:
        if (modelCode() == 53) {
            command(ByteBuffer{kCmdReportXNoTape});
            waitReport(*this, 0, 5000, {3});
        } else {
            command(ByteBuffer{kCmdEklzReport, 0x01, 0x01});
            waitReport(*this, 0, 600000, {3});
        }
        return;
    case 1:
        fiscalReport(ByteBuffer{kCmdReportZ}, kZStartTimeout, [&] {
            bool interrupted = false;
            try {
                waitReport(*this, 0, 120000, {3, 23});
            } catch (const Exception& e) {
                if (e.code() != kErrorReportInterrupted) throw;
                interrupted = true;
            }
            // The register may still be finishing its control tape after the report itself.
            try {
                waitReport(*this, 1, kZAfterWait, {});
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
        return;
    case 2:
        fiscalReport(ByteBuffer{kCmdReportX, 0x01}, kDefaultTimeout, [&] { waitReport(*this, 2, 60000, {2}); });
        return;
    case 7:
        fiscalReport(ByteBuffer{kCmdReportX, 0x02}, kDefaultTimeout, [&] { waitReport(*this, 7, 5000, {2}); });
        return;
    case 34: {
        ByteBuffer cmd{kCmdEklzDocument};
        cmd.append(Str::toBcdBytes(documentNumber, 3));
        command(cmd);
        waitReport(*this, 34, 30000, {3});
        return;
    }
    case 35:
    case 36:
        command(ByteBuffer{kCmdEklzReport, static_cast<uint8_t>(type == 35 ? 1 : 2), static_cast<uint8_t>(option ? 1 : 0)});
        waitReport(*this, type, 120000, {3});
        return;
    default:
        raiseError(kErrorInvalidValue, kBadReportType);
    }
}

void TavroDrv::checkReportType(int type) {
    logDriverEntry(L"beginReport");
    if (type != 19 && type != 20 && type != Reports::JournalDataReport::kType) raiseError(kErrorInvalidValue, kBadReportType);
}

std::unique_ptr<Orn::Fptr::Reports::AbstractReport> TavroDrv::beginReport(int type, int romBlock) {
    checkReportType(type);
    std::unique_ptr<Orn::Fptr::Reports::AbstractReport> rep;
    if (type == Reports::JournalDataReport::kType) rep = std::make_unique<Reports::JournalDataReport>(*this);
    else rep = std::make_unique<Reports::RomReport>(*this, romBlock);
    rep->start();   // a failure discards what was read so far
    return rep;
}

FiscalRange TavroDrv::fiscalRange() {
    logDriverEntry(L"fiscalRange");
    const ByteBuffer a = command(ByteBuffer{kCmdFiscalRange});
    return FiscalRangeAnswer(a).value();
}

EklzState TavroDrv::eklzStatus() {
    logDriverEntry(L"eklzStatus");
    const ByteBuffer a = command(ByteBuffer{kCmdEklzStatus});
    return EklzStatusAnswer(a).value();
}

void TavroDrv::eklzActivate() {
    logDriverEntry(L"eklzActivate");
    singleByteCommand(kCmdEklzActivate);
}

void TavroDrv::eklzCloseArchive() {
    logDriverEntry(L"eklzCloseArchive");
    singleByteCommand(kCmdEklzCloseArchive);
}

} // namespace Orn::Fptr::Tavro20
