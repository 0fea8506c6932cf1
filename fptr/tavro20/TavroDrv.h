#pragma once
// The driver for registers speaking protocol 2.0. It is also the link protocol object, so one
// object owns the port, the link state and the register logic. Its operations are split over
// several sources by family: core, registration, printing, reports, values, tables.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fptr/AbstractFptrDriver.h"
#include "fptr/tavro20/Commands.h"
#include "fptr/tavro20/ModelTables.h"
#include "fptr/tavro20/Settling.h"
#include "transport/ALLProtocol.h"

namespace Orn::Fptr::Tavro20 {

class TavroDrv : public AbstractFptrDriver, public ALLProtocol {
public:
    TavroDrv(int modelCode, unsigned capabilities, const ModelDescriptor* descriptor);
    ~TavroDrv() override;

    bool hasCapability(unsigned mask) const override;
    bool isModel(int code) const override;
    void setSettings(const Settings& settings) override;
    void setEnabled(bool on) override;
    bool isEnabled() const override;
    void beginCall() override { fiscalTaken_ = false; }
    bool fiscalCommandTaken() const override { return fiscalTaken_; }

    std::optional<ModeState> state() override;
    DeviceInfo info() override;

    Amount amountRegister(int reg, int first, int second) override;
    int64_t countRegister(int reg) override;
    Clock clockRegister() override;
    ShiftState shiftState() override;
    ChequeState chequeState() override;
    ChequeTotals chequeTotals() override;
    int64_t lastShift() override;
    std::wstring serialNumber() override;
    ModelVersion modelVersion() override;
    PrintSettings printSettings() override;
    FiscalizationRecord fiscalizationRecord() override;
    EklzRecord eklzRecord() override;

    void resetMode() override;
    void setMode(int mode, int64_t password) override;
    void setDate(int day, int month, int year) override;
    void setTime(int hour, int minute, int second) override;
    void setSerialNumber(const std::wstring& digits) override;
    void fiscalization(int64_t machineNumber, int64_t inn, int64_t password) override;
    void resetSettings() override;
    void resetSummary() override;
    void initTables() override;

    void openCheque(int type, bool checkOnly) override;
    void registration(const Line& line, const TextLayout& layout) override;
    bool discount(int kind, int sign, int64_t value, bool checkOnly) override;
    void resetLastDiscount() override;
    PaymentResult payment(int type, int64_t sum, bool checkOnly) override;
    void closeCheque(int type, bool checkOnly) override;
    void cancelCheque() override;
    void moveCash(int direction, int64_t sum, bool checkOnly) override;
    int64_t summ() override;
    void summTax(int64_t sum, int area, int taxNumber, bool checkOnly) override;
    void openSession(const std::wstring& text, bool checkOnly) override;
    void beginDocument() override;
    void printLastCopy() override;

    void printText(const std::wstring& text) override;
    void printWrapped(const std::wstring& text, int parameterCode, const TextLayout& layout) override;
    void printFormattedText(const std::wstring& text, const TextFormat& format) override;
    void addTextField(const std::wstring& text, const TextAttributes& attributes, bool checkOnly) override;
    bool textFieldFits(const std::wstring& text, const TextAttributes& attributes, bool checkOnly) override;
    void printHeader() override;
    void printFooter() override;
    void writeRawData(const uint8_t* bytes, int length) override;
    void cut(bool partial) override;
    void beep() override;
    void openDrawer() override;
    void printPicture(Graphic::Picture& picture, int offset, int pixelLineLength) override;
    int uploadPicture(Graphic::Picture& picture, int pixelLineLength) override;
    void downloadPicture(Graphic::Picture& picture, int number) override;
    void printPictureFromMemory(int number, int offset) override;
    PictureArray pictureArrayStatus() override;
    PictureInfo pictureStatus(int number) override;
    void deleteLastPicture() override;
    void clearPictureArray() override;

    void report(int type, int64_t documentNumber, bool option) override;
    void checkReportType(int type) override;
    std::unique_ptr<Reports::AbstractReport> beginReport(int type, int romBlock) override;
    FiscalRange fiscalRange() override;
    EklzState eklzStatus() override;
    void eklzActivate() override;
    void eklzCloseArchive() override;

    bool setValue(int number, double value) override;
    std::optional<double> value(int number) override;
    bool isValueSupported(int number) override;
    std::wstring valueMapping(int number) override;
    void setCaption(int number, const std::wstring& text) override;
    std::wstring caption(int number) override;
    bool isCaptionSupported(int number) override;
    void setTableField(int table, int row, int field, int fieldType, const std::wstring& value) override;
    std::wstring tableField(int table, int row, int field, int fieldType) override;
    std::wstring runCommand(const std::wstring& command) override;

    // Answer time-outs in milliseconds; kDefaultTimeout selects the link's own (10 s).
    static constexpr int kDefaultTimeout = -1;
    static constexpr int kChequeTimeout = 20000;     // openCheque, closeCheque
    static constexpr int kRegisterTimeout = 45000;   // getReg
    static constexpr int kBeepTimeout = 0;           // beep
    static constexpr int kReportTimeout = 40000;     // the long report command

    // Helpers shared by the driver's sources.
    // One exchange of a command, as its row in the command table says (Commands.def): with
    // check set a refusal of the register is raised as its error; the counters the answer shows
    // are kept for settling lost answers. When the answer is lost after the register took the
    // block, a pure read is sent once more, and a command the counters tell about is settled:
    // performed, the answer it would have given is returned; otherwise the failure stands.
    ByteBuffer command(const ByteBuffer& cmd, int timeout = kDefaultTimeout, bool check = true);
    // A report's command and its wait for the printing to end. When the command's answer is
    // lost, the wait runs as usual and the counters then tell whether the report was taken.
    void fiscalReport(const ByteBuffer& cmd, int timeout, const std::function<void()>& wait);
    // The counters as the driver last saw them.
    const Counters& counters() const { return counters_; }
    // Whether the command's framed block stays within the link's limit (password and escapes
    // counted), so that it can be sent at all.
    bool fitsOneBlock(const ByteBuffer& cmd) const;
    // Register read 0x91: the answer is 0x55, error code, data.
    ByteBuffer getReg(int reg, int first, int second);
    // Sends the one command byte and ignores the answer.
    void singleByteCommand(uint8_t code, int timeout = kDefaultTimeout);
    // Table field access (0x46 read: answer 0x55, error code, field bytes; 0x50 write). Table
    // and field must fit one byte and row two bytes, else -6 with the Table/Row/Field code.
    ByteBuffer readField(int table, int row, int fieldNumber);
    void writeField(int table, int row, int fieldNumber, const ByteBuffer& bytes);
    static ByteBuffer fieldAddress(uint8_t code, int table, int row, int fieldNumber);

    // Text to the register's bytes in a field of `capacity` bytes: a text of n < capacity
    // characters gives n bytes, a longer one capacity-1 characters and a zero byte. Capacity 0
    // gives nothing; a negative capacity means no limit.
    static ByteBuffer encodeText(const std::wstring& text, int capacity);
    static std::wstring decodeText(const uint8_t* bytes, size_t n);
    static uint8_t encodeChar(wchar_t c);
    static wchar_t decodeChar(uint8_t b);
    // A two-digit year read from the register as four digits.
    static int yearFromTwoDigits(int yy);
    // Text cut into printed lines of layout.width characters (at least 1) by its wrapping and
    // alignment: what printWrapped prints, one printText a line.
    static std::vector<std::wstring> wrapLines(const std::wstring& text, const TextLayout& layout);

    int modelCode() const { return modelCode_; }
    int lineWidth() const { return lineWidth_; }
    const ModelDescriptor* descriptor() const { return descriptor_; }

private:
    // The exchange itself, the read sent again when its row says so and the answer was lost.
    ByteBuffer exchange(const CommandRow& row, const ByteBuffer& cmd, int timeout, bool check, AfterLoss afterLoss);
    // The raw pass-through: sent once, unchecked, whatever its code; nothing is sent again.
    ByteBuffer rawCommand(const ByteBuffer& cmd);
    // Asks the register for the counters the row reads and judges them against `before`.
    Verdict settle(const CommandRow& row, const Counters& before, const ByteBuffer& cmd, ByteBuffer& answer);

    const ModelDescriptor* descriptor_;
    int modelCode_;
    unsigned capabilities_;
    int lineWidth_ = 0;
    Counters counters_;
    // Since beginCall: a command that changes a counter was taken, or may have been.
    bool fiscalTaken_ = false;
    // Opened only to read (the ReadOnly setting): any command but a pure read is refused.
    bool readOnly_ = false;
};

} // namespace Orn::Fptr::Tavro20
