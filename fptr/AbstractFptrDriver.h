#pragma once
// The fiscal-printer driver interface: what the adapter asks of a register. Every operation
// takes what it needs as arguments and returns what it read as a value; a failure is raised as
// an Orn::Exception: the link's (ExchangeError: -1 no link, -20 no answer, ...), the register's
// refusal (its error code, -38xx) or a refused argument (-6 with the argument's parameter code).
// An operation "sends" the commands named; each goes through the driver's command table, which
// settles a fiscal command whose answer was lost.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/Value.h"
#include "fptr/DriverValues.h"
#include "fptr/Registers.h"

namespace Orn::Graphic { class Picture; }
namespace Orn::Fptr::Reports { class AbstractReport; }

namespace Orn::Fptr {

// Prices, amounts and quantities travel to the register as packed BCD of this many bytes;
// quantities in thousandths.
constexpr int kAmountBcdBytes = 5;
constexpr int kQuantityDecimals = 3;
// Amounts the register keeps have two decimals.
constexpr int kAmountDecimals = 2;

// Receipt types as the driver's operations number them (openCheque, registration, and the
// receipt state info reports).
enum ChequeType : int {
    kChequeNone = 0,
    kChequeSale = 1,
    kChequeReturn = 2,
    kChequeAnnul = 3,
    kChequePurchase = 4,
    kChequePurchaseReturn = 5,
    kChequePurchaseAnnul = 6,
};

class AbstractFptrDriver {
public:
    virtual ~AbstractFptrDriver() = default;

    // --- the connection ------------------------------------------------------------------------
    // Whether the model's capability mask has any bit of mask; whether the driver is the model's.
    virtual bool hasCapability(unsigned mask) const = 0;
    virtual bool isModel(int code) const = 0;
    // Configures the port and the link from the connection settings (Port, BaudRate,
    // AccessPassword, ...). Sends nothing. Throws -23 when the driver has no port.
    virtual void setSettings(const Settings& settings) = 0;
    // Opens the port (when it is not open yet) or closes it. Throws the port's error (-3 not
    // found, -14 busy) when it does not open.
    virtual void setEnabled(bool on) = 0;
    virtual bool isEnabled() const = 0;
    // The start of a call of the API: nothing of it has reached the register yet.
    virtual void beginCall() = 0;
    // Whether, since beginCall, the register took a command that changes its fiscal state (a
    // counter: a receipt, a cash move, a report...) or may have taken it (its block went out
    // and the exchange failed after). A line failure after that is a lost answer: the register
    // did something, whatever became of the rest of the call.
    virtual bool fiscalCommandTaken() const = 0;

    // --- state and device information ----------------------------------------------------------
    // Sends 0x45. The mode and flags bytes; an answer that is not the state's reads as mode 0 with
    // flags 3. Never throws: a failed exchange gives nothing.
    virtual std::optional<ModeState> state() = 0;
    // Sends 0x45, 0x3F, the reads of registers 19 and 24, and 0xA5. Throws -11 when the port is
    // not open, -1 when the status request fails; the other reads' failures as they come.
    virtual DeviceInfo info() = 0;

    // --- registers (0x91, each answered as its layout reads) -------------------------------------
    // Registers 1 to 5 (by operation and payment type), 10 to 14 and 30: an amount.
    virtual Amount amountRegister(int reg, int first, int second) = 0;
    // Registers 6 to 9, 15, 16, 25 and 26: a count.
    virtual int64_t countRegister(int reg) = 0;
    virtual Clock clockRegister() = 0;                       // 17
    virtual ShiftState shiftState() = 0;                     // 18
    virtual ChequeState chequeState() = 0;                   // 19
    virtual ChequeTotals chequeTotals() = 0;                 // 20
    virtual int64_t lastShift() = 0;                         // 21: the last closed shift
    virtual std::wstring serialNumber() = 0;                 // 22: hexadecimal digits
    virtual ModelVersion modelVersion() = 0;                 // 23
    virtual PrintSettings printSettings() = 0;               // 24
    virtual FiscalizationRecord fiscalizationRecord() = 0;   // 27
    virtual EklzRecord eklzRecord() = 0;                     // 28

    // --- modes, clock and service settings ---------------------------------------------------------
    // Sends 0x48 (leave the mode; its answer is not checked).
    virtual void resetMode() = 0;
    // Leaves the mode, then (mode not 0) sends 0x56 with the mode and the operator password (four
    // BCD bytes; a negative password as 0).
    virtual void setMode(int mode, int64_t password) = 0;
    // Send 0x64 (day, month, year) and 0x4B (hour, minute, second), one BCD byte each. A negative
    // part is refused (-6, Day ... Second) before anything is sent.
    virtual void setDate(int day, int month, int year) = 0;
    virtual void setTime(int hour, int minute, int second) = 0;
    // Sends 0x61 with up to eight decimal digits packed from the end; others refused (-6, -32).
    virtual void setSerialNumber(const std::wstring& digits) = 0;
    // Sends 0x62: machine number, taxpayer number and password; a negative one refused (-6).
    virtual void fiscalization(int64_t machineNumber, int64_t inn, int64_t password) = 0;
    // Send 0x6B, 0x77, 0x71: one byte each, answers not checked.
    virtual void resetSettings() = 0;
    virtual void resetSummary() = 0;
    virtual void initTables() = 0;

    // --- receipts and cash ---------------------------------------------------------------------
    // checkOnly sends the command with bit 0 of its flags byte (kCheckOnly) set: the register
    // only checks it, changes nothing, and its lost answer is a plain failure.
    // Sends 0x92 with the receipt type (20 s for the answer).
    virtual void openCheque(int type, bool checkOnly) = 0;
    // Registers the line: its command (0x52 sale and purchase, 0x57 return, 0x41 annul, 0x4E no
    // receipt) as a check first, the name printed wrapped by layout (as printWrapped), then the
    // command with the line's flags. A receipt type without a command is refused (-6, -80) and a
    // quantity the register cannot take (-6, Quantity), before anything is sent.
    virtual void registration(const Line& line, const TextLayout& layout) = 0;
    // Sends 0x43: an amount (kind 0, five BCD bytes) or a percentage (kind 1, three), with its
    // sign byte. False, sending nothing, for any other kind.
    virtual bool discount(int kind, int sign, int64_t value, bool checkOnly) = 0;
    // Sends 0x78.
    virtual void resetLastDiscount() = 0;
    // Sends 0x99 with the payment type (from 0) and the sum: what remains to pay and the change.
    virtual PaymentResult payment(int type, int64_t sum, bool checkOnly) = 0;
    // Sends 0x4A with the payment type (from 0) and no sum (20 s for the answer).
    virtual void closeCheque(int type, bool checkOnly) = 0;
    // Sends 0x59.
    virtual void cancelCheque() = 0;
    // Reads the shift's cash in (direction 0) or out (register 4 or 5), then sends 0x49 or 0x4F.
    virtual void moveCash(int direction, int64_t sum, bool checkOnly) = 0;
    // Sends 0x4D: the drawer's cash in minor units. Throws -15 for an answer not of eight bytes.
    virtual int64_t summ() = 0;
    // Sends 0xB8 with the area, the tax number and the sum.
    virtual void summTax(int64_t sum, int area, int taxNumber, bool checkOnly) = 0;
    // Sends 0x9A with the text, cut to its field and to what one block carries.
    virtual void openSession(const std::wstring& text, bool checkOnly) = 0;
    // Send 0xB0 (a document begins) and 0x95 (the last document again).
    virtual void beginDocument() = 0;
    virtual void printLastCopy() = 0;

    // --- printing and devices ------------------------------------------------------------------
    // Sends 0x4C with the text (cut at 126 characters).
    virtual void printText(const std::wstring& text) = 0;
    // Prints text cut into lines by the layout, one printText a line; a layout of width 0 asks
    // info for the register's. A text longer than the width without wrapping is refused (-6,
    // parameterCode) before anything is printed.
    virtual void printWrapped(const std::wstring& text, int parameterCode, const TextLayout& layout) = 0;
    // Sends 0x87 with the station, the tapes' fonts, heights and settings, and the attributes.
    // A station outside 0 to 2 or a font outside 0 to 4 is refused (-6) before it is sent.
    virtual void printFormattedText(const std::wstring& text, const TextFormat& format) = 0;
    // Sends 0x87 as a text field with the attributes, uncut.
    virtual void addTextField(const std::wstring& text, const TextAttributes& attributes, bool checkOnly) = 0;
    // Sends nothing: whether addTextField can carry the text in one block.
    virtual bool textFieldFits(const std::wstring& text, const TextAttributes& attributes, bool checkOnly) = 0;
    // Send 0x6C and 0x73 (the header and the footer lines).
    virtual void printHeader() = 0;
    virtual void printFooter() = 0;
    // Sends 0x8F with the bytes, 38 a command.
    virtual void writeRawData(const uint8_t* bytes, int length) = 0;
    // Sends 0x75: a partial cut or a full one.
    virtual void cut(bool partial) = 0;
    // Sends 0x47, whose answer is not waited for.
    virtual void beep() = 0;
    // Sends 0x80.
    virtual void openDrawer() = 0;
    // Prints the picture at offset dots, each row cut to the line's pixelLineLength dots (0x8E).
    virtual void printPicture(Graphic::Picture& picture, int offset, int pixelLineLength) = 0;
    // Loads the picture into the register's memory (0x8C, 0x8B by row, 0x9E): its number there.
    // Throws -22 when the memory has no room for it.
    virtual int uploadPicture(Graphic::Picture& picture, int pixelLineLength) = 0;
    // Reads picture `number` back (0x9F, then 0x86 a row).
    virtual void downloadPicture(Graphic::Picture& picture, int number) = 0;
    // Sends 0x8D: a stored picture printed at offset dots.
    virtual void printPictureFromMemory(int number, int offset) = 0;
    virtual PictureArray pictureArrayStatus() = 0;          // 0x8C
    virtual PictureInfo pictureStatus(int number) = 0;      // 0x90
    // Deletes the last stored picture (0x8C, then 0x8A); -3898 when there is none.
    virtual void deleteLastPicture() = 0;
    virtual void clearPictureArray() = 0;                   // 0x8A 0

    // --- reports, fiscal memory and EKLZ --------------------------------------------------------
    // Prints report `type` (0 X without tape, 1 Z, 2 X, 7, 34 one EKLZ document by documentNumber,
    // 35 and 36 EKLZ reports with their option) and follows it until the register is done.
    // Throws -3807, -3873, -3909 for paper and printer faults seen meanwhile, -3883 for a report
    // that did not end as it should, -6 (-20) for another type.
    virtual void report(int type, int64_t documentNumber, bool option) = 0;
    // Throws -6 (-20) unless type is a readable report (19, 20, 41). Sends nothing.
    virtual void checkReportType(int type) = 0;
    // Reads readable report `type` whole: the fiscal memory (19, 20; romBlock -1 for all of it, or
    // one block) or the control tape's lines (41). A failure discards what was read.
    virtual std::unique_ptr<Reports::AbstractReport> beginReport(int type, int romBlock) = 0;
    virtual FiscalRange fiscalRange() = 0;                  // 0x63
    virtual EklzState eklzStatus() = 0;                     // 0xAE
    virtual void eklzActivate() = 0;                        // 0xA6
    virtual void eklzCloseArchive() = 0;                    // 0xA7

    // --- values, captions, tables and raw commands ------------------------------------------------
    // Writes value `number` into its table field (0x50; bit values read first with 0x46). False,
    // sending nothing, when the model has no such value; a value out of its range is refused (-6).
    virtual bool setValue(int number, double value) = 0;
    // Reads value `number` (0x46); nothing when the model has no such value or no reading of it.
    virtual std::optional<double> value(int number) = 0;
    virtual bool isValueSupported(int number) = 0;
    // The value's list of meanings as text; -6 (-2) for a value without one.
    virtual std::wstring valueMapping(int number) = 0;
    // Writes caption `number` (0x50): texts padded or cut to the field, passwords and dates as
    // their digits. -6 (-21) for a caption the model does not have.
    virtual void setCaption(int number, const std::wstring& text) = 0;
    virtual std::wstring caption(int number) = 0;
    virtual bool isCaptionSupported(int number) = 0;
    // A table field (0x46 read, 0x50 write) as a number (type 0), text (1) or bytes (2).
    virtual void setTableField(int table, int row, int field, int fieldType, const std::wstring& value) = 0;
    virtual std::wstring tableField(int table, int row, int field, int fieldType) = 0;
    // Sends the command's bytes (one a character) once, unchecked: the answer's bytes.
    virtual std::wstring runCommand(const std::wstring& command) = 0;
};

// The model registry: three entries (52, 47, 53), looked up in that order.
using DriverFactory = AbstractFptrDriver* (*)(int modelCode, unsigned capabilities);
struct ModelEntry {
    int32_t modelCode;
    uint32_t capabilities;
    const wchar_t* displayName;
    DriverFactory factory;
};
// The registry's entries in look-up order.
const ModelEntry* registryEntries(size_t& count);
// Returns a new driver for the model, or null when the registry has no such model.
AbstractFptrDriver* createDriver(int modelCode);
// Tests may replace the registry's factory (returns the previous one; null restores the default).
using RegistryHook = AbstractFptrDriver* (*)(int modelCode);
RegistryHook setRegistryHookForTests(RegistryHook hook);

} // namespace Orn::Fptr
