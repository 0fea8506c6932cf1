#pragma once
// Numbers of the register's counters and state records read with getRegister, each named once;
// what each leaves in the parameter set is the driver's (fptr/tavro20/Layouts.h).
namespace Orn::Fptr {

enum RegisterNumber : int {
    kRegisterRegistrations = 1,     // (operation) the shift's registrations
    kRegisterDiscounts = 2,         // (operation) the shift's discounts and surcharges
    kRegisterPayments = 3,          // (operation, payment type 1 to 4)
    kRegisterCashIn = 4,            // the shift's cash in and cash out
    kRegisterCashOut = 5,
    kRegisterReceipts = 6,          // (operation) receipts of the shift
    kRegisterAnnulled = 7,          // annulled receipts
    kRegisterCashInCount = 8,
    kRegisterCashOutCount = 9,
    kRegisterDrawerCash = 10,
    kRegisterRevenue = 11,          // signed
    kRegisterGrandTotal = 12,       // the total that is never cleared
    kRegisterSales = 13,
    kRegisterReturns = 14,
    kRegisterResource15 = 15,
    kRegisterResource16 = 16,
    kRegisterClock = 17,
    kRegisterShiftState = 18,       // open flag and opening date and time
    kRegisterChequeState = 19,      // mode, cheque state, cheque and document numbers
    kRegisterChequeTotal = 20,      // the open cheque's total, remainder and change
    kRegisterLastShift = 21,
    kRegisterSerialNumber = 22,
    kRegisterModel = 23,            // model and version
    kRegisterPrintSettings = 24,    // line width and further print settings
    kRegisterReceiptCount = 25,
    kRegisterResource26 = 26,
    kRegisterFiscalization = 27,    // INN and machine number
    kRegisterEklz = 28,             // serial number as the EKLZ keeps it
    kRegisterPurchases = 30,
};

} // namespace Orn::Fptr
