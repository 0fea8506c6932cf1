// Report, shift and journal exports.
#include "api/ApiFrame.h"

using namespace Orn::Api;
using Orn::Fptr::Norvex::kAnswerJournalDoc;
using Orn::Fptr::Norvex::kAnswerJournalRange;
using Orn::Fptr::Norvex::kAnswerJournalShift;
using Orn::Fptr::Norvex::kAnswerShiftClose;
using Orn::Fptr::Norvex::kAnswerXReport;

namespace {

// EJPrint passes this as the shift to printByShift, where EJPrintEx passes the caller's own
// number.
constexpr int32_t kCurrentShift = -1;
// EJNoDoc passes this as the last number to printByNumber, where EJNoReport passes the caller's
// upper bound.
constexpr int32_t kNoLastNumber = -1;

// ShiftClose and ShiftCloseEx run the same body; `finished` only chooses whether it goes through
// operation or through unfinishedOperation.
int32_t shiftClose(const wchar_t* name, bool finished) {
    auto body = [](Adapter& a) { return a.reports().reportShiftClose(); };
    return finished ? operation(name, body) : unfinishedOperation(name, body);
}

// Shared by EJPrint and EJPrintEx; the journal-shift answer fields are prepared before the print
// starts.
int32_t printShift(Adapter& a, int32_t shift) {
    a.prepareAnswerFields(kAnswerJournalShift);
    return a.journal().printByShift(shift);
}

// The message is converted with text before it reaches openSession; both ShiftOpen and ShiftOpenEx
// end here.
int32_t shiftOpen(const wchar_t* name, const char* message) {
    return operation(name, [message](Adapter& a) { return a.reports().openSession(text(message)); });
}

} // namespace

extern "C" int32_t NORVEX_API XReport(void) {
    return operation(L"XReport", [](Adapter& a) { return a.reports().reportX(); });
}

extern "C" int32_t NORVEX_API ShiftClose(void) { return shiftClose(L"ShiftClose", true); }
extern "C" int32_t NORVEX_API ShiftCloseEx(void) { return shiftClose(L"ShiftCloseEx", false); }

extern "C" int32_t NORVEX_API ShiftOpen(const char* message) { return shiftOpen(L"ShiftOpen", message); }

// The two leading integers are unnamed and never read; only the message is used.
extern "C" int32_t NORVEX_API ShiftOpenEx(int32_t, int32_t, const char* message) {
    return shiftOpen(L"ShiftOpenEx", message);
}

extern "C" int32_t NORVEX_API StartSeans(void) {
    return operation(L"StartSeans", [](Adapter& a) { return a.setSeanceState(true); });
}

// Unlike operation, frame takes a first lambda that logs the command and parameter in hex and
// decimal before the body runs.
extern "C" int32_t NORVEX_API GetEReport(uint8_t command, uint8_t parameter) {
    return frame(L"GetEReport", [=] { logEntry(L"GetEReport", L"cmd %x(%d)", command, parameter); },
                 [=](Adapter& a) {
                     switch (command) {
                     case NORVEX_EREPORT_X:
                         return a.reports().reportXToMemory();
                     case NORVEX_EREPORT_NUMBERS:
                         return a.reports().fillNumbers();
                     case NORVEX_EREPORT_PAYMENT_TYPE:
                         // The raw parameter goes through fixTypeClose, with kNoReceiptType as its
                         // second argument, before it selects the payment-type report.
                         return a.reports().reportTypeCloseToMemory(fixTypeClose(parameter, kNoReceiptType));
                     case NORVEX_EREPORT_X_EXTENDED:
                         return a.reports().reportXExtendedToMemory();
                     // An unknown command sends nothing and answers 0.
                     default:
                         return 0;
                     }
                 });
}

extern "C" int32_t NORVEX_API EJPrint(void) {
    return operation(L"EJPrint", [](Adapter& a) { return printShift(a, kCurrentShift); });
}

extern "C" int32_t NORVEX_API EJPrintEx(int32_t shift) {
    return frame(L"EJPrintEx", [shift] { logEntry(L"EJPrintEx", L"%d", shift); },
                 [shift](Adapter& a) { return printShift(a, shift); });
}

extern "C" int32_t NORVEX_API EJNoDoc(int32_t number) {
    return frame(L"EJNoDoc", [number] { logEntry(L"EJNoDoc", L"%d", number); },
                 [number](Adapter& a) {
                     // Prepares the single-document answer fields, then prints from `number` with
                     // no last number.
                     a.prepareAnswerFields(kAnswerJournalDoc);
                     return a.journal().printByNumber(number, kNoLastNumber);
                 });
}

extern "C" int32_t NORVEX_API EJNoReport(int32_t first, int32_t last) {
    return frame(L"EJNoReport", [=] { logEntry(L"EJNoReport", L"%d - %d", first, last); },
                 [=](Adapter& a) {
                     // Both bounds go to printByNumber unchanged; their order and range are not
                     // checked here.
                     a.prepareAnswerFields(kAnswerJournalRange);
                     return a.journal().printByNumber(first, last);
                 });
}
