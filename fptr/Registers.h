#pragma once
// Numbers of the register's counters and state records read with getRegister; what each
// leaves in the parameter set is the driver's.
namespace Orn { namespace Fptr {

enum RegisterNumber : int {
    kRegisterPayments = 3,         // (operation, payment type 1 to 4)
    kRegisterCashIn = 4,
    kRegisterCashOut = 5,
    kRegisterDrawerCash = 10,
    kRegisterResource15 = 15,
    kRegisterResource16 = 16,
    kRegisterShiftState = 18,      // open flag and opening date and time
    kRegisterChequeState = 19,     // cheque state, cheque and document numbers
    kRegisterChequeTotal = 20,
    kRegisterLastShift = 21,
    kRegisterSerialNumber = 22,
    kRegisterPrintSettings = 24,   // line width and further print settings
    kRegisterFiscalization = 27,   // INN and machine number
    kRegisterEklz = 28,            // serial number as the EKLZ keeps it
};

}}  // namespace Orn::Fptr
