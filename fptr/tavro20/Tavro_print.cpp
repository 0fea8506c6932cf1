// Printing: plain, wrapped and formatted text, raw data, pictures and picture memory, and the
// small devices (cutter, buzzer, drawer).
#include <algorithm>
#include <vector>

#include "core/Error.h"
#include "core/Logger.h"
#include "core/StringUtils.h"
#include "fptr/tavro20/Layouts.h"
#include "fptr/tavro20/TavroDrv.h"
#include "graphic/Picture.h"

namespace Orn::Fptr::Tavro20 {

namespace Str = Orn::Utils::String;

namespace {

constexpr int kRawChunk = 38;
constexpr int kTextCapacity = 127;

void appendBigEndian16(ByteBuffer& cmd, int v) {
    cmd.append(static_cast<uint8_t>((v >> 8) & 0xFF));
    cmd.append(static_cast<uint8_t>(v & 0xFF));
}

void appendEncoded(ByteBuffer& cmd, const std::wstring& text) {
    for (wchar_t c : text) cmd.append(TavroDrv::encodeChar(c));
}

// The three text attribute flags shared by formatted text and text fields.
uint8_t attributeByte(const TextAttributes& a) {
    return static_cast<uint8_t>((a.bit4 ? 4 : 0) | (a.bit2 ? 2 : 0) | (a.bit1 ? 1 : 0));
}

// Font numbers 1..4 are sent in reverse order; 0 stays 0.
uint8_t fontCode(int font, int parameterCode) {
    if (font < 0 || font > 4) raiseError(kErrorInvalidValue, parameterCode);
    return static_cast<uint8_t>(font == 0 ? 0 : 5 - font);
}

uint8_t heightBits(int selector, int shift) {
    if (selector == 1) return static_cast<uint8_t>(1 << shift);
    if (selector == 2) return static_cast<uint8_t>(3 << shift);
    return 0;
}

// One raster row: the leftmost pixel is the most significant bit; a dark pixel is a 1.
// Every row gets width / 8 + 1 bytes, so a width that is a multiple of 8 has an empty last byte.
ByteBuffer rasterRow(const Graphic::Picture& picture, int y) {
    const int w = std::max(0, static_cast<int>(picture.width()));
    ByteBuffer row(static_cast<size_t>(w / 8 + 1));
    for (int x = 0; x < w; ++x)
        if (Graphic::isInk(picture.pixelColor(x, y)))
            row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return row;
}

// All rows, the top of the picture first.
std::vector<ByteBuffer> rasterRows(const Graphic::Picture& picture) {
    std::vector<ByteBuffer> rows;
    for (int y = static_cast<int>(picture.height()) - 1; y >= 0; --y) rows.push_back(rasterRow(picture, y));
    return rows;
}

// Size of the whole converted picture: its rows back to back and one closing zero byte.
size_t rasterSize(const std::vector<ByteBuffer>& rows) {
    size_t n = 1;
    for (const auto& r : rows) n += r.size();
    return n;
}

void appendPrefix(ByteBuffer& cmd, const ByteBuffer& row, int limit) {
    size_t n = std::min(row.size(), static_cast<size_t>(std::max(0, limit)));
    cmd.append(row.data(), n);
}

// Fits a printed line to the width: cut when longer, padded by the alignment when shorter.
std::wstring fitLine(const std::wstring& line, int width, int alignment) {
    if (static_cast<int>(line.size()) >= width) return line.substr(0, static_cast<size_t>(width));
    if (alignment < 0 || alignment > 2) return line;
    return Str::fitToWidth(line, width, alignment);
}

// The text field command: the text follows the field's attributes uncut.
ByteBuffer textFieldCommand(const std::wstring& text, const TextAttributes& attributes, bool checkOnly) {
    ByteBuffer cmd{kCmdTextField, static_cast<uint8_t>(checkOnly ? kCheckOnly : 0), 0x03,
                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    cmd.append(attributeByte(attributes));
    cmd.append(0x00);
    cmd.append(0x00);
    appendEncoded(cmd, text);
    return cmd;
}

} // namespace

void TavroDrv::printText(const std::wstring& text) {
    logDriverEntry(L"printText");
    ByteBuffer cmd{kCmdPrintText};
    cmd.append(encodeText(text, kTextCapacity));
    command(cmd);
}

void TavroDrv::printWrapped(const std::wstring& text, int parameterCode, const TextLayout& layout) {
    TextLayout fitted = layout;
    fitted.width = std::max(0, layout.width);
    if (fitted.width == 0) {
        fitted.width = std::max(0, info().charLineLength);
        if (fitted.width == 0) return;
    }
    if (fitted.wrap == 0 && static_cast<int>(text.size()) > fitted.width) raiseError(kErrorInvalidValue, parameterCode);
    for (const std::wstring& line : wrapLines(text, fitted)) printText(line);
}

std::vector<std::wstring> TavroDrv::wrapLines(const std::wstring& text, const TextLayout& layout) {
    std::vector<std::wstring> lines;
    const int width = layout.width;
    if (width <= 0) return lines;
    const int mode = layout.wrap;
    const int alignment = layout.alignment;
    const int breakSet = (mode == 1 || mode == 2) ? mode : 0;

    std::wstring rest = text;
    std::wstring line;
    std::wstring token;
    for (;;) {
        Str::nextWord(rest, token, breakSet);
        if (!token.empty()) {
            size_t need = line.size() + token.size() - (token.back() == L' ' ? 1 : 0);
            if (line.empty() || need <= static_cast<size_t>(width)) {
                line += token;
                continue;
            }
        }
        lines.push_back(fitLine(line, width, alignment));
        // What did not fit goes on the next line when wrapping; otherwise it is dropped.
        if (static_cast<int>(line.size()) > width && mode != 0)
            line.erase(0, static_cast<size_t>(width));
        else
            line.clear();
        line += token;
        if (mode == 2) line.erase(0, line.find_first_not_of(L' '));
        if (line.empty()) break;
    }
    return lines;
}

void TavroDrv::printHeader() {
    logDriverEntry(L"printHeader");
    singleByteCommand(kCmdPrintHeader);
}

void TavroDrv::printFooter() {
    logDriverEntry(L"printFooter");
    singleByteCommand(kCmdPrintFooter);
}

void TavroDrv::printFormattedText(const std::wstring& text, const TextFormat& format) {
    logDriverEntry(L"printFormattedText");
    const int purpose = format.purpose;
    if (purpose < 0 || purpose > 2) raiseError(kErrorInvalidValue, kBadPrintPurpose);
    const uint8_t recFont = fontCode(format.receipt.font, kBadRecFont);
    const uint8_t jrnFont = fontCode(format.journal.font, kBadJrnFont);

    ByteBuffer cmd{kCmdTextField, 0x00};
    cmd.append(static_cast<uint8_t>(purpose + 1));
    cmd.append(static_cast<uint8_t>(recFont | (jrnFont << 4)));
    cmd.append(static_cast<uint8_t>(heightBits(format.receipt.height, 0) | heightBits(format.journal.height, 4)));
    cmd.append(static_cast<uint8_t>((format.journal.setting2 << 4) | (format.receipt.setting2 & 15)));
    cmd.append(static_cast<uint8_t>((format.journal.setting1 << 4) | (format.receipt.setting1 & 15)));
    cmd.append(0x01);
    cmd.append(0x01);
    cmd.append(attributeByte(format.attributes));
    cmd.append(0x00);
    cmd.append(0x00);
    appendEncoded(cmd, text);
    command(cmd);
}

void TavroDrv::addTextField(const std::wstring& text, const TextAttributes& attributes, bool checkOnly) {
    logDriverEntry(L"addTextField");
    command(textFieldCommand(text, attributes, checkOnly));
}

bool TavroDrv::textFieldFits(const std::wstring& text, const TextAttributes& attributes, bool checkOnly) {
    return fitsOneBlock(textFieldCommand(text, attributes, checkOnly));
}

void TavroDrv::writeRawData(const uint8_t* bytes, int length) {
    logDriverEntry(L"writeRawData");
    if (!bytes || length <= 0) return;
    for (int from = 0; from < length; from += kRawChunk) {
        const auto n = static_cast<size_t>(std::min(kRawChunk, length - from));
        // Room for the whole command first: growing a two-byte buffer inside insert() made
        // GCC 12 see a copy past its old end (a false -Warray-bounds in the cross-builds).
        ByteBuffer cmd;
        cmd.reserve(2 + n);
        cmd.append(kCmdRawData);
        cmd.append(0x01);
        cmd.append(bytes + from, n);
        command(cmd);
    }
}

void TavroDrv::cut(bool partial) {
    logDriverEntry(L"cut");
    command(ByteBuffer{kCmdCut, static_cast<uint8_t>(partial ? 1 : 0)});
}

void TavroDrv::beep() {
    logDriverEntry(L"beep");
    try {
        command(ByteBuffer{kCmdBeep}, 0);
    } catch (const Exception& e) {
        // The buzzer command has no answer to wait for; a missing one is no failure.
        if (e.code() != kErrorNoAnswer) throw;
    }
}

void TavroDrv::openDrawer() {
    logDriverEntry(L"openDrawer");
    singleByteCommand(kCmdOpenDrawer);
}

void TavroDrv::printPicture(Graphic::Picture& picture, int offset, int pixelLineLength) {
    logDriverEntry(L"printPicture");
    const int perLine = pixelLineLength / 8;
    if (hasCapability(128)) {
        for (const ByteBuffer& row : rasterRows(picture)) {
            ByteBuffer cmd{kCmdPrintPictureLine, 0x01, 0x00, 0x01};
            appendBigEndian16(cmd, offset);
            appendPrefix(cmd, row, perLine);
            command(cmd);
        }
    } else {
        // Without line-by-line raster printing the bottom row is repeated 32 times, which is
        // how one-row pictures such as linear barcodes come out.
        ByteBuffer cmd{kCmdPrintPictureLine, 0x01, 0x00, 0x20};
        appendBigEndian16(cmd, offset);
        appendPrefix(cmd, rasterRow(picture, 0), perLine);
        command(cmd);
    }
}

int TavroDrv::uploadPicture(Graphic::Picture& picture, int pixelLineLength) {
    logDriverEntry(L"uploadPicture");
    ByteBuffer status = command(ByteBuffer{kCmdPictureArrayStatus});
    if (PictureArrayAnswer(status).value().uploadOpen) command(ByteBuffer{kCmdCloseUpload});   // close an upload left open
    const std::vector<ByteBuffer> rows = rasterRows(picture);
    status = command(ByteBuffer{kCmdPictureArrayStatus});
    const size_t freeBytes = static_cast<size_t>(PictureArrayAnswer(status).value().freeBytes);
    if (freeBytes < rasterSize(rows)) raiseError(kErrorOutOfMemory);
    const int limit = pixelLineLength;
    for (const ByteBuffer& row : rows) {
        ByteBuffer cmd{kCmdUploadPictureLine};
        appendPrefix(cmd, row, limit);
        command(cmd);
    }
    // The close's answer carries the picture's number where a picture's header has its width.
    const ByteBuffer answer = command(ByteBuffer{kCmdCloseUpload});
    return PictureAnswer(answer).widthBytes();
}

void TavroDrv::downloadPicture(Graphic::Picture& picture, int number) {
    const ByteBuffer head = command(ByteBuffer{kCmdReadPicture, static_cast<uint8_t>(number)});
    const PictureAnswer header(head);
    const int widthBytes = header.widthBytes();
    const int height = header.height();
    picture.create(widthBytes * 8, height, 1);
    for (int y = height - 1; y >= 0; --y) {
        ByteBuffer line = command(ByteBuffer{kCmdPictureLine});
        // Only the width the header announced is drawn; a longer line has nothing to go into.
        const size_t end = std::min(line.size(), static_cast<size_t>(widthBytes) + 2);
        for (size_t j = 2; j < end; ++j)
            for (int k = 0; k < 8; ++k)
                picture.setPixel(static_cast<int>(8 * (j - 2)) + k, y, (line[j] >> (7 - k)) & 1);
    }
}

void TavroDrv::printPictureFromMemory(int number, int offset) {
    logDriverEntry(L"printPictureFromMemory");
    ByteBuffer cmd{kCmdPrintPictureFromMemory, 0x01, static_cast<uint8_t>(number)};
    appendBigEndian16(cmd, offset);
    command(cmd);
}

PictureArray TavroDrv::pictureArrayStatus() {
    logDriverEntry(L"pictureArrayStatus");
    const ByteBuffer answer = command(ByteBuffer{kCmdPictureArrayStatus});
    return PictureArrayAnswer(answer).value();
}

PictureInfo TavroDrv::pictureStatus(int number) {
    logDriverEntry(L"pictureStatus");
    const ByteBuffer answer = command(ByteBuffer{kCmdPictureStatus, static_cast<uint8_t>(number)});
    return PictureAnswer(answer).value();
}

void TavroDrv::deleteLastPicture() {
    logDriverEntry(L"deleteLastPicture");
    const ByteBuffer answer = command(ByteBuffer{kCmdPictureArrayStatus});
    const int count = PictureArrayAnswer(answer).value().count;
    if (count == 0) raiseError(kErrorPictureNumber);
    command(ByteBuffer{kCmdDeletePictures, static_cast<uint8_t>(count)});
}

void TavroDrv::clearPictureArray() {
    logDriverEntry(L"clearPictureArray");
    command(ByteBuffer{kCmdDeletePictures, 0x00});
}

} // namespace Orn::Fptr::Tavro20
