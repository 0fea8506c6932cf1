#pragma once
// What the register last told, as the answer fields and the API's text readers show it: the
// driver's values written here, in one place, as the texts hosts read. A part the register did
// not tell keeps what it had.
#include <cstdint>
#include <optional>
#include <string>

#include "core/Value.h"
#include "fptr/DriverValues.h"

namespace Orn::Fptr::Norvex {

struct Readings {
    Value summ;               // the last amount read: a register's, the receipt's total
    Value checkNumber;        // the numbers the next receipt and document get
    Value documentNumber;
    Value checkState;         // type of the receipt open in the register, 0 when none
    Value serialNumber;       // hexadecimal digits: the factory number, or the EKLZ's after its read
    Value shiftOpened;
    Value shiftNumber;        // the last closed shift
    Value day, month, year, hour, minute;
    Value inn, machineNumber;
    Value model, mode;
    Value deviceName, versionMajor, versionMinor, versionBuild;
    Value registerValue;      // the last count read
    Value charLineLength, pixelLineLength;
    std::optional<Status> status;   // the last status answer

    void record(const DeviceInfo& info);
    void record(const ChequeState& cheque);
    void record(const ChequeTotals& totals) { recordAmount(totals.total); }
    void record(const PrintSettings& print);
    void record(const ShiftState& shift);
    void record(const FiscalizationRecord& fiscalization);
    void record(const EklzRecord& eklz);
    void recordAmount(const Amount& amount) { summ.setDouble(amount.value()); }
    void recordCount(int64_t count) { registerValue.setInt64(count); }
    void recordLastShift(int64_t shift) { shiftNumber.setInt64(shift); }
    void recordSerialNumber(const std::wstring& digits) { serialNumber.setText(digits); }

private:
    // The receipt register's state and numbers, without its mode.
    void recordReceipt(const ChequeState& cheque);
    void recordDate(const Clock& c);
    void recordTime(const Clock& c);
};

} // namespace Orn::Fptr::Norvex
