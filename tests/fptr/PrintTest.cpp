// Printing operations of the register driver: wrapping, formatted text, raw data, devices and
// pictures, byte for byte against a scripted link.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ScriptedLink.h"
#include "graphic/Picture.h"

using Orn::Test::Bytes;
using Orn::Test::cat;
using Orn::Test::kOk;
using Orn::Test::ScriptedLink;
using Orn::Test::raisedBy;
using namespace Orn::Fptr;
using Orn::Fptr::Tavro20::TavroDrv;

namespace {


// A picture of arbitrary colours, so the dark-or-light rule can be tried on any colour.
class ColourPicture : public Orn::Graphic::Picture {
public:
    ColourPicture(int w, int h) { create(w, h, 1); }
    // Keeps one colour per pixel, row after row at index y times width plus x, all starting white.
    // The third argument is ignored.
    void create(int w, int h, int) override {
        w_ = w;
        h_ = h;
        colours_.assign(static_cast<size_t>(w * h), 0xFFFFFF);
    }
    void scale(double, double) override {}
    void rotate(int) override {}
    int32_t width() const override { return w_; }
    int32_t height() const override { return h_; }
    void setPixel(int x, int y, bool ink) override { setColour(x, y, ink ? 0 : 0xFFFFFF); }
    // at() throws for a pixel outside the picture, while setColour silently skips one.
    int32_t pixelColor(int x, int y) const override { return colours_.at(static_cast<size_t>(y * w_ + x)); }
    void setColour(int x, int y, int32_t c) {
        if (x >= 0 && y >= 0 && x < w_ && y < h_) colours_[static_cast<size_t>(y * w_ + x)] = c;
    }

private:
    int w_ = 0, h_ = 0;
    std::vector<int32_t> colours_;
};

// ---- wrapped printing -------------------------------------------------------------------

struct WrapCase {
    int width, mode, alignment;
    std::wstring text;
    std::vector<std::wstring> lines;
};

// Mode 0 keeps one line, mode 1 breaks at spaces, and mode 2 breaks after width characters. A word
// longer than the width is still cut: hello world in 5 gives hello, " worl" and d. Alignment 0
// pads on the right, 1 centres and 2 pads on the left. Empty text still yields one blank line of
// the full width.
TEST(PrintWrapped, LinesByModeAndAlignment) {
    const WrapCase cases[] = {
        {10, 1, 0, L"ab cd efgh ijkl", {L"ab cd efgh", L" ijkl     "}},
        {5, 1, 2, L"hello world", {L"hello", L" worl", L"    d"}},
        {4, 2, 0, L"abcdefghij", {L"abcd", L"efgh", L"ij  "}},
        {6, 0, 0, L"", {L"      "}},
        {6, 0, 1, L"", {L"      "}},
        {6, 0, 2, L"", {L"      "}},
        {6, 0, 0, L"abcdef", {L"abcdef"}},
        {7, 0, 1, L"abc", {L"  abc  "}},
        {7, 0, 3, L"abc", {L"abc"}},                           // unknown alignment: no padding
        {8, 2, 0, L"one\ntwo", {L"one\ntwo "}},               // a line feed only ends a token
        {4, 2, 0, L"ab\r\ncdef", {L"ab\n ", L"cdef"}},          // carriage return dropped
        {4, 2, 0, L"abcd  ef", {L"abcd", L"ef  "}},              // leading spaces dropped
        {4, 1, 0, L"abcd  ef", {L"abcd", L"  ef"}},              // ... but kept by words
        {6, 1, 0, L"ab-cd;ef", {L"ab-cd;", L"ef    "}},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "W " << c.width << " mode " << c.mode << " align " << c.alignment);
        EXPECT_EQ(c.lines, TavroDrv::wrapLines(c.text, TextLayout{c.width, c.mode, c.alignment}));
    }
}

// A line too wide for mode 0 raises -6 with the caller's own code -3 beside it, before anything is
// sent.
TEST(PrintWrapped, TooWideWithoutWrapRaisesCallersCodeAndPrintsNothing) {
    ScriptedLink drv;
    auto raised = raisedBy([&] { drv.printWrapped(L"abcdef", -3, TextLayout{5, 0, 0}); });
    EXPECT_EQ(std::make_pair(-6, -3), raised);
    EXPECT_TRUE(drv.sent().empty());
}

// 0x4C is followed by the encoded text. 300 characters are cut so the command is 128 bytes: the
// code, 126 characters and a closing zero.
TEST(PrintText, SendsEncodedTextCutToItsField) {
    ScriptedLink drv;
    drv.expect({0x4C, 0x4B, 0xAE, 0xE2, 0x20, 0xFC}, kOk).answerAny(kOk);
    drv.printText(L"Кот $");
    drv.printText(std::wstring(300, L'x'));
    const Bytes& longer = drv.commands()[1];
    ASSERT_EQ(128u, longer.size());
    EXPECT_EQ('x', longer[126]);
    EXPECT_EQ(0x00, longer[127]);
}

// ---- formatted text and fields ----------------------------------------------------------

TEST(PrintFormattedText, DefaultsAndEveryByte) {
    ScriptedLink drv;
    drv.expect({0x87, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x61}, kOk);
    drv.printFormattedText(L"a", TextFormat{});

    TextFormat f;
    f.purpose = 2;
    f.receipt = TapeFormat{1, 2, 0x1F, 3};
    f.journal = TapeFormat{4, 1, 2, 1};
    f.attributes = TextAttributes{true, false, true};
    // Attributes true, false, true become 0x05, one bit each in order, and А№ encodes to 0x80
    // 0x24.
    drv.expect({0x87, 0x00, 0x03, 0x14, 0x13, 0x13, 0x2F, 0x01, 0x01, 0x05, 0x00, 0x00, 0x80, 0x24}, kOk);
    drv.printFormattedText(L"А№", f);
    EXPECT_TRUE(drv.finished());
}

// The station must be 0 to 2, or -65 is raised. The receipt font is checked next (-75), then the
// journal font (-88). The first bad value decides, as the case with 3, 5 and 9 shows, and nothing
// is sent.
TEST(PrintFormattedText, OutOfRangeStationOrFontSendsNothing) {
    struct Case {
        int station, recFont, jrnFont;
        int parameterCode;
    };
    const Case cases[] = {{3, 0, 0, -65}, {-1, 0, 0, -65}, {0, 5, 0, -75}, {0, 0, -1, -88}, {3, 5, 9, -65},
                          {0, 7, 7, -75}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameterCode);
        ScriptedLink drv;
        TextFormat f;
        f.purpose = c.station;
        f.receipt.font = c.recFont;
        f.journal.font = c.jrnFont;
        EXPECT_EQ(std::make_pair(-6, c.parameterCode), raisedBy([&] { drv.printFormattedText(L"x", f); }));
        EXPECT_TRUE(drv.sent().empty());
    }
}

// The last argument sets the byte after 0x87, 1 for true. Attributes false, true, false give 0x02,
// and empty text sends only the format.
TEST(AddTextField, FieldFormatAndText) {
    ScriptedLink drv;
    drv.expect({0x87, 0x01, 0x03, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0x00, 0x31, 0x32}, kOk)
        .expect({0x87, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00}, kOk);
    drv.addTextField(L"12", TextAttributes{false, true, false}, true);
    drv.addTextField(L"", TextAttributes{}, false);
    EXPECT_TRUE(drv.finished());
}

TEST(AddTextField, FitsWhileTheFramedBlockStaysWithin128Bytes) {
    // STX, password, 12 bytes of field format (its 0x03 escaped), the text, ETX and the check byte.
    const struct {
        int32_t password;   // BCD; 0x1010 needs an escape byte for each of its two bytes
        size_t longest;
    } cases[] = {{0, 110}, {0x1010, 108}};
    // textFieldFits only counts. STX, two password bytes, the twelve format bytes plus one escape,
    // ETX and the check byte make 18, leaving 110 of 128 for text. Password 0x1010 adds two
    // escapes and leaves 108.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        ScriptedLink drv;
        drv.setPassword(c.password);
        EXPECT_TRUE(drv.textFieldFits(std::wstring(c.longest, L'x'), TextAttributes{}, false));
        EXPECT_FALSE(drv.textFieldFits(std::wstring(c.longest + 1, L'x'), TextAttributes{}, false));
        EXPECT_TRUE(drv.sent().empty());
    }
}

// ---- raw data and devices ---------------------------------------------------------------

TEST(WriteRawData, ChunksOf38) {
    // Data goes out in pieces of at most 38 bytes, each after 0x8F 0x01, so 80 bytes make 38, 38
    // and 4. A zero or negative length sends nothing.
    Bytes data(80);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    ScriptedLink drv;
    drv.answerAny(kOk).answerAny(kOk).answerAny(kOk);
    drv.writeRawData(data.data(), 80);
    auto cmds = drv.commands();
    ASSERT_EQ(3u, cmds.size());
    EXPECT_EQ(cat({0x8F, 0x01}, Bytes(data.begin(), data.begin() + 38)), cmds[0]);
    EXPECT_EQ(cat({0x8F, 0x01}, Bytes(data.begin() + 38, data.begin() + 76)), cmds[1]);
    EXPECT_EQ(cat({0x8F, 0x01}, Bytes(data.begin() + 76, data.end())), cmds[2]);

    ScriptedLink none;
    none.writeRawData(data.data(), 0);
    none.writeRawData(data.data(), -5);
    EXPECT_TRUE(none.sent().empty());
}

TEST(DeviceCommands, SendTheirBytes) {
    struct Case {
        const char* name;
        std::function<void(ScriptedLink&)> run;
        Bytes command;
    };
    const Case cases[] = {
        {"cut partial", [](ScriptedLink& d) { d.cut(true); }, {0x75, 0x01}},
        {"cut full", [](ScriptedLink& d) { d.cut(false); }, {0x75, 0x00}},
        {"openDrawer", [](ScriptedLink& d) { d.openDrawer(); }, {0x80}},
        {"printHeader", [](ScriptedLink& d) { d.printHeader(); }, {0x6C}},
        {"printFooter", [](ScriptedLink& d) { d.printFooter(); }, {0x73}},
        {"clearPictureArray", [](ScriptedLink& d) { d.clearPictureArray(); }, {0x8A, 0x00}},
        {"printPictureFromMemory", [](ScriptedLink& d) { d.printPictureFromMemory(3, 0x0102); },
         {0x8D, 0x01, 0x03, 0x01, 0x02}},
    };
    // Each case must send exactly its one command, and finished() shows the script was used up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink drv;
        drv.expect(c.command, kOk);
        c.run(drv);
        EXPECT_TRUE(drv.finished());
    }
}

// The buzzer exchange raises whatever the test asks for.
class BeepLink : public ScriptedLink {
public:
    // Error raised by the buzzer exchange; 0 passes the command on to the script.
    int32_t beepError = 0;
    Orn::ByteBuffer transact(const Orn::ByteBuffer& command, bool check, int timeout) override {
        if (command.size() == 1 && command[0] == 0x47 && beepError) {
            // Recorded first, so sent() shows the command even when the exchange then fails.
            ScriptedLink::transact(command, check, timeout);   // recorded
            Orn::raiseError(beepError);
        }
        return ScriptedLink::transact(command, check, timeout);
    }
};

// beep() swallows -20 and lets every other error out. It sends 0x47 once with timeout 0.
TEST(Beep, NoAnswerIsSwallowedOtherErrorsPropagate) {
    for (int32_t error : {0, -20, -11, -3807}) {
        SCOPED_TRACE(error);
        BeepLink drv;
        drv.beepError = error;
        auto raised = raisedBy([&] { drv.beep(); });
        EXPECT_EQ(error == -20 ? 0 : error, raised.first);
        ASSERT_EQ(1u, drv.sent().size());
        EXPECT_EQ(Bytes{0x47}, drv.sent()[0].command);
        EXPECT_EQ(0, drv.sent()[0].timeout);
    }
}

// ---- pictures ---------------------------------------------------------------------------

// 10 x 2: top row dark at x 0 and 9, bottom row dark at x 1.
ColourPicture twoRows() {
    // y grows upward here: y 1 is the top row, and the driver sends it first.
    ColourPicture pic(10, 2);
    pic.setPixel(0, 1, true);
    pic.setPixel(9, 1, true);
    pic.setPixel(1, 0, true);
    return pic;
}

// Every row is its own 0x8E command after the offset 0x0102, with bits going leftmost pixel first,
// so dark x 0 and 9 give 0x80 0x40. A pixel line of 8 keeps one byte, and 800 adds nothing beyond
// the picture's two bytes. 0 sends no pixel bytes at all.
TEST(PrintPicture, RowsTopFirstCutToTheLineWidth) {
    struct Case {
        int pixelLine;
        std::vector<Bytes> rows;
    };
    const Case cases[] = {
        {16, {{0x80, 0x40}, {0x40, 0x00}}},
        {8, {{0x80}, {0x40}}},
        {800, {{0x80, 0x40}, {0x40, 0x00}}},
        {0, {{}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixelLine);
        ScriptedLink drv;
        ColourPicture pic = twoRows();
        drv.answerAny(kOk).answerAny(kOk);
        drv.printPicture(pic, 0x0102, c.pixelLine);
        auto cmds = drv.commands();
        ASSERT_EQ(2u, cmds.size());
        for (size_t i = 0; i < 2; ++i)
            EXPECT_EQ(cat({0x8E, 0x01, 0x00, 0x01, 0x01, 0x02}, c.rows[i]), cmds[i]);
    }
}

// With capability mask 0 only one command goes out: it holds the bottom row, with offset 5 as 0x00
// 0x05.
TEST(PrintPicture, WithoutLineRasterTheBottomRowIsRepeated) {
    ScriptedLink drv(53, 0);
    ColourPicture pic = twoRows();
    drv.expect({0x8E, 0x01, 0x00, 0x20, 0x00, 0x05, 0x40, 0x00}, kOk);
    drv.printPicture(pic, 5, 16);
    EXPECT_TRUE(drv.finished());
}

// By these colours, a unit of the low byte weighs 306, of the high byte 117, and so of the middle
// byte 601. A pixel is dark below a sum of 1024, so 0x010101 at exactly 1024 stays light. Dark
// pixels 0, 1 and 7 give 0xC1, and a zero byte follows.
TEST(PrintPicture, DarknessThresholdAndTheExtraByte) {
    ColourPicture pic(8, 1);
    pic.setColour(0, 0, 0x030000);   // blue 3: 351, dark
    pic.setColour(1, 0, 0x000003);   // red 3: 918, dark
    pic.setColour(2, 0, 0x010101);   // 1024 exactly: light
    pic.setColour(7, 0, 0x000000);
    ScriptedLink drv;
    drv.expect({0x8E, 0x01, 0x00, 0x01, 0x00, 0x00, 0xC1, 0x00}, kOk);
    drv.printPicture(pic, 0, 64);
    EXPECT_TRUE(drv.finished());
}

// The first 0x8C reports an open upload (last byte 1), so 0x9E closes it before memory is read
// again. 5 free bytes meet 2 rows of 2 bytes plus a closing byte. Rows go top first as 0x8B, and
// the 4 from the final 0x9E answer is returned.
TEST(UploadPicture, ClosesAnOpenUploadChecksMemoryAndSendsRows) {
    ScriptedLink drv;
    ColourPicture pic = twoRows();   // 2 rows of 2 bytes + 1 closing byte = 5
    drv.expect({0x8C}, {0x55, 0x00, 0x10, 0x00, 0x02, 0x01})
        .expect({0x9E}, {0x55, 0x00, 0x03})
        .expect({0x8C}, {0x55, 0x00, 0x00, 0x05, 0x02, 0x00})
        .expect({0x8B, 0x80, 0x40}, kOk)
        .expect({0x8B, 0x40, 0x00}, kOk)
        .expect({0x9E}, {0x55, 0x00, 0x04});
    EXPECT_EQ(4, drv.uploadPicture(pic, 384));
    EXPECT_TRUE(drv.finished());
}

// After two status reads, 4 free bytes against the 5 needed raise -22, and no row is sent.
TEST(UploadPicture, TooLittleMemorySendsNoRows) {
    ScriptedLink drv;
    ColourPicture pic = twoRows();
    drv.expect({0x8C}, {0x55, 0x00, 0x00, 0x04, 0x00, 0x00}).expect({0x8C}, {0x55, 0x00, 0x00, 0x04, 0x00, 0x00});
    EXPECT_EQ(-22, raisedBy([&] { drv.uploadPicture(pic, 0); }).first);
    EXPECT_TRUE(drv.finished());
}

// The 0x9F answer gives the width in bytes (1, so 8 pixels) and a height of 2, and the picture is
// recreated at that size. Each 0x86 answer fills one row from the top, 0x81 giving #......#.
TEST(DownloadPicture, RowsArriveTopFirst) {
    ScriptedLink drv;
    ColourPicture pic(1, 1);
    drv.expect({0x9F, 0x07}, {0x55, 0x00, 0x01, 0x00, 0x02})
        .expect({0x86}, {0x55, 0x00, 0x81})
        .expect({0x86}, {0x55, 0x00, 0x01, 0xFF});   // bytes beyond the width are ignored
    drv.downloadPicture(pic, 7);
    EXPECT_TRUE(drv.finished());
    ASSERT_EQ(8, pic.width());
    ASSERT_EQ(2, pic.height());
    std::string rows;
    for (int y = 1; y >= 0; --y) {
        for (int x = 0; x < 8; ++x) rows += pic.pixelColor(x, y) == 0 ? '#' : '.';
        rows += '/';
    }
    EXPECT_EQ("#......#/.......#/", rows);
}

// The memory status holds the free bytes in bytes 2 and 3, then the count and the open-upload
// flag. A picture's status holds its width in bytes (0x30 means 384 dots), then a two-byte height,
// then its own flag.
TEST(PictureMemory, StatusAnswers) {
    ScriptedLink drv;
    drv.expect({0x8C}, {0x55, 0x00, 0x12, 0x34, 0x03, 0x01}).expect({0x90, 0x02}, {0x55, 0x00, 0x30, 0x01, 0x02, 0x00});
    const PictureArray memory = drv.pictureArrayStatus();
    EXPECT_EQ(3, memory.count);
    EXPECT_TRUE(memory.uploadOpen);
    EXPECT_EQ(0x1234, memory.freeBytes);
    const PictureInfo picture = drv.pictureStatus(2);
    EXPECT_FALSE(picture.uploadOpen);
    EXPECT_EQ(384, picture.width);
    EXPECT_EQ(0x0102, picture.height);

    // A short answer reads its missing bytes as zero.
    drv.expect({0x8C}, {0x55, 0x00});
    const PictureArray empty = drv.pictureArrayStatus();
    EXPECT_EQ(0, empty.count + empty.uploadOpen + empty.freeBytes);
}

// deleteLastPicture reads the count first and deletes with it, sending 0x8A 0x02 for two pictures.
// With none stored it raises -3898 without sending a delete.
TEST(PictureMemory, DeleteLastPicture) {
    ScriptedLink drv;
    drv.expect({0x8C}, {0x55, 0x00, 0x00, 0x10, 0x02, 0x00}).expect({0x8A, 0x02}, kOk);
    drv.deleteLastPicture();
    drv.expect({0x8C}, {0x55, 0x00, 0x00, 0x10, 0x00, 0x00});
    EXPECT_EQ(-3898, raisedBy([&] { drv.deleteLastPicture(); }).first);
    EXPECT_TRUE(drv.finished());
    EXPECT_EQ(3u, drv.sent().size());
}

} // namespace
