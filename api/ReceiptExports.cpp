// Receipt exports: open, items, discounts, payments, barcode and comment, close or cancel;
// cash in and out; the non-fiscal text receipt.
#include <vector>

#include "api/ApiFrame.h"

using namespace Orn::Api;
using Orn::Fptr::Norvex::kAnswerCloseReceiptNF;
using Orn::Fptr::Norvex::kAnswerCommentReceipt;
using Orn::Fptr::Norvex::kAnswerLineReceiptNF;
using Orn::Fptr::Norvex::kAnswerLinesReceiptNF;
using Orn::Fptr::Norvex::kAnswerStartReceiptNF;

namespace {

// Direction values for moveCash: the ToCash exports pass kCashIn and the FromCash exports pass
// kCashOut.
constexpr int32_t kCashIn = 0;
constexpr int32_t kCashOut = 1;


int32_t startReceipt(const wchar_t* name, uint8_t type) {
    return operation(name, [type](Adapter& a) {
        // A header that fails to print is not reported: openCheque clears that error.
        a.printHeader();
        // The caller's receipt type goes to openCheque unchanged; unlike payments, it is not
        // adjusted.
        return a.receipts().openCheque(type);
    });
}

// The amount functions run inside the frame, after the entry line and the guard.
template <typename Amount>
int32_t tender(const wchar_t* name, uint8_t type, Amount amount, const char* remark) {
    return operation(name, [=](Adapter& a) {
        // 127 is not a purchase type, so for payments only the first rewrite in fixTypeClose can
        // change the type.
        const int32_t payType = fixTypeClose(type, kNoReceiptType);
        // A null remark decodes to empty text; TenderReceipt always passes nullptr.
        return a.receipts().payment(payType, amount(), text(remark));
    });
}

template <typename Amount>
int32_t commission(const wchar_t* name, uint8_t kind, Amount amount, const char* remark) {
    // kind goes to discount unchanged, with no adjustment like the one payments get.
    return operation(name, [=](Adapter& a) { return a.receipts().discount(kind, amount(), text(remark)); });
}

template <typename Amount>
int32_t cash(const wchar_t* name, int32_t direction, Amount amount, const char* message) {
    // The message decodes to empty text when it is null, as in the ToCash and FromCash forms
    // without one.
    return operation(name, [=](Adapter& a) { return a.receipts().moveCash(direction, amount(), text(message)); });
}

auto minor(int32_t v) {
    // Deferred because fromMinor reads the adapter's price point position, which is read only
    // after the guard has passed.
    return [v] { return fromMinor(v); };
}

auto full(const char* s) {
    // Text amounts are taken in full currency units with no division: "123.45" stays 123.45, and a
    // non-number is NaN.
    return [s] { return amountText(s); };
}

} // namespace

extern "C" int32_t NORVEX_API StartReceipt(uint8_t receiptType, int32_t, int32_t, int32_t, int32_t) {
    // Only the receipt type is used; the four int32_t arguments are ignored.
    return startReceipt(L"StartReceipt", receiptType);
}

extern "C" int32_t NORVEX_API StartReceiptPlus(uint8_t receiptType, int32_t, int32_t, int32_t, int32_t, int32_t) {
    return startReceipt(L"StartReceiptPlus", receiptType);
}

extern "C" int32_t NORVEX_API ItemReceipt(const char* name, int32_t, int32_t, int32_t, int32_t price,
                                          int32_t quantity, int32_t) {
    return operation(L"ItemReceipt", [=](Adapter& a) {
        // The quantity is read in thousandths, so 1500 gives 1.5 units, and the remark is empty.
        return a.receipts().registration(text(name), fromMinor(price), fromThousandths(quantity), std::wstring());
    });
}

extern "C" int32_t NORVEX_API ItemReceiptPlus(const char* name, int32_t, int32_t, int32_t, const char* remark,
                                              int32_t price, int32_t quantity, int32_t) {
    return operation(L"ItemReceiptPlus", [=](Adapter& a) {
        // This variant keeps whole units only.
        return a.receipts().registration(text(name), fromMinor(price), fromThousandths(quantity, true), text(remark));
    });
}

extern "C" int32_t NORVEX_API ItemReceiptEx(const char* name, int32_t, int32_t, int32_t, const char* remark,
                                            const char* price, int32_t quantity, int32_t) {
    return operation(L"ItemReceiptEx", [=](Adapter& a) {
        // The price is text in full units rather than integer minor units; the quantity stays an
        // integer in thousandths.
        return a.receipts().registration(text(name), amountText(price), fromThousandths(quantity), text(remark));
    });
}

extern "C" int32_t NORVEX_API ItemReceiptExx(const char* name, int32_t, int32_t, int32_t, const char* remark,
                                             const char* price, const char* quantity, int32_t) {
    return operation(L"ItemReceiptExx", [=](Adapter& a) {
        // The quantity text is also in thousandths: "1500" gives 1.5. A non-number stays NaN after
        // the division.
        const double units = amountText(quantity) / 1000.0;
        return a.receipts().registration(text(name), amountText(price), units, text(remark));
    });
}

extern "C" int32_t NORVEX_API TenderReceipt(uint8_t paymentType, int32_t amount, int32_t) {
    // The third argument is ignored, and the amount is in minor units.
    return tender(L"TenderReceipt", paymentType, minor(amount), nullptr);
}

extern "C" int32_t NORVEX_API TenderReceiptPlus(uint8_t paymentType, int32_t amount, int32_t, const char* remark) {
    return tender(L"TenderReceiptPlus", paymentType, minor(amount), remark);
}

extern "C" int32_t NORVEX_API TenderReceiptEx(uint8_t paymentType, const char* amount, int32_t, const char* remark) {
    // The amount is text in full units.
    return tender(L"TenderReceiptEx", paymentType, full(amount), remark);
}

extern "C" int32_t NORVEX_API ComissionReceipt(uint8_t kind, int32_t, int32_t amount) {
    // The second argument is ignored.
    return commission(L"ComissionReceipt", kind, minor(amount), nullptr);
}

extern "C" int32_t NORVEX_API ComissionReceiptPlus(uint8_t kind, int32_t, int32_t amount, const char* remark) {
    return commission(L"ComissionReceiptPlus", kind, minor(amount), remark);
}

extern "C" int32_t NORVEX_API ComissionReceiptEx(uint8_t kind, int32_t, const char* amount, const char* remark) {
    // Ex and Exx are identical apart from the logged name.
    return commission(L"ComissionReceiptEx", kind, full(amount), remark);
}

extern "C" int32_t NORVEX_API ComissionReceiptExx(uint8_t kind, int32_t, const char* amount, const char* remark) {
    return commission(L"ComissionReceiptExx", kind, full(amount), remark);
}

extern "C" int32_t NORVEX_API BarcodeReceipt(uint8_t barcodeType, uint8_t printText, int32_t, uint8_t height,
                                             int32_t, const char* data) {
    return operation(L"BarcodeReceipt", [=](Adapter& a) {
        // Unlike PrintBarcodeFDoc, the whole data text is passed uncut and the entry line is the
        // plain one.
        return a.receipts().printBarcode(barcodeType, text(data), height, printText);
    });
}

extern "C" int32_t NORVEX_API CommentReceipt(const char* line) {
    return operation(L"CommentReceipt", [line](Adapter& a) {
        const std::wstring t = text(line);
        // A comment prints through the same printString as the non-fiscal lines; only the answer
        // code differs.
        a.prepareAnswerFields(kAnswerCommentReceipt);
        return a.printString(t);
    });
}

extern "C" int32_t NORVEX_API CloseReceipt(void) {
    // No open-receipt check is made here; closeCheque alone decides the result.
    return operation(L"CloseReceipt", [](Adapter& a) { return a.receipts().closeCheque(); });
}

extern "C" int32_t NORVEX_API CancelReceipt(void) {
    // Nothing is checked here; cancelCheque's result is returned as it is.
    return operation(L"CancelReceipt", [](Adapter& a) { return a.receipts().cancelCheque(); });
}

extern "C" int32_t NORVEX_API ToCash(int32_t amount) { return cash(L"ToCash", kCashIn, minor(amount), nullptr); }

extern "C" int32_t NORVEX_API ToCashPlus(int32_t amount, const char* message) {
    return cash(L"ToCashPlus", kCashIn, minor(amount), message);
}

extern "C" int32_t NORVEX_API ToCashEx(const char* amount, const char* message) {
    return cash(L"ToCashEx", kCashIn, full(amount), message);
}

extern "C" int32_t NORVEX_API FromCash(int32_t amount) { return cash(L"FromCash", kCashOut, minor(amount), nullptr); }

extern "C" int32_t NORVEX_API FromCashPlus(int32_t amount, const char* message) {
    return cash(L"FromCashPlus", kCashOut, minor(amount), message);
}

extern "C" int32_t NORVEX_API FromCashEx(const char* amount, const char* message) {
    return cash(L"FromCashEx", kCashOut, full(amount), message);
}

// The non-fiscal receipt runs from this header print through the line prints to the footer in
// CloseReceiptNF. No state ties these calls, so keeping that order is up to the caller.
extern "C" int32_t NORVEX_API StartReceiptNF(void) {
    return operation(L"StartReceiptNF", [](Adapter& a) {
        a.prepareAnswerFields(kAnswerStartReceiptNF);
        return a.printHeader();
    });
}

extern "C" int32_t NORVEX_API LineReceiptNF(const char* line) {
    return operation(L"LineReceiptNF", [line](Adapter& a) {
        a.prepareAnswerFields(kAnswerLineReceiptNF);
        return a.printString(text(line));
    });
}

extern "C" int32_t NORVEX_API LinesReceiptNF(const char* line1, const char* line2, const char* line3,
                                             const char* line4, const char* line5, const char* line6,
                                             const char* line7, const char* line8, const char* line9,
                                             const char* line10) {
    // Null pointers among the ten decode to empty lines, and those still print.
    const char* const raw[] = {line1, line2, line3, line4, line5, line6, line7, line8, line9, line10};
    return operation(L"LinesReceiptNF", [&raw](Adapter& a) {
        a.prepareAnswerFields(kAnswerLinesReceiptNF);
        std::vector<std::wstring> lines;
        // All ten lines are decoded before the first print, so a decoding throw happens before
        // anything reaches the register.
        for (const char* line : raw) lines.push_back(text(line));
        // Empty lines print like the others; the first failure ends the receipt body.
        for (const std::wstring& line : lines)
            if (a.printString(line) != 0) break;
        // The result comes from apiResultCode, not from the printString value, after a break or
        // after all ten lines.
        return a.apiResultCode();
    });
}

extern "C" int32_t NORVEX_API CloseReceiptNF(void) {
    return operation(L"CloseReceiptNF", [](Adapter& a) {
        a.prepareAnswerFields(kAnswerCloseReceiptNF);
        // Only the footer is printed, with the closing answer code; no receipt state is checked.
        return a.printFooter();
    });
}
