// Receipt operations: open, lines, discounts and surcharges, payments, close and cancel,
// cash in and out, barcodes inside a document.
// The receipt's state lives in the register; the adapter only reads it back.
#include "adapter/Receipts.h"

#include <iterator>
#include <memory>

#include "adapter/Norvex.h"
#include "adapter/RegisterModes.h"
#include "core/ErrorCatalogue.h"
#include "core/Logger.h"
#include "graphic/Barcode.h"
#include "graphic/Picture.h"
#include "norvex.h"

namespace Orn::Fptr::Norvex {

namespace {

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

int32_t Receipts::openCheque(int32_t type) {
    Logger::instance().logCall(3, L"openCheque", L"%d", type);
    return core_.run([&] {
        const uint32_t index = static_cast<uint32_t>(type);
        const int chequeType = index < std::size(kChequeTypes) ? kChequeTypes[index] : -1;
        if (chequeType < 0) raiseError(kErrorChequeTypeUnsupported);

        core_.enterMode(kModeRegistration);
        core_.updateMode(false);
        core_.drv().openCheque(chequeType, kPerform);

        core_.prepareAnswerFields(kAnswerStartReceipt);
        core_.setAnswerHex16(Field::StartReceiptNumber, static_cast<uint16_t>(core_.registerReadings().checkNumber.toInt()));
    });
}

int32_t Receipts::registration(const std::wstring& name, double price, double quantity,
                             const std::wstring& remark) {
    Logger::instance().logCall(3, L"registration", L"\"%ls\" %lf %lf \"%ls\"", name.c_str(), price, quantity, remark.c_str());
    return core_.run([&] {
        Readings& readings = core_.registerReadings();
        // A line the register cannot take is refused before the register is asked anything.
        const int64_t minorUnits = core_.amountToMinorUnits(price, kBadPrice);
        core_.checkQuantity(quantity);
        core_.readInfo();
        core_.drv().registration(Line{readings.checkState.toInt(), minorUnits, quantity, kDepartment, core_.currentRegistrationFlags(), name},
                           core_.textLayout());
        readings.record(core_.drv().chequeTotals());

        core_.prepareAnswerFields(kAnswerItemReceipt);
        core_.setAnswerAmount(Field::ItemReceiptPrice, price);
        core_.setAnswerField(Field::ItemReceiptTotal, readings.summ.toText());
    });
}

int32_t Receipts::discount(int32_t kind, double amount, const std::wstring& remark) {
    Logger::instance().logCall(3, L"discount", L"%d %lf \"%ls\"", kind, amount, remark.c_str());
    return core_.run([&] {
        Readings& readings = core_.registerReadings();
        // Always an amount, never a percentage; the kind only chooses the sign byte.
        const int sign = kind == 0 ? 1 : 0;
        core_.drv().discount(kDiscountKindAmount, sign, core_.amountToMinorUnits(amount, kBadDiscountValue), kPerform);
        readings.record(core_.drv().chequeTotals());

        core_.prepareAnswerFields(kAnswerComissionReceipt);
        core_.setAnswerField(Field::ComissionReceiptTotal, readings.summ.toText());
    });
}

int32_t Receipts::payment(int32_t type, double amount, const std::wstring& remark) {
    Logger::instance().logCall(3, L"payment", L"%d %lf \"%ls\"", type, amount, remark.c_str());
    return core_.run([&] {
        const PaymentResult paid = core_.drv().payment(type, core_.amountToMinorUnits(amount, kBadSumm), kPerform);

        core_.prepareAnswerFields(kAnswerTenderReceipt);
        core_.setAnswerAmount(Field::TenderReceiptRemainder, core_.minorUnitsToAmount(paid.remainder));
        core_.setAnswerAmount(Field::TenderReceiptChange, core_.minorUnitsToAmount(paid.change));
    });
}

int32_t Receipts::closeCheque() {
    Logger::instance().logCall(3, L"closeCheque");
    return core_.run([&] {
        core_.drv().closeCheque(NORVEX_PAYMENT_CASH, kPerform);
        core_.prepareAnswerFields(kAnswerCloseReceipt);
    });
}

int32_t Receipts::cancelCheque() {
    Logger::instance().logCall(3, L"cancelCheque");
    return core_.run([&] {
        core_.drv().cancelCheque();
        core_.prepareAnswerFields(kAnswerCancelReceipt);
    });
}

int32_t Receipts::moveCash(int32_t direction, double amount, const std::wstring& text) {
    Logger::instance().logCall(3, L"moveCash", L"%d %lf \"%ls\"", direction, amount, text.c_str());
    return core_.run([&] {
        Readings& readings = core_.registerReadings();
        // What the register would refuse stops the operation before the header is printed.
        const int64_t sum = core_.amountToMinorUnits(amount, kBadSumm);
        core_.checkTextField(text);
        core_.printHeaderAhead();

        core_.readRegister(kRegisterDrawerCash, 0, 0);
        const double before = readings.summ.toDouble(0.0);
        core_.drv().addTextField(text, core_.printStyle().format.attributes, core_.printStyle().textFieldCheckOnly);
        core_.enterMode(kModeRegistration);
        core_.updateMode(false);
        core_.drv().moveCash(direction, sum, kPerform);
        core_.readRegister(kRegisterDrawerCash, 0, 0);
        const double after = readings.summ.toDouble(0.0);

        core_.prepareAnswerFields(direction == 0 ? kAnswerToCash : kAnswerFromCash);
        static_assert(Field::ToCashDrawerBefore == Field::FromCashDrawerBefore && Field::ToCashDrawerAfter == Field::FromCashDrawerAfter,
                      "cash in and cash out answer alike");
        core_.setAnswerAmount(Field::ToCashDrawerBefore, before);
        core_.setAnswerAmount(Field::ToCashDrawerAfter, after);
    });
}

int32_t Receipts::printBarcode(int32_t type, const std::wstring& data, int32_t height, int32_t textFlag) {
    Logger::instance().logCall(3, L"printBarcode", L"%d \"%ls\" %d %d", type, data.c_str(), height, textFlag);
    return core_.run([&] {
        core_.readInfo();
        const uint32_t index = static_cast<uint32_t>(type);
        const int kind = index < std::size(kBarcodeKinds) ? kBarcodeKinds[index] : -1;
        if (kind < 0) return;  // nothing to print for this type, and nothing to report

        auto picture = std::make_unique<Graphic::BitPicture>();
        Graphic::renderBarcode(*picture, data, kind, true, 0, 1.0, height, textFlag == 0, L"ffffff", L"000000");
        const int32_t lineWidth = core_.registerReadings().pixelLineLength.toInt();
        if (picture->width() > lineWidth) raiseError(kErrorPictureTooWide);

        core_.prepareAnswerFields(kAnswerBarcode);
        core_.drv().printPicture(*picture, (lineWidth - picture->width()) / 2, lineWidth);
    });
}

} // namespace Orn::Fptr::Norvex
