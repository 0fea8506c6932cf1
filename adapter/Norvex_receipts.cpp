// Receipt operations: open, lines, discounts and surcharges, payments, close and cancel,
// cash in and out, barcodes inside a document, and the header printed ahead of documents.
// The receipt's state lives in the register; the adapter only reads it back.
#include <iterator>
#include <memory>

#include "adapter/Norvex.h"
#include "adapter/RegisterModes.h"
#include "core/ErrorCatalogue.h"
#include "core/Logger.h"
#include "core/StringUtils.h"
#include "graphic/Barcode.h"
#include "graphic/Picture.h"
#include "norvex.h"

namespace Orn::Fptr::Norvex {

namespace Str = Orn::Utils::String;

namespace {

// Register values the header printing works on.
constexpr int kValueCutAfterDocument = 51;  // "Отрезать чек после завершения"
constexpr int kValueHeaderLinesTape = 66;   // "Кол-во строк клише на ЧЛ"
constexpr double kFullHeader = 7.0;

// A discount is always an amount (the driver's kind 0).
constexpr int kDiscountKindAmount = 0;

// Answer-field command codes of the receipt operations.

// The caller's receipt type (NORVEX_RECEIPT_..., by index) -> the driver's; -1 for types the
// register is not asked about.
constexpr int kChequeTypes[] = {
    kChequeSale,             // NORVEX_RECEIPT_SALE
    kChequeReturn,           // NORVEX_RECEIPT_SALE_RETURN
    kChequeReturn,           // 2, a return as well
    -1,                      // 3, not supported
    kChequePurchase,         // NORVEX_RECEIPT_PURCHASE
    kChequePurchaseReturn,   // NORVEX_RECEIPT_PURCHASE_RETURN
};

// The caller's barcode type -> the renderer's kind; -1 for types that print nothing.
constexpr int kBarcodeKinds[] = {
    2,   // 0 UPC-A
    -1,  // 1 not supported
    1,   // 2 EAN-13
    0,   // 3 EAN-8
    3,   // 4 Code 39
};

} // namespace

int32_t Norvex::openCheque(int32_t type) {
    log().logCall(3, L"openCheque", L"%d", type);
    return run([&] {
        const uint32_t index = static_cast<uint32_t>(type);
        const int chequeType = index < std::size(kChequeTypes) ? kChequeTypes[index] : -1;
        if (chequeType < 0) raiseError(kErrorChequeTypeUnsupported);

        enterMode(kModeRegistration);
        updateMode(false);
        drv().openCheque(chequeType, kPerform);

        prepareAnswerFields(kAnswerStartReceipt);
        setAnswerHex16(Field::StartReceiptNumber, static_cast<uint16_t>(readings.checkNumber.toInt()));
    });
}

int32_t Norvex::registration(const std::wstring& name, double price, double quantity,
                             const std::wstring& remark) {
    log().logCall(3, L"registration", L"\"%ls\" %lf %lf \"%ls\"", name.c_str(), price, quantity, remark.c_str());
    return run([&] {
        // A line the register cannot take is refused before the register is asked anything.
        const int64_t minorUnits = amountToMinorUnits(price, kBadPrice);
        checkQuantity(quantity);
        readInfo();
        drv().registration(Line{readings.checkState.toInt(), minorUnits, quantity, kDepartment, style.registrationFlags, name},
                           textLayout());
        readings.record(drv().chequeTotals());

        prepareAnswerFields(kAnswerItemReceipt);
        setAnswerAmount(Field::ItemReceiptPrice, price);
        setAnswerField(Field::ItemReceiptTotal, readings.summ.toText());
    });
}

int32_t Norvex::discount(int32_t kind, double amount, const std::wstring& remark) {
    log().logCall(3, L"discount", L"%d %lf \"%ls\"", kind, amount, remark.c_str());
    return run([&] {
        // Always an amount, never a percentage; the kind only chooses the sign byte.
        const int sign = kind == 0 ? 1 : 0;
        drv().discount(kDiscountKindAmount, sign, amountToMinorUnits(amount, kBadDiscountValue), kPerform);
        readings.record(drv().chequeTotals());

        prepareAnswerFields(kAnswerComissionReceipt);
        setAnswerField(Field::ComissionReceiptTotal, readings.summ.toText());
    });
}

int32_t Norvex::payment(int32_t type, double amount, const std::wstring& remark) {
    log().logCall(3, L"payment", L"%d %lf \"%ls\"", type, amount, remark.c_str());
    return run([&] {
        const PaymentResult paid = drv().payment(type, amountToMinorUnits(amount, kBadSumm), kPerform);

        prepareAnswerFields(kAnswerTenderReceipt);
        setAnswerAmount(Field::TenderReceiptRemainder, minorUnitsToAmount(paid.remainder));
        setAnswerAmount(Field::TenderReceiptChange, minorUnitsToAmount(paid.change));
    });
}

int32_t Norvex::closeCheque() {
    log().logCall(3, L"closeCheque");
    return run([&] {
        drv().closeCheque(NORVEX_PAYMENT_CASH, kPerform);
        prepareAnswerFields(kAnswerCloseReceipt);
    });
}

int32_t Norvex::cancelCheque() {
    log().logCall(3, L"cancelCheque");
    return run([&] {
        drv().cancelCheque();
        prepareAnswerFields(kAnswerCancelReceipt);
    });
}

int32_t Norvex::moveCash(int32_t direction, double amount, const std::wstring& text) {
    log().logCall(3, L"moveCash", L"%d %lf \"%ls\"", direction, amount, text.c_str());
    return run([&] {
        // What the register would refuse stops the operation before the header is printed.
        const int64_t sum = amountToMinorUnits(amount, kBadSumm);
        checkTextField(text);
        printHeaderAhead();

        readRegister(kRegisterDrawerCash, 0, 0);
        const double before = readings.summ.toDouble(0.0);
        drv().addTextField(text, style.format.attributes, style.textFieldCheckOnly);
        enterMode(kModeRegistration);
        updateMode(false);
        drv().moveCash(direction, sum, kPerform);
        readRegister(kRegisterDrawerCash, 0, 0);
        const double after = readings.summ.toDouble(0.0);

        prepareAnswerFields(direction == 0 ? kAnswerToCash : kAnswerFromCash);
        static_assert(Field::ToCashDrawerBefore == Field::FromCashDrawerBefore && Field::ToCashDrawerAfter == Field::FromCashDrawerAfter,
                      "cash in and cash out answer alike");
        setAnswerAmount(Field::ToCashDrawerBefore, before);
        setAnswerAmount(Field::ToCashDrawerAfter, after);
    });
}

int32_t Norvex::printBarcode(int32_t type, const std::wstring& data, int32_t height, int32_t textFlag) {
    log().logCall(3, L"printBarcode", L"%d \"%ls\" %d %d", type, data.c_str(), height, textFlag);
    return run([&] {
        readInfo();
        const uint32_t index = static_cast<uint32_t>(type);
        const int kind = index < std::size(kBarcodeKinds) ? kBarcodeKinds[index] : -1;
        if (kind < 0) return;  // nothing to print for this type, and nothing to report

        auto picture = std::make_unique<Graphic::BitPicture>();
        Graphic::renderBarcode(*picture, data, kind, true, 0, 1.0, height, textFlag == 0, L"ffffff", L"000000");
        const int32_t lineWidth = readings.pixelLineLength.toInt();
        if (picture->width() > lineWidth) raiseError(kErrorPictureTooWide);

        prepareAnswerFields(kAnswerBarcode);
        drv().printPicture(*picture, (lineWidth - picture->width()) / 2, lineWidth);
    });
}

std::wstring Norvex::summ() {
    log().logCall(3, L"summ");
    return Str::format(L"%.2lf", readings.summ.toDouble(0.0));
}

void Norvex::printHeaderAhead() {
    printHeader();
    lastError.clear();
}

int32_t Norvex::printHeader() {
    log().logCall(3, L"printHeader");
    return run([&] {
        enterMode(kModeProgramming);
        updateMode(false);
        const double headerLines = drv().value(kValueHeaderLinesTape).value_or(0.0);

        // Seven header lines are already set after a Z report: the header then stays unprinted.
        if (headerLines != kFullHeader) {
            setHeaderLineCount(true);
            enterMode(kModeProgramming);
            updateMode(false);
            const double savedCut = drv().value(kValueCutAfterDocument).value_or(0.0);
            drv().setValue(kValueCutAfterDocument, 0.0);
            try {
                drv().printHeader();
                drv().setValue(kValueCutAfterDocument, savedCut);
            } catch (const Orn::Exception& e) {
                // Put the cut option back before reporting; if even that is refused, the
                // header failure is still the one worth reporting.
                const int32_t code = e.code();
                const int32_t parameterCode = e.parameterCode();
                try {
                    drv().setValue(kValueCutAfterDocument, savedCut);
                } catch (const Orn::Exception&) {
                }
                raiseError(code, parameterCode);
            }
        }

        setHeaderLineCount(false);
        drv().resetMode();
        updateMode(false);
    });
}

} // namespace Orn::Fptr::Norvex
