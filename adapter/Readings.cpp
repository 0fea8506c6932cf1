// The register's values into the texts the answer fields and the API's readers show.
#include "adapter/Readings.h"

namespace Orn::Fptr::Norvex {

// The date and the time are written separately, so the fiscalization and EKLZ records, which carry
// only a date, leave the time as it was.
void Readings::recordDate(const Clock& c) {
    day.setInt(c.day);
    month.setInt(c.month);
    year.setInt(c.year);
}

void Readings::recordTime(const Clock& c) {
    hour.setInt(c.hour);
    minute.setInt(c.minute);
}

// Parts missing from info keep their old values; info.charLineLength is written after the print
// part, so it wins over print's value.
void Readings::record(const DeviceInfo& info) {
    mode.setInt(info.mode);
    if (info.status) {
        const Status& s = *info.status;
        recordDate(s.clock);
        recordTime(s.clock);
        shiftOpened.setBool(s.shiftOpen);
        serialNumber.setText(s.serialNumber);
        model.setInt(s.model);
        // The status answer's mode replaces the info.mode set above.
        mode.setInt(s.mode);
        shiftNumber.setInt(s.shiftNumber);
        checkState.setInt(s.chequeState);
        // The whole status is kept as the last status answer.
        status = s;
    }
    // The mode as the status answer tells it, not the receipt register's.
    if (info.cheque) recordReceipt(*info.cheque);
    if (info.print) record(*info.print);
    charLineLength.setInt(info.charLineLength);
    if (info.device) {
        versionMajor.setInt(info.device->versionMajor);
        versionMinor.setInt(info.device->versionMinor);
        versionBuild.setInt(info.device->build);
        deviceName.setText(info.device->name);
    }
}

void Readings::record(const ChequeState& cheque) {
    // Unlike the DeviceInfo path, this record also takes the receipt register's mode.
    mode.setInt(cheque.mode);
    recordReceipt(cheque);
}

void Readings::recordReceipt(const ChequeState& cheque) {
    checkState.setInt(cheque.chequeState);
    checkNumber.setInt64(cheque.chequeNumber);
    documentNumber.setInt64(cheque.documentNumber);
}

void Readings::record(const PrintSettings& print) {
    charLineLength.setInt(print.charLineLength);
    pixelLineLength.setInt(print.pixelLineLength);
}

void Readings::record(const ShiftState& shift) {
    shiftOpened.setBool(shift.open);
    recordDate(shift.openedAt);
    recordTime(shift.openedAt);
}

void Readings::record(const FiscalizationRecord& fiscalization) {
    inn.setText(fiscalization.inn);
    machineNumber.setText(fiscalization.machineNumber);
    shiftNumber.setInt64(fiscalization.shiftNumber);
    recordDate(fiscalization.date);
}

void Readings::record(const EklzRecord& eklz) {
    // This replaces the factory serial, so serialNumber shows the EKLZ's serial until the factory
    // number is recorded again.
    serialNumber.setText(eklz.serialNumber);
    recordDate(eklz.date);
    shiftNumber.setInt64(eklz.shiftNumber);
}

} // namespace Orn::Fptr::Norvex
