/*
 * Reads the register's two readable reports into report items through the driver that created
 * them. RomReport first asks for the size of the whole fiscal memory or of one block. It then
 * repeats the data command until the received byte count reaches that size, adding one hex-printed
 * item per answer. JournalDataReport asks for control-tape lines, flagging only the first request,
 * until the register answers that no lines remain, and decodes each line from CP1251. Both start()
 * methods call clear() first and rewind() last.
 */
#include "fptr/tavro20/Tavro20Report.h"

#include "core/Error.h"
#include "core/StringUtils.h"
#include "fptr/tavro20/TavroDrv.h"

namespace Orn::Fptr::Tavro20::Reports {

namespace Str = Orn::Utils::String;

std::wstring RomReportItem::line() const {
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring text;
    text.reserve(bytes_.size() * 3);
    for (uint8_t b : bytes_) {
        // Each byte gives two upper-case hex digits and a space, so 0x3A gives "3A " and n bytes
        // give 3n characters, which is what the reserve above allows for.
        text += digits[b >> 4];
        text += digits[b & 15];
        text += L' ';
    }
    return text;
}

void RomReport::start() {
    clear();
    const int block = block_;
    int64_t total;
    // Block -1 takes the size from answer bytes 2 and 3 as a big-endian 16-bit count; a chosen
    // block's size comes from bytes 2 to 4 as a 24-bit count.
    if (block == -1) {
        ByteBuffer answer = driver().command(ByteBuffer{kCmdRomSize});
        total = (answer.at(2) << 8) | answer.at(3);
    } else {
        ByteBuffer answer = driver().command(ByteBuffer{kCmdRomBlock, static_cast<uint8_t>(block)});
        total = (static_cast<int64_t>(answer.at(2)) << 16) | (answer.at(3) << 8) | answer.at(4);
    }
    int64_t received = 0;
    while (received < total) {
        ByteBuffer answer = driver().command(ByteBuffer{kCmdRomData});
        // A block without data would never bring the count closer to the total.
        if (answer.size() <= 2) raiseError(kErrorBadAnswer);
        append(std::make_unique<RomReportItem>(answer.data() + 2, answer.size() - 3));
        received += static_cast<int64_t>(answer.size()) - 2;
    }
    rewind();
}

std::wstring JournalDataReport::exchangeSigns(std::wstring text) {
    for (wchar_t& c : text) {
        // The else keeps a sign just swapped from being swapped back in the same pass.
        if (c == L'$') c = L'\u2116';
        else if (c == L'\u2116') c = L'$';
    }
    return text;
}

void JournalDataReport::start() {
    clear();
    for (bool first = true;; first = false) {
        // Checked here rather than raised: the end of the tape is the normal end of the loop,
        // not an error for the log.
        const ByteBuffer answer =
            driver().command(ByteBuffer{kCmdJournalData, static_cast<uint8_t>(first ? 1 : 0), 0x00, 0x00}, TavroDrv::kDefaultTimeout, false);
        const int32_t error = ALLProtocol::answerError(answer);
        if (error == kErrorNoMoreItems) break;   // the control tape has no more lines
        // Any code other than the end-of-tape one is passed to raiseError.
        raiseError(error);
        // The line runs from byte 2 up to the first zero byte or the answer's end; with nothing
        // there the line is empty and is still appended.
        size_t end = 2;
        while (end < answer.size() && answer[end] != 0) ++end;
        std::wstring line;
        if (end > 2)
            line = Str::fromCp1251(reinterpret_cast<const char*>(answer.data() + 2), static_cast<int>(end - 2));
        append(std::make_unique<TextReportItem>(exchangeSigns(line)));
    }
    setType(kType);
    rewind();
}

} // namespace Orn::Fptr::Tavro20::Reports
