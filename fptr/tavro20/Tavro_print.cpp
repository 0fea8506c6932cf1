// Printing: plain, wrapped and formatted text, raw data, pictures and picture memory, and the
// small devices (cutter, buzzer, drawer).
#include <algorithm>
#include <vector>

#include "core/Error.h"
#include "core/Logger.h"
#include "core/StringUtils.h"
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
uint8_t attributeByte(ParameterSet& params) {
    return static_cast<uint8_t>((params[kParamTextAttribute4].toBool() ? 4 : 0) |
                                (params[kParamTextAttribute2].toBool() ? 2 : 0) |
                                (params[kParamTextAttribute1].toBool() ? 1 : 0));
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
ByteBuffer textFieldCommand(const std::wstring& text, ParameterSet& params) {
    ByteBuffer cmd{kCmdTextField, static_cast<uint8_t>(params[kParamDeviceFlags].toInt() & 1), 0x03,
                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    cmd.append(attributeByte(params));
    cmd.append(0x00);
    cmd.append(0x00);
    appendEncoded(cmd, text);
    return cmd;
}

} // namespace

int TavroDrv::printText(const std::wstring& text) {
    logDriverEntry(L"printText");
    ByteBuffer cmd{kCmdPrintText};
    cmd.append(encodeText(text, kTextCapacity));
    command(cmd);
    return 0;
}

void TavroDrv::printWrapped(const std::wstring& text, int parameterCode, const PrintLine& printLine,
                           ParameterSet& params) {
    int width = std::max(0, params[kParamCharLineLength].toInt());
    if (width == 0) {
        info(params);
        width = std::max(0, params[kParamCharLineLength].toInt());
        if (width == 0) return;
    }
    const int mode = params[kParamTextWrap].toInt();
    if (mode == 0 && static_cast<int>(text.size()) > width) raiseError(kErrorInvalidValue, parameterCode);
    const int alignment = params[kParamAlignment].toInt();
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
        printLine(fitLine(line, width, alignment));
        // What did not fit goes on the next line when wrapping; otherwise it is dropped.
        if (static_cast<int>(line.size()) > width && mode != 0)
            line.erase(0, static_cast<size_t>(width));
        else
            line.clear();
        line += token;
        if (mode == 2) line.erase(0, line.find_first_not_of(L' '));
        if (line.empty()) break;
    }
}

void TavroDrv::printWrapped(const std::wstring& text, int parameterCode, ParameterSet& params) {
    printWrapped(text, parameterCode, [this](const std::wstring& line) { printText(line); }, params);
}

int TavroDrv::printHeader(ParameterSet& /*params*/) {
    logDriverEntry(L"printHeader");
    singleByteCommand(kCmdPrintHeader);
    return 0;
}

int TavroDrv::printFooter(ParameterSet& /*params*/) {
    logDriverEntry(L"printFooter");
    singleByteCommand(kCmdPrintFooter);
    return 0;
}

int TavroDrv::printFormattedText(const std::wstring& text, ParameterSet& params) {
    logDriverEntry(L"printFormattedText");
    const int purpose = params[kParamPrintPurpose].toInt();
    if (purpose < 0 || purpose > 2) raiseError(kErrorInvalidValue, kBadPrintPurpose);
    const uint8_t recFont = fontCode(params[kParamRecFont].toInt(), kBadRecFont);
    const uint8_t jrnFont = fontCode(params[kParamJrnFont].toInt(), kBadJrnFont);

    ByteBuffer cmd{kCmdTextField, 0x00};
    cmd.append(static_cast<uint8_t>(purpose + 1));
    cmd.append(static_cast<uint8_t>(recFont | (jrnFont << 4)));
    cmd.append(static_cast<uint8_t>(heightBits(params[kParamRecHeight].toInt(), 0) |
                                    heightBits(params[kParamJrnHeight].toInt(), 4)));
    cmd.append(static_cast<uint8_t>((params[kParamJrnSetting2].toInt() << 4) | (params[kParamRecSetting2].toInt() & 15)));
    cmd.append(static_cast<uint8_t>((params[kParamJrnSetting1].toInt() << 4) | (params[kParamRecSetting1].toInt() & 15)));
    cmd.append(0x01);
    cmd.append(0x01);
    cmd.append(attributeByte(params));
    cmd.append(0x00);
    cmd.append(0x00);
    appendEncoded(cmd, text);
    command(cmd);
    return 0;
}

int TavroDrv::addTextField(const std::wstring& text, ParameterSet& params) {
    logDriverEntry(L"addTextField");
    command(textFieldCommand(text, params));
    return 0;
}

bool TavroDrv::textFieldFits(const std::wstring& text, ParameterSet& params) {
    return fitsOneBlock(textFieldCommand(text, params));
}

int TavroDrv::writeRawData(const uint8_t* bytes, int length) {
    logDriverEntry(L"writeRawData");
    if (!bytes || length <= 0) return 0;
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
    return 0;
}

int TavroDrv::cut(int partial, ParameterSet& /*params*/) {
    logDriverEntry(L"cut");
    command(ByteBuffer{kCmdCut, static_cast<uint8_t>(partial ? 1 : 0)});
    return 0;
}

int TavroDrv::beep(ParameterSet& /*params*/) {
    logDriverEntry(L"beep");
    try {
        command(ByteBuffer{kCmdBeep}, 0);
    } catch (const Exception& e) {
        // The buzzer command has no answer to wait for; a missing one is no failure.
        if (e.code() != -20) throw;
    }
    return 0;
}

int TavroDrv::openDrawer(ParameterSet& /*params*/) {
    logDriverEntry(L"openDrawer");
    singleByteCommand(kCmdOpenDrawer);
    return 0;
}

int TavroDrv::printPicture(Graphic::Picture& picture, int offset, ParameterSet& params) {
    logDriverEntry(L"printPicture");
    const int perLine = params[kParamPixelLineLength].toInt() / 8;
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
    return 0;
}

int TavroDrv::uploadPicture(Graphic::Picture& picture, int& number, ParameterSet& params) {
    logDriverEntry(L"uploadPicture");
    ByteBuffer status = command(ByteBuffer{kCmdPictureArrayStatus});
    if (status.at(5) != 0) command(ByteBuffer{kCmdCloseUpload});   // close an upload left open
    const std::vector<ByteBuffer> rows = rasterRows(picture);
    status = command(ByteBuffer{kCmdPictureArrayStatus});
    const size_t freeBytes = static_cast<size_t>((status.at(2) << 8) | status.at(3));
    if (freeBytes < rasterSize(rows)) raiseError(kErrorOutOfMemory);
    const int limit = params[kParamPixelLineLength].toInt();
    for (const ByteBuffer& row : rows) {
        ByteBuffer cmd{kCmdUploadPictureLine};
        appendPrefix(cmd, row, limit);
        command(cmd);
    }
    ByteBuffer answer = command(ByteBuffer{kCmdCloseUpload});
    number = answer.at(2);
    return 0;
}

int TavroDrv::downloadPicture(Graphic::Picture& picture, int number) {
    ByteBuffer head = command(ByteBuffer{kCmdReadPicture, static_cast<uint8_t>(number)});
    const int widthBytes = head.at(2);
    const int height = (head.at(3) << 8) | head.at(4);
    picture.create(widthBytes * 8, height, 1);
    for (int y = height - 1; y >= 0; --y) {
        ByteBuffer line = command(ByteBuffer{kCmdPictureLine});
        // Only the width the header announced is drawn; a longer line has nothing to go into.
        const size_t end = std::min(line.size(), static_cast<size_t>(widthBytes) + 2);
        for (size_t j = 2; j < end; ++j)
            for (int k = 0; k < 8; ++k)
                picture.setPixel(static_cast<int>(8 * (j - 2)) + k, y, (line[j] >> (7 - k)) & 1);
    }
    return 0;
}

int TavroDrv::printPictureFromMemory(int number, int offset) {
    logDriverEntry(L"printPictureFromMemory");
    ByteBuffer cmd{kCmdPrintPictureFromMemory, 0x01, static_cast<uint8_t>(number)};
    appendBigEndian16(cmd, offset);
    command(cmd);
    return 0;
}

int TavroDrv::pictureArrayStatus(int& count, int& openFlag, int& freeBytes) {
    logDriverEntry(L"pictureArrayStatus");
    ByteBuffer answer = command(ByteBuffer{kCmdPictureArrayStatus});
    freeBytes = (answer.at(2) << 8) | answer.at(3);
    count = answer.at(4);
    openFlag = answer.at(5) ? 1 : 0;
    return 0;
}

int TavroDrv::pictureStatus(int number, int& openFlag, int& width, int& height) {
    logDriverEntry(L"pictureStatus");
    ByteBuffer answer = command(ByteBuffer{kCmdPictureStatus, static_cast<uint8_t>(number)});
    width = answer.at(2) * 8;
    height = (answer.at(3) << 8) | answer.at(4);
    openFlag = answer.at(5) ? 1 : 0;
    return 0;
}

int TavroDrv::deleteLastPicture(ParameterSet& /*params*/) {
    logDriverEntry(L"deleteLastPicture");
    ByteBuffer answer = command(ByteBuffer{kCmdPictureArrayStatus});
    const uint8_t count = answer.at(4);
    if (count == 0) raiseError(kErrorPictureNumber);
    command(ByteBuffer{kCmdDeletePictures, count});
    return 0;
}

int TavroDrv::clearPictureArray(ParameterSet& /*params*/) {
    logDriverEntry(L"clearPictureArray");
    command(ByteBuffer{kCmdDeletePictures, 0x00});
    return 0;
}

} // namespace Orn::Fptr::Tavro20
