// Reports, the shift, and the device-information queries: X and Z reports, the register's
// totals read into answer fields without printing, identification, counters and numbers.
#include "adapter/RegisterReports.h"

#include "adapter/JournalStore.h"
#include "adapter/Norvex.h"
#include "adapter/RegisterModes.h"
#include "core/Logger.h"
#include "core/StringUtils.h"
#include "adapter/PaymentTypes.h"

namespace Orn::Fptr::Norvex {

namespace Str = Orn::Utils::String;

namespace {

// Operations of register 3.
constexpr int kOpSale = 1;
constexpr int kOpSaleReturn = 2;
constexpr int kOpPurchase = 4;
constexpr int kOpPurchaseReturn = 5;

// The X report in memory: which register (operation, payment type) fills which field.
struct RegisterField {
    size_t field;
    int operation;
    int payType;
};
// The caller's payment types converted to the register's numbers at compile time, so
// registerPaymentType must be usable in constant expressions.
constexpr int kCash = registerPaymentType(NORVEX_PAYMENT_CASH);
constexpr int kType2 = registerPaymentType(NORVEX_PAYMENT_REGISTER_TYPE2);
constexpr int kType4 = registerPaymentType(NORVEX_PAYMENT_REGISTER_TYPE4);
// Only cash, type 2 and type 4 are read into this answer; purchases have cash fields alone.
constexpr RegisterField kReportXFields[] = {
    {Field::ShiftTotalsSaleCash, kOpSale, kCash},
    {Field::ShiftTotalsReturnCash, kOpSaleReturn, kCash},
    {Field::ShiftTotalsPurchaseCash, kOpPurchase, kCash},
    {Field::ShiftTotalsPurchaseReturnCash, kOpPurchaseReturn, kCash},
    {Field::ShiftTotalsSaleCredit, kOpSale, kType2},
    {Field::ShiftTotalsReturnCredit, kOpSaleReturn, kType2},
    {Field::ShiftTotalsSaleCard, kOpSale, kType4},
    {Field::ShiftTotalsReturnCard, kOpSaleReturn, kType4},
};
// The operations read per payment type by the extended report and the payment-type report.
constexpr RegisterField kPayTypeFields[] = {
    {Field::PayTypeTotalsSales, kOpSale, 0},
    {Field::PayTypeTotalsReturns, kOpSaleReturn, 0},
    {Field::PayTypeTotalsPurchases, kOpPurchase, 0},
    {Field::PayTypeTotalsPurchaseReturns, kOpPurchaseReturn, 0},
};
// Because the indices coincide, reportXExtendedToMemory can walk kPayTypeFields and write straight
// into the extended answer.
static_assert(Field::PayTypeTotalsSales == Field::ShiftTotalsExtendedSales && Field::PayTypeTotalsReturns == Field::ShiftTotalsExtendedReturns &&
                  Field::PayTypeTotalsPurchases == Field::ShiftTotalsExtendedPurchases &&
                  Field::PayTypeTotalsPurchaseReturns == Field::ShiftTotalsExtendedPurchaseReturns,
              "the extended report sums the payment-type report's fields over the types");

// The serial number is padded with '0' to this many characters.
constexpr int kSerialWidth = 11;
// Placeholders for fields with no value: four characters for HHMM times and reserved words, six
// for DDMMYY dates.
const wchar_t* const kZeroWord = L"0000";
const wchar_t* const kZeroDate = L"000000";

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A month outside 1..12 gets 31 days rather than an error.
int daysInMonth(int month, int year) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && isLeapYear(year)) return 29;
    return month >= 1 && month <= 12 ? kDays[month - 1] : 31;
}

// The calendar day before day.month.year, as DDMMYY.
std::wstring previousDayText(int day, int month, int year) {
    // Example: 1.3.2024 goes to day 0, then month 2 in a leap year, giving 29 and "290224".
    // 1.1.2000 wraps to month 12 of 1999, giving "311299".
    if (--day < 1) {
        if (--month < 1) {
            month = 12;
            --year;
        }
        day = daysInMonth(month, year);
    }
    // Keeps the two-digit year in 0..99 even when year has gone negative: year -1 gives (-1 + 100)
    // % 100 = 99.
    const int shortYear = ((year % 100) + 100) % 100;
    return Str::format(L"%02d%02d%02d", day, month, shortYear);
}

} // namespace

// --- reports and the shift -------------------------------------------------------------------

int32_t RegisterReports::reportX() {
    // Prepared outside run, before report(), which prepares no fields of its own.
    core_.prepareAnswerFields(kAnswerXReport);
    return report(kReportX);
}

// The fields describe the register as it was before the report: the report prepares none.
int32_t RegisterReports::reportShiftClose() {
    core_.prepareAnswerFields(kAnswerShiftClose);
    return report(kReportShiftClose);
}

// Runs through core_.run, after the caller's answer preparation, and prints the header ahead for
// every type. Only the Z and X types reach the driver; any other type prints the header and
// nothing else. For the Z report the order is: purge the journal, update it, set the header lines,
// enter the mode, then print.
int32_t RegisterReports::report(int32_t type) {
    Logger::instance().logCall(3, L"report", L"%d", type);
    return core_.run([&] {
        core_.printHeaderAhead();
        if (type == kReportShiftClose) {
            {
                // The inner braces end db's lifetime before core_.journal().update() runs.
                JournalConnection db = openJournalConnection();
                purgeJournal(db.get());
            }
            // While the register's tape still holds the shift being closed.
            core_.journal().update();
            // Seven header lines: the next document's header is then not printed again.
            core_.setHeaderLineCount(true);
            core_.enterMode(kModeShiftClose);
            core_.drv().report(kReportShiftClose, 0, false);
        } else if (type == kReportX) {
            core_.enterMode(kModeReports);
            core_.drv().report(kReportX, 0, false);
        }
    });
}

int32_t RegisterReports::reportXToMemory() {
    Logger::instance().logCall(3, L"reportXToMemory");
    return core_.run([&] {
        core_.prepareAnswerFields(kAnswerShiftTotals);
        // Each row's register value is written directly into its field.
        for (const RegisterField& row : kReportXFields)
            core_.setAnswerField(row.field, core_.readRegister(kRegisterPayments, row.operation, row.payType));
        // Reads back the fields just written, so the rows above must be set before the sums are
        // taken. Example: sale cash 100 + credit 20 + card 30 gives sales 150. Purchases are not
        // summed.
        auto sum = [&](size_t a, size_t b, size_t c) {
            return core_.answerFieldDouble(static_cast<int32_t>(a)) + core_.answerFieldDouble(static_cast<int32_t>(b)) +
                   core_.answerFieldDouble(static_cast<int32_t>(c));
        };
        core_.setAnswerAmount(Field::ShiftTotalsSales, sum(Field::ShiftTotalsSaleCash, Field::ShiftTotalsSaleCredit,
                                                         Field::ShiftTotalsSaleCard));
        core_.setAnswerAmount(Field::ShiftTotalsReturns,
                        sum(Field::ShiftTotalsReturnCash, Field::ShiftTotalsReturnCredit,
                            Field::ShiftTotalsReturnCard));
        core_.setAnswerField(Field::ShiftTotalsCashIn, core_.readRegister(kRegisterCashIn, 0, 0));
        core_.setAnswerField(Field::ShiftTotalsCashOut, core_.readRegister(kRegisterCashOut, 0, 0));
        core_.setAnswerField(Field::ShiftTotalsDrawer, core_.readRegister(kRegisterDrawerCash, 0, 0));
    });
}

int32_t RegisterReports::reportXExtendedToMemory() {
    Logger::instance().logCall(3, L"reportXExtendedToMemory");
    return core_.run([&] {
        core_.prepareAnswerFields(kAnswerShiftTotalsExtended);
        // Each field accumulates over every payment type: its current value plus the register's
        // summ for that type. Sales thus ends as the sum of sales across all types.
        for (int apiType = 0; apiType < kPaymentTypes; ++apiType) {
            const int payType = registerPaymentType(apiType);
            for (const RegisterField& row : kPayTypeFields) {
                // The return value is unused; readRegister also leaves the total in readings.summ,
                // which is what is added.
                core_.readRegister(kRegisterPayments, row.operation, payType);
                const double total = core_.answerFieldDouble(static_cast<int32_t>(row.field)) + core_.registerReadings().summ.toDouble(0.0);
                core_.setAnswerAmount(row.field, total);
            }
        }
        core_.setAnswerField(Field::ShiftTotalsExtendedCashIn, core_.readRegister(kRegisterCashIn, 0, 0));
        core_.setAnswerField(Field::ShiftTotalsExtendedCashOut, core_.readRegister(kRegisterCashOut, 0, 0));
        core_.setAnswerField(Field::ShiftTotalsExtendedDrawer, core_.readRegister(kRegisterDrawerCash, 0, 0));
    });
}

int32_t RegisterReports::reportTypeCloseToMemory(int32_t payType) {
    Logger::instance().logCall(3, L"reportTypeCloseToMemory", L"%d", payType);
    return core_.run([&] {
        core_.prepareAnswerFields(kAnswerPayTypeTotals);
        // The caller's type is converted as given; no range check is made here.
        const int registerPayType = registerPaymentType(payType);
        for (const RegisterField& row : kPayTypeFields)
            core_.setAnswerField(row.field, core_.readRegister(kRegisterPayments, row.operation, registerPayType));
    });
}

int32_t RegisterReports::openSession(const std::wstring& text) {
    Logger::instance().logCall(3, L"openSession", L"\"%ls\"", text.c_str());
    return core_.run([&] {
        core_.printHeaderAhead();
        // Registration mode is entered for the opening and left again through kModeSelect
        // afterwards.
        core_.enterMode(kModeRegistration);
        core_.updateMode(false);
        core_.drv().openSession(text, kPerform);
        core_.enterMode(kModeSelect);
        core_.updateMode(false);
        // Reached only if no step above threw, so a failed opening leaves no shift-open answer.
        core_.prepareAnswerFields(kAnswerShiftOpen);
    });
}

// --- device information ------------------------------------------------------------------------

int32_t RegisterReports::kkmInfo() {
    Logger::instance().logCall(3, L"kkmInfo");
    return core_.run([&] {
        Readings& readings = core_.registerReadings();
        core_.prepareAnswerFields(kAnswerFiscalNums);
        // Each text is left-justified and space-padded to a fixed width: 16, 16, 11, 10, 12 and
        // 10.
        core_.setAnswerField(Field::FiscalNumsDeviceName, Str::format(L"%-16ls", readings.deviceName.toText().c_str()));
        const std::wstring version =
            Str::format(L"%ls.%ls.%ls", readings.versionMajor.toText().c_str(),
                        readings.versionMinor.toText().c_str(), readings.versionBuild.toText().c_str());
        core_.setAnswerField(Field::FiscalNumsVersion, Str::format(L"%-16ls", version.c_str()));
        core_.setAnswerField(Field::FiscalNumsSerial, Str::format(L"%-11ls", readings.serialNumber.toText().c_str()));

        // Each record call overwrites the readings it carries, so every value is copied out before
        // the next record.
        readings.record(core_.drv().fiscalizationRecord());
        core_.setAnswerField(Field::FiscalNumsMachineNumber, Str::format(L"%-10ls", readings.machineNumber.toText().c_str()));
        core_.setAnswerField(Field::FiscalNumsInn, Str::format(L"%-12ls", readings.inn.toText().c_str()));

        // The EKLZ record refills serialNumber, which is why the device serial was written before
        // this line.
        readings.record(core_.drv().eklzRecord());
        core_.setAnswerField(Field::FiscalNumsEklzNumber, Str::format(L"%-10ls", readings.serialNumber.toText().c_str()));
    });
}

int32_t RegisterReports::resources() {
    Logger::instance().logCall(3, L"resources");
    return core_.run([&] {
        Readings& readings = core_.registerReadings();
        core_.prepareAnswerFields(kAnswerResources);
        // recordCount leaves the count in registerValue; it is read before the next count replaces
        // it. Fiscal memory is written as two hex digits, reports as a 16-bit hex word.
        readings.recordCount(core_.drv().countRegister(kRegisterResource15));
        core_.setAnswerField(Field::ResourcesFiscalMemory, Str::format(L"%02X", static_cast<unsigned>(readings.registerValue.toInt())));
        readings.recordCount(core_.drv().countRegister(kRegisterResource16));
        core_.setAnswerHex16(Field::ResourcesReports, static_cast<uint16_t>(readings.registerValue.toInt64()));
        readings.recordLastShift(core_.drv().lastShift());
        core_.setAnswerHex16(Field::ResourcesLastShift, static_cast<uint16_t>(readings.shiftNumber.toInt64()));

        readings.record(core_.drv().shiftState());
        // A closed shift reports zero date and time. An open one reports the day before the
        // readings' date, plus their hour and minute.
        if (!readings.shiftOpened.toBool(false)) {
            core_.setAnswerField(Field::ResourcesShiftDate, kZeroDate);
            core_.setAnswerField(Field::ResourcesShiftTime, kZeroWord);
        } else {
            core_.setAnswerField(Field::ResourcesShiftDate, previousDayText(readings.day.toInt(), readings.month.toInt(),
                                              readings.year.toInt()));
            core_.setAnswerField(Field::ResourcesShiftTime, Str::format(L"%02d%02d", readings.hour.toInt(), readings.minute.toInt()));
        }
    });
}

int32_t RegisterReports::fillNumbers() {
    Logger::instance().logCall(3, L"fillNumbers");
    return core_.run([&] {
        Readings& readings = core_.registerReadings();
        // Refreshes the readings so the receipt and document counters are current.
        core_.readInfo();
        core_.prepareAnswerFields(kAnswerNumbers);
        // Wrapping to 16 bits is the layout: no receipt yet (0) reads FFFF.
        core_.setAnswerHex16(Field::NumbersReceipt, static_cast<uint16_t>(readings.checkNumber.toInt64() - 1));
        // Same wrapping as the receipt number: document 1 reads 0000, and 0 reads FFFF.
        core_.setAnswerHex16(Field::NumbersDocument, static_cast<uint16_t>(readings.documentNumber.toInt64() - 1));
        core_.setAnswerField(Field::NumbersReserved, kZeroWord);
    });
}

int32_t RegisterReports::fillSerialNumber() {
    Logger::instance().logCall(3, L"fillSerialNumber");
    return core_.run([&] {
        core_.prepareAnswerFields(kAnswerSerialNumber);
        // Uses the serial number already in the readings; nothing is asked of the register here.
        core_.setAnswerField(Field::SerialNumberDigits, Str::pad(core_.registerReadings().serialNumber.toText(), kSerialWidth, 1, L'0'));
    });
}

// Asks the register nothing: it only fills the answer's three reserved fields with zero words.
int32_t RegisterReports::getParamDoc() {
    Logger::instance().logCall(3, L"getParamDoc");
    return core_.run([&] {
        core_.prepareAnswerFields(kAnswerParamDoc);
        core_.setAnswerField(Field::ParamDocReserved1, kZeroWord);
        core_.setAnswerField(Field::ParamDocReserved2, kZeroWord);
        core_.setAnswerField(Field::ParamDocReserved3, kZeroWord);
    });
}

} // namespace Orn::Fptr::Norvex
