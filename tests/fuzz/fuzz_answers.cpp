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
using Orn::ParameterSet;
using namespace Orn::Fptr;  // parameter slot names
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

void readReport(FuzzLink& drv, int type, ParameterSet& params)
{
    params[kParamRomBlock].setInt(type == 20 ? 1 : -1);
    std::unique_ptr<Orn::Fptr::Reports::AbstractReport> report(drv.beginReport(type, params, false));
    while (Orn::Fptr::Reports::AbstractReportItem* item = report->next())
        item->fill(params);
}

// The operations that change the register's fiscal state, settled when an answer is lost.
void runFiscal(FuzzLink& drv, uint8_t selector, uint8_t arg, ParameterSet& params)
{
    int64_t a = 0, b = 0;
    params[kParamName].setText(L"x");
    switch (selector % 8) {
    case 0: drv.openCheque(0, arg % 7, params); break;
    case 1: drv.registration(arg % 7, 100 * arg, 1.0 + arg % 3, params); break;
    case 2: drv.discount(0, arg % 2, 1, arg, params); break;
    case 3: drv.payment(0, arg % 4, arg, a, b, params); break;
    case 4: drv.closeCheque(0, arg % 4, params); break;
    case 5: drv.cancelCheque(params); break;
    case 6: drv.moveCash(arg % 2, 0, arg, params); break;
    default: drv.openSession(0, L"x", params); break;
    }
}

void run(FuzzLink& drv, uint8_t selector, uint8_t arg, ParameterSet& params)
{
    if (selector >= 0xE0) {
        // What the driver knows before the operation comes from reads as well.
        for (int reg : {19, 20}) {
            try {
                drv.getRegister(params, reg, 0, 0);
            } catch (const Orn::Exception&) {
            }
        }
        runFiscal(drv, selector, arg, params);
        return;
    }
    std::wstring text;
    double number = 0;
    int64_t a = 0, b = 0;
    int x = 0, y = 0, z = 0;
    switch (selector % 20) {
    case 0: drv.state(params); break;
    case 1: drv.info(params); break;
    case 2: drv.tableField(arg >> 4, arg & 15, 1, arg % 4, text); break;
    case 3: drv.setTableField(1, 1, 1, arg % 4, L"12345678901234567890"); break;
    case 4: drv.getRegister(params, arg, 1, 1); break;
    case 5: drv.value(number, arg, params); break;
    case 6: drv.setValue(arg & 1, arg, params); break;
    case 7: drv.caption(text, arg, params); break;
    case 8: drv.summ(a, params); break;
    case 9: drv.payment(0, arg % 5, 100, a, b, params); break;
    case 10: drv.fiscalRange(params); break;
    case 11: drv.eklzStatus(x, params); break;
    case 12: readReport(drv, (arg % 3 == 0) ? 19 : (arg % 3 == 1) ? 20 : 41, params); break;
    case 13: {
        static const int kTypes[] = {0, 1, 2, 7, 34, 35, 36};
        drv.report(kTypes[arg % 7], params);
        break;
    }
    case 14: drv.pictureArrayStatus(x, y, z); break;
    case 15: drv.pictureStatus(arg, x, y, z); break;
    case 16: drv.deleteLastPicture(params); break;
    case 17: {
        CheckedPicture picture;
        drv.downloadPicture(picture, arg);
        break;
    }
    case 18: {
        CheckedPicture picture;
        picture.create(8 * (1 + arg % 4), 1 + arg % 3, 0);
        drv.uploadPicture(picture, x, params);
        break;
    }
    default: drv.runCommand(L"\x45", text); break;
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
    ParameterSet params(106);
    params[kParamDecimals].setInt(2);
    params[kParamCharLineLength].setInt(48);
    params[kParamPixelLineLength].setInt(576);
    try {
        run(drv, data[0], data[1], params);
    } catch (const Orn::Exception&) {
    }
    return 0;
}
