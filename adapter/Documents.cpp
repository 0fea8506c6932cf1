// The fiscal document a host assembles field by field (OpenFiscalDoc, AddPosField, ...) and that
// prints at the end as a one-line receipt with its copies.
#include "adapter/Documents.h"

#include <algorithm>

#include "adapter/Norvex.h"
#include "core/Logger.h"
#include "core/StringUtils.h"
#include "norvex.h"

namespace Orn::Fptr::Norvex {

namespace Str = Orn::Utils::String;

namespace {

constexpr int kRegistrationFlagPurchase = 2;

const wchar_t kCopyTitle[] = L"КОПИЯ ЧЕКА";

} // namespace

int32_t Documents::openFiscalDoc(int32_t type, int32_t payType, double total, int32_t printouts) {
    Logger::instance().logCall(3, L"openFiscalDoc", L"%d %d %lf", type, payType, total);
    return core_.run([&] {
        Readings& readings = core_.registerReadings();
        // A total the register cannot take is refused before anything is asked or cancelled.
        const int64_t totalMinorUnits = core_.amountToMinorUnits(total, kBadSumm);
        core_.readInfo();
        // A receipt left open in the register would swallow the document: it goes unasked.
        if (readings.checkState.toInt() != 0) core_.drv().cancelCheque();
        readings.summ.setDouble(total);
        document_.open(type, payType, totalMinorUnits, printouts);
    });
}

bool Documents::isFiscalDocOpened() const {
    Logger::instance().logCall(4, L"isFiscalDocOpened");
    return document_.isOpen();
}

void Documents::limitHeaderRows(uint32_t row) { document_.limitHeaderRows(row); }

int32_t Documents::addString(uint32_t row, uint32_t column, int8_t attribute, const std::wstring& text) {
    Logger::instance().logCall(3, L"addString", L"%d %d %d %ls", static_cast<int32_t>(row), static_cast<int32_t>(column),
                  static_cast<int>(attribute), text.c_str());
    if (document_.place(row, column, attribute, text)) return 0;
    return core_.failWith(kErrorOutOfMemory);
}

int32_t Documents::closeFiscalDoc(bool print) {
    Logger::instance().logCall(3, L"closeFiscalDoc");
    const int32_t result = core_.run([&] {
        Readings& readings = core_.registerReadings();
        PrintStyle& style = core_.printStyle();
        if (!print) {
            core_.receipts().openCheque(document_.type());
            core_.drv().cancelCheque();
        } else {
            const std::vector<DocumentLine>& rows = document_.lines();
            const size_t count = rows.size();
            size_t row = 0;
            while (row < count && rows[row].text.empty()) ++row;

            // Rows above the first position field print before the receipt is opened and
            // again ahead of every copy.
            std::vector<DocumentLine> header;
            const size_t headerEnd = std::min<size_t>(count, document_.headerRowLimit());
            for (; row < headerEnd; ++row) {
                core_.printFormatString(rows[row].attribute, rows[row].text);
                header.push_back(rows[row]);
            }

            core_.receipts().openCheque(document_.type());
            core_.readInfo();
            if (document_.type() != NORVEX_RECEIPT_SALE) {
                if (document_.payType() != NORVEX_PAYMENT_CASH)
                    style.registrationFlags |= kRegistrationFlagPurchase;
                else
                    style.registrationFlags &= ~kRegistrationFlagPurchase;
            }
            for (; row < count; ++row) core_.printFormatString(rows[row].attribute, rows[row].text);

            // One line of the whole total.
            core_.drv().registration(Line{readings.checkState.toInt(), document_.total(), 1.0, kDepartment, style.registrationFlags, std::wstring()},
                               core_.textLayout());
            core_.drv().closeCheque(document_.payType(), kPerform);

            readings.record(core_.drv().printSettings());
            const std::wstring title = Str::pad(kCopyTitle, readings.charLineLength.toInt(), 2, L' ');
            for (int32_t copy = 1; copy < document_.copies(); ++copy) {
                style.format.attributes.bit1 = true;
                core_.drv().printFormattedText(title, style.format);
                style.format.attributes.bit1 = false;
                for (const DocumentLine& line : header) core_.printFormatString(line.attribute, line.text);
                core_.drv().printLastCopy();
            }
        }

        core_.prepareAnswerFields(kAnswerFiscalDoc);
        core_.setAnswerHex16(Field::FiscalDocNumber, static_cast<uint16_t>(readings.checkNumber.toInt() - 1));
    });
    // The document ends here whether or not it reached the paper.
    document_.end();
    return result;
}

} // namespace Orn::Fptr::Norvex
