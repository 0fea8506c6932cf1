// Reports, the shift, and the device-information queries: X and Z reports, the register's
// totals read into answer fields without printing, identification, counters, numbers, the
// register's clock and the cash drawer.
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
// Operation code 3 is not read by any table here.
constexpr int kOpSaleReturn = 2;
constexpr int kOpPurchase = 4;
constexpr int kOpPurchaseReturn = 5;

// The X report in memory: which register (operation, payment type) fills which field.
struct RegisterField {
    // Index of the answer field that receives the register's value.
    size_t field;
    int operation;
    int payType;
};
// The register's numbers for three of the API's payment types, worked out at compile time by
// registerPaymentType.
constexpr int kCash = registerPaymentType(NORVEX_PAYMENT_CASH);
constexpr int kType2 = registerPaymentType(NORVEX_PAYMENT_REGISTER_TYPE2);
constexpr int kType4 = registerPaymentType(NORVEX_PAYMENT_REGISTER_TYPE4);
// Purchases and their returns are read for cash only; sales and returns are read for cash, type 2
// and type 4, and reportXToMemory sums those three.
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
// Because the indices match, reportXExtendedToMemory can add up its totals in the payment-type
// fields and fill the extended report's fields by doing so.
static_assert(Field::PayTypeTotalsSales == Field::ShiftTotalsExtendedSales && Field::PayTypeTotalsReturns == Field::ShiftTotalsExtendedReturns &&
                  Field::PayTypeTotalsPurchases == Field::ShiftTotalsExtendedPurchases &&
                  Field::PayTypeTotalsPurchaseReturns == Field::ShiftTotalsExtendedPurchaseReturns,
              "the extended report sums the payment-type report's fields over the types");

// Width the serial number is padded to with '0' in fillSerialNumber.
constexpr int kSerialWidth = 11;
// Zero texts used for reserved fields, and for the shift's date and time when no shift is open.
const wchar_t* const kZeroWord = L"0000";
const wchar_t* const kZeroDate = L"000000";

// The integer of two characters from pos; what lies beyond the text's end is not there.
int32_t twoDigitsAt(const std::wstring& text, size_t pos) {
    // For example, date "1503" at pos 4 gives 0, so a missing year reads as 0; at pos 3 only "3"
    // is parsed.
    if (pos >= text.size()) return 0;
    return Str::parseInt(text.substr(pos, 2));
}

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int month, int year) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && isLeapYear(year)) return 29;
    // A month outside 1 to 12 counts as 31 days.
    return month >= 1 && month <= 12 ? kDays[month - 1] : 31;
}

// The calendar day before day.month.year, as DDMMYY.
std::wstring previousDayText(int day, int month, int year) {
    // For example, 1, 3, 2000 steps back into a leap February and gives 290200, and 1, 1, 2000
    // gives 311299.
    if (--day < 1) {
        if (--month < 1) {
            month = 12;
            --year;
        }
        day = daysInMonth(month, year);
    }
    // The double modulo keeps the short year from going negative: year -1, reached by stepping
    // back from 1, 1, 0, gives 99.
    const int shortYear = ((year % 100) + 100) % 100;
    return Str::format(L"%02d%02d%02d", day, month, shortYear);
}

} // namespace

// --- reports and the shift -------------------------------------------------------------------

int32_t Norvex::reportX() {
    // As with the shift close, report() prepares no fields, so these show the register before the
    // X report prints.
    prepareAnswerFields(kAnswerXReport);
    return report(kReportX);
}

// The fields describe the register as it was before the report: the report prepares none.
int32_t Norvex::reportShiftClose() {
    prepareAnswerFields(kAnswerShiftClose);
    return report(kReportShiftClose);
}

int32_t Norvex::report(int32_t type) {
    log().logCall(3, L"report", L"%d", type);
    return run([&] {
        // printHeaderAhead clears the last error after the header, so a header failure does not
        // become this report's error.
        printHeaderAhead();
        // A type other than X or shift close prints only the header.
        if (type == kReportShiftClose) {
            {
                // The inner block ends the connection's scope before journal_.update() runs.
                JournalConnection db = openJournalConnection();
                purgeJournal(db.get());
            }
            // While the register's tape still holds the shift being closed.
            journal_.update();
            // Seven header lines: the next document's header is then not printed again.
            setHeaderLineCount(true);
            enterMode(kModeShiftClose);
            drv().report(kReportShiftClose, 0, false);
        } else if (type == kReportX) {
            enterMode(kModeReports);
            drv().report(kReportX, 0, false);
        }
    });
}

int32_t Norvex::reportXToMemory() {
    log().logCall(3, L"reportXToMemory");
    return run([&] {
        prepareAnswerFields(kAnswerShiftTotals);
        // Each table row's register value goes straight into its field.
        for (const RegisterField& row : kReportXFields)
            setAnswerField(row.field, readRegister(kRegisterPayments, row.operation, row.payType));
        // The fields are read back from the answer just filled, so the rows above must be set
        // first; cash 100, credit 20 and card 5 give 125.
        auto sum = [&](size_t a, size_t b, size_t c) {
            return answerFieldDouble(static_cast<int32_t>(a)) + answerFieldDouble(static_cast<int32_t>(b)) +
                   answerFieldDouble(static_cast<int32_t>(c));
        };
        setAnswerAmount(Field::ShiftTotalsSales, sum(Field::ShiftTotalsSaleCash, Field::ShiftTotalsSaleCredit,
                                                         Field::ShiftTotalsSaleCard));
        setAnswerAmount(Field::ShiftTotalsReturns,
                        sum(Field::ShiftTotalsReturnCash, Field::ShiftTotalsReturnCredit,
                            Field::ShiftTotalsReturnCard));
        // Cash in, cash out and drawer cash come from their own registers, with no operation or
        // payment type.
        setAnswerField(Field::ShiftTotalsCashIn, readRegister(kRegisterCashIn, 0, 0));
        setAnswerField(Field::ShiftTotalsCashOut, readRegister(kRegisterCashOut, 0, 0));
        setAnswerField(Field::ShiftTotalsDrawer, readRegister(kRegisterDrawerCash, 0, 0));
    });
}

int32_t Norvex::reportXExtendedToMemory() {
    log().logCall(3, L"reportXExtendedToMemory");
    return run([&] {
        prepareAnswerFields(kAnswerShiftTotalsExtended);
        // For each API type the four operations are read and added to the field's current value,
        // so each field ends as the sum over all types, starting from what the field holds right
        // after prepareAnswerFields.
        for (int apiType = 0; apiType < kPaymentTypes; ++apiType) {
            const int payType = registerPaymentType(apiType);
            for (const RegisterField& row : kPayTypeFields) {
                readRegister(kRegisterPayments, row.operation, payType);
                // The amount is taken from readings.summ, which the register read leaves behind,
                // as moveCash also relies on; readRegister's return value is not used here.
                const double total = answerFieldDouble(static_cast<int32_t>(row.field)) + readings.summ.toDouble(0.0);
                setAnswerAmount(row.field, total);
            }
        }
        setAnswerField(Field::ShiftTotalsExtendedCashIn, readRegister(kRegisterCashIn, 0, 0));
        setAnswerField(Field::ShiftTotalsExtendedCashOut, readRegister(kRegisterCashOut, 0, 0));
        setAnswerField(Field::ShiftTotalsExtendedDrawer, readRegister(kRegisterDrawerCash, 0, 0));
    });
}

int32_t Norvex::reportTypeCloseToMemory(int32_t payType) {
    log().logCall(3, L"reportTypeCloseToMemory", L"%d", payType);
    return run([&] {
        prepareAnswerFields(kAnswerPayTypeTotals);
        // payType is the API's number; it is converted to the register's once, before the four
        // reads.
        const int registerPayType = registerPaymentType(payType);
        for (const RegisterField& row : kPayTypeFields)
            setAnswerField(row.field, readRegister(kRegisterPayments, row.operation, registerPayType));
    });
}

int32_t Norvex::openSession(const std::wstring& text) {
    log().logCall(3, L"openSession", L"\"%ls\"", text.c_str());
    return run([&] {
        // The header is printed first; the session is then opened in registration mode, and select
        // mode is restored so later operations start there.
        printHeaderAhead();
        enterMode(kModeRegistration);
        updateMode(false);
        drv().openSession(text, kPerform);
        enterMode(kModeSelect);
        updateMode(false);
        // The answer is prepared only after the register has taken the open.
        prepareAnswerFields(kAnswerShiftOpen);
    });
}

int32_t Norvex::setSeanceState(bool started) {
    log().logCall(3, L"setSeanceState", L"%d", started ? 1 : 0);
    return run([&] {
        // seanceStarted feeds the NO_SESSION bit of the state field, so it is set before the
        // fields are prepared.
        seanceStarted = started;
        prepareAnswerFields(kAnswerStartSeans);
    });
}

// --- device information ------------------------------------------------------------------------

int32_t Norvex::kkmInfo() {
    log().logCall(3, L"kkmInfo");
    return run([&] {
        // Name, version and factory serial come from readings already held; the fiscalization and
        // EKLZ records are read afterwards for the rest.
        prepareAnswerFields(kAnswerFiscalNums);
        // %-16ls pads on the right with spaces to 16, e.g. version 3, 1, 7 becomes "3.1.7"
        // followed by 11 spaces.
        setAnswerField(Field::FiscalNumsDeviceName, Str::format(L"%-16ls", readings.deviceName.toText().c_str()));
        const std::wstring version =
            Str::format(L"%ls.%ls.%ls", readings.versionMajor.toText().c_str(),
                        readings.versionMinor.toText().c_str(), readings.versionBuild.toText().c_str());
        setAnswerField(Field::FiscalNumsVersion, Str::format(L"%-16ls", version.c_str()));
        // The serial is written before the EKLZ read, which overwrites readings.serialNumber, so
        // these two fields depend on this order.
        setAnswerField(Field::FiscalNumsSerial, Str::format(L"%-11ls", readings.serialNumber.toText().c_str()));

        readings.record(drv().fiscalizationRecord());
        setAnswerField(Field::FiscalNumsMachineNumber, Str::format(L"%-10ls", readings.machineNumber.toText().c_str()));
        setAnswerField(Field::FiscalNumsInn, Str::format(L"%-12ls", readings.inn.toText().c_str()));

        readings.record(drv().eklzRecord());
        // This is the EKLZ's serial, which eklzRecord has just recorded in place of the factory
        // one.
        setAnswerField(Field::FiscalNumsEklzNumber, Str::format(L"%-10ls", readings.serialNumber.toText().c_str()));
    });
}

int32_t Norvex::resources() {
    log().logCall(3, L"resources");
    return run([&] {
        prepareAnswerFields(kAnswerResources);
        readings.recordCount(drv().countRegister(kRegisterResource15));
        // At least two uppercase hex digits, e.g. 10 gives 0A.
        setAnswerField(Field::ResourcesFiscalMemory, Str::format(L"%02X", static_cast<unsigned>(readings.registerValue.toInt())));
        readings.recordCount(drv().countRegister(kRegisterResource16));
        // Cut to 16 bits, e.g. 70000 gives 0x1170.
        setAnswerHex16(Field::ResourcesReports, static_cast<uint16_t>(readings.registerValue.toInt64()));
        readings.recordLastShift(drv().lastShift());
        setAnswerHex16(Field::ResourcesLastShift, static_cast<uint16_t>(readings.shiftNumber.toInt64()));

        // The shift state overwrites the date and time readings with the moment the shift opened.
        readings.record(drv().shiftState());
        if (!readings.shiftOpened.toBool(false)) {
            setAnswerField(Field::ResourcesShiftDate, kZeroDate);
            setAnswerField(Field::ResourcesShiftTime, kZeroWord);
        } else {
            // This shows the calendar day before the shift's opening date, so opening on day 1,
            // month 1, year 24 gives 311223.
            setAnswerField(Field::ResourcesShiftDate, previousDayText(readings.day.toInt(), readings.month.toInt(),
                                              readings.year.toInt()));
            setAnswerField(Field::ResourcesShiftTime, Str::format(L"%02d%02d", readings.hour.toInt(), readings.minute.toInt()));
        }
    });
}

int32_t Norvex::fillNumbers() {
    log().logCall(3, L"fillNumbers");
    return run([&] {
        readInfo();
        prepareAnswerFields(kAnswerNumbers);
        // Wrapping to 16 bits is the layout: no receipt yet (0) reads FFFF.
        setAnswerHex16(Field::NumbersReceipt, static_cast<uint16_t>(readings.checkNumber.toInt64() - 1));
        // The document number is lowered by one and wrapped the same way.
        setAnswerHex16(Field::NumbersDocument, static_cast<uint16_t>(readings.documentNumber.toInt64() - 1));
        setAnswerField(Field::NumbersReserved, kZeroWord);
    });
}

int32_t Norvex::fillSerialNumber() {
    log().logCall(3, L"fillSerialNumber");
    return run([&] {
        prepareAnswerFields(kAnswerSerialNumber);
        setAnswerField(Field::SerialNumberDigits, Str::pad(readings.serialNumber.toText(), kSerialWidth, 1, L'0'));
    });
}

int32_t Norvex::getParamDoc() {
    log().logCall(3, L"getParamDoc");
    return run([&] {
        prepareAnswerFields(kAnswerParamDoc);
        setAnswerField(Field::ParamDocReserved1, kZeroWord);
        setAnswerField(Field::ParamDocReserved2, kZeroWord);
        setAnswerField(Field::ParamDocReserved3, kZeroWord);
    });
}

int32_t Norvex::dateTime() {
    log().logCall(3, L"dateTime");
    return run([&] {
        // The status query reads the register's clock.
        prepareAnswerFields(kAnswerClock);
        // The year is reduced to two digits whether it arrives as 2024 or 24.
        setAnswerField(Field::ClockDate, Str::format(L"%02d%02d%02d", readings.day.toInt(), readings.month.toInt(),
                                      readings.year.toInt() % 100));
        setAnswerField(Field::ClockTime, Str::format(L"%02d%02d", readings.hour.toInt(), readings.minute.toInt()));
    });
}

int32_t Norvex::setDateTime(const std::wstring& date, const std::wstring& time) {
    log().logCall(3, L"setDateTime", L"\"%ls\" \"%ls\"", date.c_str(), time.c_str());
    return run([&] {
        // Without day and month, or without the hour, there is no clock setting to make.
        if (date.size() < 4) raiseError(kErrorInvalidValue, kBadDay);
        if (time.size() < 2) raiseError(kErrorInvalidValue, kBadHour);
        writeClock(twoDigitsAt(date, 0), twoDigitsAt(date, 2), twoDigitsAt(date, 4), twoDigitsAt(time, 0),
                   twoDigitsAt(time, 2));
    });
}

int32_t Norvex::setDateTime(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute) {
    // The year is reduced before logging, so the log shows the two-digit year that writeClock
    // gets; 2031 becomes 31.
    year %= 100;
    log().logCall(3, L"setDateTime", L"\"%02d%02d%02d\" \"%02d%02d\"", day, month, year, hour, minute);
    return run([&] { writeClock(day, month, year, hour, minute); });
}

void Norvex::writeClock(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute) {
    // The date is set before the time, and the seconds are set to 0.
    drv().setDate(day, month, year);
    drv().setTime(hour, minute, 0);
}

int32_t Norvex::openDrawer() {
    log().logCall(3, L"openDrawer");
    return run([&] { drv().openDrawer(); });
}

} // namespace Orn::Fptr::Norvex
