// Every place where the driver reads fields out of the register's answers, fed with answers
// that may be anything. Input: a selector byte (which operation), an argument byte (register,
// table field type, value or caption number, report type...), a model byte, then the answers
// in the order the driver asks for them, each as one length byte and that many bytes. A length
// byte 0xFF stands for an answer lost after the register took the command, which the driver
// then settles from the answers that follow. When the input runs out the register stops
// answering. Pictures read back are checked to be drawn inside their own size.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/Error.h"
#include "fptr/Reports.h"
#include "fptr/tavro20/ModelTables.h"
#include "fptr/tavro20/Tavro20Report.h"
#include "fptr/tavro20/TavroDrv.h"
#include "graphic/Picture.h"
#include "transport/ScriptedDevice.h"

using Orn::ByteBuffer;
using namespace Orn::Fptr;
namespace T20 = Orn::Fptr::Tavro20;

namespace {

void require(bool ok)
{
    if (!ok)
        std::abort();
}

// The driver with its exchange replaced by the fuzz input. Error answers are raised as the
// link raises them, so the driver's error paths are reached too.
class FuzzLink : public T20::TavroDrv {
public:
    FuzzLink(int model, const uint8_t* data, size_t size)
        : TavroDrv(model, 477, T20::modelDescriptor(model)), data_(data), size_(size)
    {
        setDevice(std::make_unique<ScriptedDevice>());   // open, never used
    }

    ByteBuffer transact(const ByteBuffer& command, bool checkError, int) override
    {
        if (!command.empty() && command[0] == 0x47)
            return ByteBuffer();
        using Orn::Fptr::ExchangeEnd;
        using Orn::Fptr::ExchangeError;
        if (pos_ >= size_) Orn::raise(ExchangeError(Orn::kErrorNoAnswer, ExchangeEnd::NotTaken));   // silence
        const size_t n = data_[pos_++];
        if (n == kLost) Orn::raise(ExchangeError(Orn::kErrorNoAnswer, ExchangeEnd::AnswerLost));
        const size_t take = n < size_ - pos_ ? n : size_ - pos_;
        ByteBuffer answer(data_ + pos_, take);
        pos_ += take;
        if (checkError && command[0] != 0x45 && answer.size() >= 2 && answer[0] == 0x55 && answer[1] != 0)
            Orn::raiseError(Orn::errorFromRegisterCode(answer[1]));
        return answer;
    }

private:
    static constexpr size_t kLost = 0xFF;
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A picture that only checks where it is drawn.
class CheckedPicture : public Orn::Graphic::Picture {
public:
    void create(int width, int height, int) override
    {
        require(width >= 0 && height >= 0);
        w_ = width;
        h_ = height;
    }
    void scale(double, double) override {}
    void rotate(int) override {}
    int32_t width() const override { return w_; }
    int32_t height() const override { return h_; }
    void setPixel(int x, int y, bool) override { require(x >= 0 && x < w_ && y >= 0 && y < h_); }
    int32_t pixelColor(int, int) const override { return 0xFFFFFF; }

private:
    int w_ = 0, h_ = 0;
};

void readReport(FuzzLink& drv, int type)
{
    const std::unique_ptr<Orn::Fptr::Reports::AbstractReport> report = drv.beginReport(type, type == 20 ? 1 : -1);
    while (const Orn::Fptr::Reports::AbstractReportItem* item = report->next())
        item->line();
}

// A register read through the reader of its layout; a register without one is refused unread.
void readRegister(FuzzLink& drv, int reg, int first, int second)
{
    switch (reg) {
    case 17: drv.clockRegister(); break;
    case 18: drv.shiftState(); break;
    case 19: drv.chequeState(); break;
    case 20: drv.chequeTotals(); break;
    case 21: drv.lastShift(); break;
    case 22: drv.serialNumber(); break;
    case 23: drv.modelVersion(); break;
    case 24: drv.printSettings(); break;
    case 27: drv.fiscalizationRecord(); break;
    case 28: drv.eklzRecord(); break;
    case 6: case 7: case 8: case 9: case 15: case 16: case 25: case 26: drv.countRegister(reg); break;
    default: drv.amountRegister(reg, first, second); break;
    }
}

// The operations that change the register's fiscal state, settled when an answer is lost.
void runFiscal(FuzzLink& drv, uint8_t selector, uint8_t arg)
{
    const TextLayout layout{48, 2, 0};
    switch (selector % 8) {
    case 0: drv.openCheque(arg % 7, false); break;
    case 1: drv.registration(Line{arg % 7, 100 * arg, 1.0 + arg % 3, 0, 0, L"x"}, layout); break;
    case 2: drv.discount(arg % 2, 1, arg, false); break;
    case 3: drv.payment(arg % 4, arg, false); break;
    case 4: drv.closeCheque(arg % 4, false); break;
    case 5: drv.cancelCheque(); break;
    case 6: drv.moveCash(arg % 2, arg, false); break;
    default: drv.openSession(L"x", false); break;
    }
}

void run(FuzzLink& drv, uint8_t selector, uint8_t arg)
{
    if (selector >= 0xE0) {
        // What the driver knows before the operation comes from reads as well.
        for (int reg : {19, 20}) {
            try {
                readRegister(drv, reg, 0, 0);
            } catch (const Orn::Exception&) {
            }
        }
        runFiscal(drv, selector, arg);
        return;
    }
    constexpr int kPixelLine = 576;
    switch (selector % 20) {
    case 0: drv.state(); break;
    case 1: drv.info(); break;
    case 2: drv.tableField(arg >> 4, arg & 15, 1, arg % 4); break;
    case 3: drv.setTableField(1, 1, 1, arg % 4, L"12345678901234567890"); break;
    case 4: readRegister(drv, arg, 1, 1); break;
    case 5: drv.value(arg); break;
    case 6: drv.setValue(arg, arg & 1); break;
    case 7: drv.caption(arg); break;
    case 8: drv.summ(); break;
    case 9: drv.payment(arg % 5, 100, false); break;
    case 10: drv.fiscalRange(); break;
    case 11: drv.eklzStatus(); break;
    case 12: readReport(drv, (arg % 3 == 0) ? 19 : (arg % 3 == 1) ? 20 : 41); break;
    case 13: {
        static const int kTypes[] = {0, 1, 2, 7, 34, 35, 36};
        drv.report(kTypes[arg % 7], 0, false);
        break;
    }
    case 14: drv.pictureArrayStatus(); break;
    case 15: drv.pictureStatus(arg); break;
    case 16: drv.deleteLastPicture(); break;
    case 17: {
        CheckedPicture picture;
        drv.downloadPicture(picture, arg);
        break;
    }
    case 18: {
        CheckedPicture picture;
        picture.create(8 * (1 + arg % 4), 1 + arg % 3, 0);
        drv.uploadPicture(picture, kPixelLine);
        break;
    }
    default: drv.runCommand(L"\x45"); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        T20::setReportSleepForTests([](uint32_t) {});   // running reports are polled without waiting
        return true;
    }();
    (void)quiet;
    if (size < 3)
        return 0;
    static const int kModels[] = {T20::kModel10, T20::kModel20, T20::kModel30};
    FuzzLink drv(kModels[data[2] % 3], data + 3, size - 3);
    try {
        run(drv, data[0], data[1]);
    } catch (const Orn::Exception&) {
    }
    return 0;
}
