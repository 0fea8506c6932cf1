#pragma once
// What the driver's operations take and give: the register's answers as values, and the
// settings of printed text that the caller chooses. The driver decodes every answer into these;
// no layer above it reads a register's bytes.
#include <cstdint>
#include <optional>
#include <string>

namespace Orn::Fptr {

// Bit 0 of the flags byte most commands carry after their code: only check the command.
constexpr int kCheckOnly = 0x01;
// The flags byte of a command that is performed, or only checked.
constexpr int flagsByte(bool checkOnly) { return checkOnly ? kCheckOnly : 0; }

// A date and a time of day, the year with four digits.
struct Clock {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// An amount as the register keeps it: whole minor units and how many decimals they have.
struct Amount {
    int64_t units = 0;
    int decimals = 0;
    // The amount in currency units, divided as the register's digits read.
    double value() const;
};

// The state answer (0x45): the mode byte (the mode in the low four bits, the sub-mode in the
// high four) and the printer's flags byte.
struct ModeState {
    int mode = 0;
    int flags = 0;
    int subMode() const { return mode >> 4; }
    bool paperOut() const { return (flags & 1) != 0; }
    bool printerUnreachable() const { return (flags & 2) != 0; }
    bool printerFault() const { return (flags & 4) != 0; }
};

// The status answer (0x3F): the register's clock, its flags, factory number, model, mode, last
// shift and the type of the receipt open in it.
struct Status {
    Clock clock;
    int flags = 0;               // the flags byte as it came, for the log and the status bytes
    bool fiscal = false;         // bit 0: the register is fiscalized
    bool shiftOpen = false;      // bit 1
    bool paperLoaded = false;    // bit 3
    bool bit5 = false;           // bit 5, which status byte 3 shows in its bit 7
    std::wstring serialNumber;   // the factory number, eight hexadecimal digits
    int model = 0;
    int mode = 0;
    int shiftNumber = 0;         // the last closed shift
    int chequeState = 0;         // type of the receipt open in the register, 0 when none
};

// Register 19: the mode byte, the open receipt's type, the numbers the next receipt and
// document get.
struct ChequeState {
    int mode = 0;       // low four bits of the mode byte
    int subMode = 0;
    int chequeState = 0;
    int64_t chequeNumber = 0;
    int64_t documentNumber = 0;
};

// Register 20: the open receipt's total, what remains to pay and the change.
struct ChequeTotals {
    Amount total, remainder, change;
};

// Register 24: characters and dots a printed line, and the further print settings.
struct PrintSettings {
    int charLineLength = 0;
    int pixelLineLength = 0;
    int setting1 = 0, setting2 = 0, setting3 = 0, setting4 = 0;
};

// The device-type answer (0xA5): the register's version and its own name.
struct DeviceType {
    int versionMajor = 0, versionMinor = 0, versionPatch = 0, build = 0;
    std::wstring name;
};

// What info reads: each part absent when the register's answer to it did not carry it.
struct DeviceInfo {
    int mode = 0xFF;                      // the state's mode byte; 0xFF when the state was not read
    std::optional<Status> status;
    std::optional<ChequeState> cheque;
    std::optional<PrintSettings> print;
    int charLineLength = 0;               // print's, or the narrow default when it is absent
    std::optional<DeviceType> device;
};

// Register 18: whether the shift is open, and when it was opened.
struct ShiftState {
    bool open = false;
    Clock openedAt;
};

// Register 23: the model and its version.
struct ModelVersion {
    int model = 0, versionMajor = 0, versionMinor = 0;
};

// Register 27: the taxpayer and machine numbers (hexadecimal digits), the shift and the date of
// the fiscalization (no time of day).
struct FiscalizationRecord {
    std::wstring inn, machineNumber;
    int64_t shiftNumber = 0;
    Clock date;
};

// Register 28: the EKLZ's number (hexadecimal digits), its date (no time of day) and shift.
struct EklzRecord {
    std::wstring serialNumber;
    Clock date;
    int64_t shiftNumber = 0;
};

// The answer to a payment: what remains to pay and the change, in minor units.
struct PaymentResult {
    int64_t remainder = 0;
    int64_t change = 0;
};

// The fiscal memory's range (0x63): first and last date and shift.
struct FiscalRange {
    Clock first, last;   // dates only
    int shiftNumber = 0, lastShift = 0;
};

// The EKLZ's state (0xAE).
struct EklzState {
    int total = 0;            // minor units, saturated to 32 bits
    Clock clock;              // seconds always 0
    int64_t counter = 0;
    std::wstring serialNumber;
    int state = 0;
    int shiftNumber = 0;
};

// The picture memory (0x8C) and one picture in it (0x90).
struct PictureArray {
    int count = 0, freeBytes = 0;
    bool uploadOpen = false;
};
struct PictureInfo {
    int width = 0, height = 0;
    bool uploadOpen = false;
};

// How text is laid out on the paper: characters a line (0: ask the register), the wrapping (0
// none, 1 by words, 2 by lines) and the alignment (0 left, 1 centre, 2 right).
struct TextLayout {
    int width = 0;
    int wrap = 0;
    int alignment = 0;
};

// The three boolean attributes of formatted text and text fields, named by their value in the
// attribute byte.
struct TextAttributes {
    bool bit1 = false, bit2 = false, bit4 = false;
};

// One tape's settings of formatted text: font 0 to 4, height selector (1 double, 2 quadruple),
// and two further settings of four bits each.
struct TapeFormat {
    int font = 0, height = 0, setting1 = 0, setting2 = 0;
};

// A formatted text's print station (0 to 2), both tapes' formats and its attributes.
struct TextFormat {
    int purpose = 0;
    TapeFormat receipt, journal;
    TextAttributes attributes;
};

// One receipt line: the receipt type it is registered in, price in minor units, quantity in
// units, the department, the flags the line is registered with (bits 0 and 1 of the command's
// flags byte; its check pass always sets bit 0) and the name printed between the two passes.
struct Line {
    int chequeType = 0;
    int64_t price = 0;
    double quantity = 0;
    int department = 0;
    int flags = 0;
    std::wstring name;
};

} // namespace Orn::Fptr
