// Fiscal documents laid out by the caller, and free documents of plain text lines.
#include "api/ApiFrame.h"

using namespace Orn::Api;
using Orn::Fptr::Norvex::kAnswerCloseFDoc;
using Orn::Fptr::Norvex::kAnswerFreeDoc;
using Orn::Fptr::Norvex::kErrorFiscalDocOpened;
using Orn::Fptr::Norvex::kErrorNoFiscalDoc;
using Orn::kErrorInvalidValue;

namespace {

// All bits set. It goes to limitHeaderRows once on every AddPosField call, before the seven
// placement rows.
constexpr uint32_t kAllRows = 0xFFFFFFFFu;

// One field placement: row, column and font attribute, each in its own argument slot.
struct Placement {
    uint16_t row;
    uint16_t column;
    int8_t attribute;
};

// Opening while a document is assembled is refused with 180.
template <typename Total>
int32_t openDoc(const wchar_t* name, uint8_t receiptType, uint8_t paymentType, uint8_t copies, Total total) {
    // The lambda copies every argument, including the total function, so the amount is computed
    // inside the frame after the entry line and the guard.
    return operation(name, [=](Adapter& a) {
        if (a.documents().isFiscalDocOpened()) return a.initError(kErrorFiscalDocOpened);
        // The payment type is adjusted against the receipt type, so a purchase or purchase return
        // opens with the cash type. The adjusted type is sent, not the caller's.
        const int32_t payType = fixTypeClose(paymentType, receiptType);
        // total() runs only after both checks have passed, so a text total is parsed only by a
        // call that goes on to open.
        return a.documents().openFiscalDoc(receiptType, payType, total(), copies);
    });
}

// Everything else on a fiscal document needs one being assembled, else 179.
template <typename Body>
int32_t onOpenDoc(const wchar_t* name, Body&& body) {
    // The body is captured by reference. operation runs it before onOpenDoc returns, so the
    // reference never outlives the caller's lambda.
    return operation(name, [&body](Adapter& a) {
        if (!a.documents().isFiscalDocOpened()) return a.initError(kErrorNoFiscalDoc);
        return body(a);
    });
}

// The seven standard fields, in this order, at the caller's placements.
int32_t standardFields(const wchar_t* name, const Placement (&at)[7]) {
    // The placements are captured by reference to the caller's local array, which stays alive
    // until the frame returns.
    return onOpenDoc(name, [&at](Adapter& a) {
        a.documents().limitHeaderRows(kAllRows);
        // The seven rows are passed in argument order, so a row shared by two fields is passed
        // twice.
        for (const Placement& p : at) a.documents().limitHeaderRows(p.row);
        // A refused field does not fail the export.
        auto add = [&a, &at](int i, const std::wstring& value) {
            // The index picks both the placement and the field: 0 places the serial number, 6 the
            // sum. Each value is read from the adapter only when its add call runs.
            a.documents().addString(at[i].row, at[i].column, at[i].attribute, value);
        };
        add(0, a.serialNumber());
        add(1, a.docNumber());
        add(2, a.date());
        add(3, a.time());
        add(4, a.inn());
        add(5, a.cashier());
        add(6, a.summ());
        // The export always succeeds here once a document is open, whatever each addString
        // returned.
        return 0;
    });
}

int32_t freeField(const wchar_t* name, uint16_t row, uint16_t column, int8_t attribute, const char* line) {
    // The line is decoded inside the frame in the code page that OpenDLL chose, and addString's
    // result is the export's.
    return onOpenDoc(name, [=](Adapter& a) { return a.documents().addString(row, column, attribute, text(line)); });
}

int32_t closeDoc(const wchar_t* name, bool print, bool finished = true) {
    // print decides whether closeFiscalDoc prints; CloseFreeDoc passes false and the print exports
    // pass true.
    auto body = [print](Adapter& a) {
        // This repeats onOpenDoc's test so that both entry lines can share one body.
        if (!a.documents().isFiscalDocOpened()) return a.initError(kErrorNoFiscalDoc);
        return a.documents().closeFiscalDoc(print);
    };
    // Setting finished to false changes only the entry line to the not-implemented text; the same
    // close still runs.
    return finished ? operation(name, body) : unfinishedOperation(name, body);
}

int32_t closeFDoc(const wchar_t* name, bool finished = true) {
    auto body = [](Adapter& a) {
        // These close a non-fiscal document and never test for an open fiscal one. The answer
        // fields are prepared before the command.
        a.prepareAnswerFields(kAnswerCloseFDoc);
        return a.closeNonFiscalDoc();
    };
    return finished ? operation(name, body) : unfinishedOperation(name, body);
}

int32_t cut(const wchar_t* name, int32_t feedLines) {
    return operation(name, [feedLines](Adapter& a) {
        a.prepareAnswerFields(kAnswerFreeDoc);
        // FreeDocCut passes 0 feed lines and FreeDocCutPlus passes the caller's uint8_t count,
        // widened.
        return a.cut(feedLines);
    });
}

auto hundredths(int32_t v) {
    // The total is read in hundredths: 12345 gives 123.45 when the lambda runs. It divides by 100
    // directly instead of calling fromMinor, so the price point position has no effect here.
    return [v] { return v / 100.0; };
}

auto hundredthsText(const char* s) {
    // The text is divided by 100: "12345" gives 123.45 and " 12,5 " gives 0.125. A NaN from
    // amountText stays NaN after dividing.
    return [s] { return amountText(s) / 100.0; };
}

} // namespace

extern "C" int32_t NORVEX_API OpenFiscalDoc(uint8_t receiptType, uint8_t paymentType, int32_t, uint8_t copies,
                                            int32_t, int32_t, int32_t, int32_t, int32_t, int32_t total) {
    // Only the receipt type, payment type, copies and the last argument are used; the other six
    // int32_t arguments are ignored.
    return openDoc(L"OpenFiscalDoc", receiptType, paymentType, copies, hundredths(total));
}

extern "C" int32_t NORVEX_API OpenFiscalDoc77(uint8_t receiptType, uint8_t paymentType, int32_t, uint8_t copies,
                                              int32_t, int32_t, int32_t, int32_t, int32_t, int32_t total) {
    // Same as OpenFiscalDoc; only the logged name differs.
    return openDoc(L"OpenFiscalDoc77", receiptType, paymentType, copies, hundredths(total));
}

extern "C" int32_t NORVEX_API OpenFiscalDocEx(uint8_t receiptType, uint8_t paymentType, int32_t, uint8_t copies,
                                              int32_t, int32_t, int32_t, int32_t, int32_t, const char* total) {
    // The total is read as text in hundredths through the same open path.
    return openDoc(L"OpenFiscalDocEx", receiptType, paymentType, copies, hundredthsText(total));
}

extern "C" int32_t NORVEX_API OpenFiscalDocEx77(uint8_t receiptType, uint8_t paymentType, int32_t, uint8_t copies,
                                                int32_t, int32_t, int32_t, int32_t, int32_t, const char* total) {
    return openDoc(L"OpenFiscalDocEx77", receiptType, paymentType, copies, hundredthsText(total));
}

extern "C" int32_t NORVEX_API AddPosField(uint16_t r1, uint16_t c1, int8_t f1, uint16_t r2, uint16_t c2, int8_t f2,
                                          uint16_t r3, uint16_t c3, int8_t f3, uint16_t r4, uint16_t c4, int8_t f4,
                                          uint16_t r5, uint16_t c5, int8_t f5, uint16_t r6, uint16_t c6, int8_t f6,
                                          uint16_t r7, uint16_t c7, int8_t f7) {
    // Argument triples are regrouped in order, so r1, c1 and f1 place the serial number and r7, c7
    // and f7 place the sum.
    const Placement at[7] = {{r1, c1, f1}, {r2, c2, f2}, {r3, c3, f3}, {r4, c4, f4},
                             {r5, c5, f5}, {r6, c6, f6}, {r7, c7, f7}};
    return standardFields(L"AddPosField", at);
}

extern "C" int32_t NORVEX_API AddPosField77(uint16_t r1, uint16_t c1, int8_t f1, uint16_t r2, uint16_t c2, int8_t f2,
                                            uint16_t r3, uint16_t c3, int8_t f3, uint16_t r4, uint16_t c4, int8_t f4,
                                            uint16_t r5, uint16_t c5, int8_t f5, int32_t, int32_t, int32_t, int32_t,
                                            int32_t, int32_t, uint16_t r6, uint16_t c6, int8_t f6, uint16_t r7,
                                            uint16_t c7, int8_t f7) {
    // The six int32_t arguments between the fifth and sixth triples are ignored; the seven
    // placements are the same as in AddPosField.
    const Placement at[7] = {{r1, c1, f1}, {r2, c2, f2}, {r3, c3, f3}, {r4, c4, f4},
                             {r5, c5, f5}, {r6, c6, f6}, {r7, c7, f7}};
    return standardFields(L"AddPosField77", at);
}

extern "C" int32_t NORVEX_API AddFreeField(uint16_t row, uint16_t column, int8_t font, int32_t, int32_t,
                                           const char* line) {
    // The two int32_t arguments are ignored.
    return freeField(L"AddFreeField", row, column, font, line);
}

extern "C" int32_t NORVEX_API AddFreeField77(uint16_t row, uint16_t column, int8_t font, int32_t, int32_t,
                                             const char* line) {
    return freeField(L"AddFreeField77", row, column, font, line);
}

extern "C" int32_t NORVEX_API PrintFiscalReceipt(void) { return closeDoc(L"PrintFiscalReceipt", true); }
// The slip variants log the not-implemented text but close and print the same as
// PrintFiscalReceipt.
extern "C" int32_t NORVEX_API PrintFiscalSlip(void) { return closeDoc(L"PrintFiscalSlip", true, false); }
extern "C" int32_t NORVEX_API PrintFiscalSlip77(void) { return closeDoc(L"PrintFiscalSlip77", true, false); }
// The free-document closes close the same fiscal document without printing, and they fail with 179
// when none is open.
extern "C" int32_t NORVEX_API CloseFreeDoc(void) { return closeDoc(L"CloseFreeDoc", false); }
extern "C" int32_t NORVEX_API CloseFreeDoc77(void) { return closeDoc(L"CloseFreeDoc77", false); }

extern "C" int32_t NORVEX_API OpenFDoc(void) {
    // This only prints the header with the free-document answer code. No document state is checked
    // or set here.
    return operation(L"OpenFDoc", [](Adapter& a) {
        a.prepareAnswerFields(kAnswerFreeDoc);
        return a.printHeader();
    });
}

extern "C" int32_t NORVEX_API PrintFDoc(const char* line, int32_t length) {
    return frame(L"PrintFDoc", [length] { logEntry(L"PrintFDoc", L"%d", length); },
                 [=](Adapter& a) { return a.printString(leftPart(text(line), length)); });
}

// The two OEM variants read their text as code page 1251 whatever OpenDLL chose.
extern "C" int32_t NORVEX_API PrintOEMDoc(const char* line, int32_t length) {
    return frame(L"PrintOEMDoc", [length] { logEntry(L"PrintOEMDoc", L"%d", length); },
                 [=](Adapter& a) { return a.printString(leftPart(text(line, kCodePage1251), length)); });
}

extern "C" int32_t NORVEX_API PrintOEMCRLFDoc(const char* line, int32_t length) {
    return frame(L"PrintOEMCRLFDoc", [length] { logEntry(L"PrintOEMCRLFDoc", L"%d", length); },
                 [=](Adapter& a) { return a.printString(leftPart(text(line, kCodePage1251), length)); });
}

extern "C" int32_t NORVEX_API PrintBarcodeFDoc(uint8_t barcodeType, int32_t, uint8_t height, int32_t,
                                               uint8_t printText, uint8_t length, const char* data) {
    return unfinishedOperation(L"PrintBarcodeFDoc", [=](Adapter& a) {
        // Because length is a uint8_t, at most 255 characters reach printBarcode. It goes through
        // the same receipts() call as BarcodeReceipt.
        return a.receipts().printBarcode(barcodeType, leftPart(text(data), length), height, printText);
    });
}

extern "C" int32_t NORVEX_API CloseFDoc(void) { return closeFDoc(L"CloseFDoc"); }
extern "C" int32_t NORVEX_API CloseFDocPlus(void) { return closeFDoc(L"CloseFDocPlus"); }
// Both arguments are ignored and the not-implemented line is logged, but the close is the one
// CloseFDoc runs.
extern "C" int32_t NORVEX_API CloseFDocEx(int32_t, int32_t) { return closeFDoc(L"CloseFDocEx", false); }

extern "C" int32_t NORVEX_API FreeDoc(const char* line, int32_t start) {
    return operation(L"FreeDoc", [=](Adapter& a) {
        a.prepareAnswerFields(kAnswerFreeDoc);
        const std::wstring t = text(line);
        // A start outside the text leaves nothing to print: refuse it rather than read past the end.
        if (start < 0 || static_cast<size_t>(start) > t.size()) return a.initError(kErrorInvalidValue);
        return a.printString(t.substr(static_cast<size_t>(start)));
    });
}

extern "C" int32_t NORVEX_API FreeDocCut(void) { return cut(L"FreeDocCut", 0); }
extern "C" int32_t NORVEX_API FreeDocCutPlus(uint8_t lines) { return cut(L"FreeDocCutPlus", lines); }
