// Values and captions: encodings per kind, checks, model differences and the maps themselves.
#include <gtest/gtest.h>

#include <string>

#include "ScriptedLink.h"
#include "fptr/tavro20/ModelTables.h"

using namespace Orn::Test;
using namespace Orn::Fptr::Tavro20;

namespace {

// The row's high byte is always zero here, so this builder only reaches rows below 256.
Bytes address(uint8_t code, uint8_t table, uint8_t row, uint8_t field) { return {code, table, 0x00, row, field}; }

// Takes `head` by value, so the caller's bytes are left untouched.
Bytes withBytes(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

} // namespace

// For each model: the value-map size, the caption-map size (135 for all three), the kinds of
// captions 0, 228 and 6, the kind of value 51, and the list behind value 200. The rows are
// dereferenced directly, so each of these numbers must be mapped. Model 54 has no descriptor.
TEST(ModelTables, MapSizesAndModelDifferences) {
    struct Case { int model; size_t values; int captionTextKind; int kind51; int list200; } cases[] = {
        {53, 83, 14, 20, 17},
        {47, 90, 11, 6, 22},
        {52, 90, 8, 6, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const ModelDescriptor* d = modelDescriptor(c.model);
        ASSERT_TRUE(d);
        EXPECT_EQ(mapSize(d->valueMap), c.values);
        EXPECT_EQ(mapSize(d->captionMap), 135u);
        EXPECT_EQ(findMapRow(d->captionMap, 0)->kind, c.captionTextKind);
        EXPECT_EQ(findMapRow(d->captionMap, 228)->kind, c.captionTextKind);
        EXPECT_EQ(findMapRow(d->captionMap, 6)->kind, 1);
        EXPECT_EQ(findMapRow(d->valueMap, 51)->kind, c.kind51);
        EXPECT_EQ(findMapRow(d->valueMap, 200)->list->number, c.list200);
        // Ascending numbers, as the look-ups and the terminator rely on.
        for (const MapRow* m : {d->valueMap, d->captionMap})
            for (size_t i = 1; i < mapSize(m); ++i) EXPECT_LT(m[i - 1].number, m[i].number);
    }
    EXPECT_EQ(modelDescriptor(54), nullptr);
}

// Descriptions are looked up by number, and value 287 has none. The equal pointers show the three
// models share one description table rather than holding copies.
TEST(ModelTables, DescriptionsAreShared) {
    const ModelDescriptor* d = modelDescriptor(47);
    EXPECT_EQ(describe(d->captionDescriptions, 5), L"6 строка клише");
    EXPECT_EQ(describe(d->captionDescriptions, 33), L"Пароль кассира 28");
    EXPECT_EQ(describe(d->captionDescriptions, 201), L"Символ разделителя в документах");
    EXPECT_EQ(describe(d->captionDescriptions, 228), L"Наименование типа оплаты 10");
    EXPECT_EQ(describe(d->valueDescriptions, 83), L"Команда \"Печать строки\"");
    EXPECT_EQ(describe(d->valueDescriptions, 287), L"");
    EXPECT_EQ(modelDescriptor(53)->valueDescriptions, d->valueDescriptions);
    EXPECT_EQ(modelDescriptor(52)->captionDescriptions, d->captionDescriptions);
}

// Support follows each model's value map: 61 and 81 exist only on models 47 and 52, while 1, 289
// and -1 are mapped nowhere. The caption check below expects exactly 0-51, 66-121 and 202-228 for
// the default link.
TEST(ValueSupport, FollowsEachModelsMap) {
    struct Case { int number; bool on53, on47, on52; } cases[] = {
        {0, true, true, true}, {1, false, false, false}, {61, false, true, true}, {81, false, true, true},
        {288, true, true, true}, {289, false, false, false}, {-1, false, false, false},
    };
    for (const Case& c : cases) {
        ScriptedLink d53(53), d47(47), d52(52);
        EXPECT_EQ(d53.isValueSupported(c.number), c.on53) << c.number;
        EXPECT_EQ(d47.isValueSupported(c.number), c.on47) << c.number;
        EXPECT_EQ(d52.isValueSupported(c.number), c.on52) << c.number;
    }
    ScriptedLink drv;
    for (int n : {0, 35, 36, 119, 121, 201, 202, 228, 229, 52, 65})
        EXPECT_EQ(drv.isCaptionSupported(n), (n <= 51 || (n >= 66 && n <= 121) || (n >= 202 && n <= 228))) << n;
}

// Whole-field kinds are written once, with no read first. Kind 3 is two BCD bytes with two
// decimals (12.5 as 12 50). Kind 2 is one BCD byte, kind 1 is a two-byte BCD integer (1234 as 12
// 34), and kind 19 is a plain byte (12 as 0x0C). 1.9999999 is close enough to count as 2.
TEST(SetValue, WholeFieldEncodings) {
    struct Case { int model; double value; int number; Bytes write; } cases[] = {
        {53, 12.5, 15, withBytes(address(0x50, 8, 1, 1), {0x12, 0x50})},        // kind 3
        {53, 99.99, 16, withBytes(address(0x50, 8, 2, 1), {0x99, 0x99})},
        {53, 0, 30, withBytes(address(0x50, 8, 16, 1), {0x00, 0x00})},
        {53, 2, 46, withBytes(address(0x50, 2, 1, 20), {0x02})},                 // kind 2
        {53, 99, 46, withBytes(address(0x50, 2, 1, 20), {0x99})},
        {47, 1234, 202, withBytes(address(0x50, 2, 1, 57), {0x12, 0x34})},       // kind 1
        {53, 255, 0, withBytes(address(0x50, 2, 1, 1), {0xFF})},                 // kind 19: plain
        {53, 12, 0, withBytes(address(0x50, 2, 1, 1), {0x0C})},
        {52, 1.9999999, 46, withBytes(address(0x50, 2, 1, 20), {0x02})},         // within tolerance
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " " << c.value << " #" << c.number);
        ScriptedLink drv(c.model);
        drv.expect(c.write, {0x55, 0x00});
        EXPECT_TRUE(drv.setValue(c.number, c.value));
        EXPECT_TRUE(drv.finished());
    }
}

// Bit kinds read the field, replace only their own bits and write one byte back. For kind 7 (bits
// 2-3), value 1 on 0xFF clears to 0xF3 and sets 0x04, giving 0xF7. Kind 20 on 0xAB with value 1
// gives 0xA1. Value 1.7 is truncated to 1, so bit 7 gives 0x80.
TEST(SetValue, BitKindsKeepTheOtherBits) {
    struct Case { int model; double value; int number; uint8_t field; uint8_t current; uint8_t written; } cases[] = {
        {47, 1, 51, 24, 0xFE, 0xFD},    // kind 6: bits 0-1
        {52, 3, 51, 24, 0x00, 0x03},
        {53, 1, 51, 24, 0xAB, 0xA1},    // kind 20: bits 0-3
        {53, 15, 51, 24, 0x50, 0x5F},
        {53, 1, 199, 25, 0xFF, 0xF7},   // kind 7: bits 2-3
        {53, 2, 78, 25, 0xF0, 0xF2},    // kind 6 on every model
        {53, 1, 55, 18, 0x00, 0x04},    // kind 12: bit 2
        {53, 0, 55, 18, 0xFF, 0xFB},
        {53, 1, 207, 18, 0x00, 0x08},   // kind 13: bit 3
        {53, 1, 234, 18, 0x00, 0x10},   // kind 14: bit 4
        {53, 1, 287, 18, 0x01, 0x81},   // kind 17: bit 7
        {53, 0, 287, 18, 0xFF, 0x7F},
        {53, 1.7, 287, 18, 0x00, 0x80}, // truncated, not rounded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " " << c.value << " #" << c.number);
        ScriptedLink drv(c.model);
        // The answer carries an extra 0x77 after the current byte, yet only one byte is written
        // back.
        drv.expect(address(0x46, 2, 1, c.field), {0x55, 0x00, c.current, 0x77})
            .expect(withBytes(address(0x50, 2, 1, c.field), {c.written}), {0x55, 0x00});
        EXPECT_TRUE(drv.setValue(c.number, c.value));
        EXPECT_TRUE(drv.finished());
    }
}

// The `reads` column separates the cases. Whole-field kinds refuse before any exchange. Bit kinds
// refuse after their read: kind 6 on model 47 takes only 0..3, so 256 and 257 are refused rather
// than wrapped; kind 20 stops at 15 and kind 12 at 1. Kind 3 allows 0..99.99 with two decimals,
// kind 2 whole numbers 0..99, kind 1 whole numbers 0..9999, and kind 19 0..255.
TEST(SetValue, OutOfRangeOrTooPreciseIsRefusedBeforeWriting) {
    struct Case { int model; double value; int number; size_t reads; } cases[] = {
        {53, 12.555, 15, 0}, {53, 100, 15, 0}, {53, -0.01, 15, 0},
        {53, 100, 46, 0}, {53, -1, 46, 0}, {53, 2.5, 46, 0},
        {53, 10000, 202, 0}, {53, 1.5, 202, 0},
        {53, 256, 0, 0}, {53, -1, 0, 0},
        {47, 4, 51, 1}, {47, 256, 51, 1}, {47, 257, 51, 1}, {47, -1, 51, 1},   // no wrap modulo 256
        {53, 16, 51, 1}, {53, 2, 55, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " " << c.value << " #" << c.number);
        ScriptedLink drv(c.model);
        if (c.reads) drv.answerAny({0x55, 0x00, 0x00});
        EXPECT_EQ(raisedBy([&] { drv.setValue(c.number, c.value); }), std::make_pair(-6, -1));
        EXPECT_EQ(drv.sent().size(), c.reads);
    }
}

// Unmapped numbers return false or an empty optional, without raising and without sending.
TEST(SetValue, UnmappedNumberIsNoneSilently) {
    for (int model : {52, 47, 53}) {
        ScriptedLink drv(model);
        EXPECT_FALSE(drv.setValue(1, 1));
        EXPECT_FALSE(drv.value(1));
        EXPECT_TRUE(drv.sent().empty());
    }
    ScriptedLink d53(53);
    EXPECT_FALSE(d53.setValue(61, 1));   // only models 47 and 52 have it
}

// The address comes from the model's own map row. Bit kinds extract their bits: 0xA7 gives 7 as
// kind 20's low nibble but 3 as kind 6's bits 0-1. 0x0C gives 3 from bits 2-3. A short kind 3
// answer of 0x12 pads to 12 00 and reads 12.
TEST(Value, DecodesEachKind) {
    struct Case { int model; int number; Bytes field; double expected; } cases[] = {
        {53, 15, {0x12, 0x50}, 12.5},      // kind 3
        {53, 46, {0x42}, 42},              // kind 2
        {53, 202, {0x12, 0x34}, 1234},     // kind 1
        {53, 0, {0xFE}, 254},              // kind 19
        {53, 51, {0xA7}, 7},               // kind 20
        {47, 51, {0xA7}, 3},               // kind 6
        {53, 199, {0x0C}, 3},              // kind 7
        {53, 287, {0x80}, 1},              // kind 17
        {53, 55, {0xFB}, 0},               // kind 12
        {53, 15, {0x12}, 12},              // short answer: missing byte reads as zero
        {53, 15, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " #" << c.number);
        ScriptedLink drv(c.model);
        const MapRow* row = findMapRow(modelDescriptor(c.model)->valueMap, c.number);
        drv.expect(address(0x46, static_cast<uint8_t>(row->table), static_cast<uint8_t>(row->row),
                           static_cast<uint8_t>(row->field)),
                   withBytes({0x55, 0x00}, c.field));
        const std::optional<double> out = drv.value(c.number);
        ASSERT_TRUE(out);
        EXPECT_DOUBLE_EQ(*out, c.expected);
    }
}

// The mapping text is "key:text;" for each entry of the row's list; numeric lists repeat the key
// as text. Value 0 has no list and value 1 is unmapped; both raise (-6, -2) without sending.
TEST(ValueMapping, ListTextOrRefusal) {
    ScriptedLink drv(53);
    std::wstring out;
    out = drv.valueMapping(2);
    EXPECT_EQ(out, L"0:Тип оплаты запрещён;1:Контроль отключать нельзя;2:Контроль отключать можно;");
    out = drv.valueMapping(200);
    EXPECT_EQ(out, L"40:40;41:41;42:42;43:43;44:44;45:45;46:46;47:47;48:48;");
    ScriptedLink d47(47);
    out = d47.valueMapping(211);
    EXPECT_EQ(out.substr(0, 8), L"0:0;1:1;");
    EXPECT_EQ(out.substr(out.size() - 6), L"24:24;");
    EXPECT_EQ(raisedBy([&] { drv.valueMapping(0); }), std::make_pair(-6, -2));   // no list
    EXPECT_EQ(raisedBy([&] { drv.valueMapping(1); }), std::make_pair(-6, -2));   // not mapped
    EXPECT_TRUE(drv.sent().empty());
}

// Text captions are written once, with no read first. The width depends on the model (57, 48 or
// 36): longer text is cut, shorter text is padded with 0x20, and each character goes through
// `TavroDrv::encodeChar`.
TEST(SetCaption, TextWidthFollowsTheModel) {
    const std::wstring sixty(60, L'x');
    struct Case { int model; int number; std::wstring text; size_t width; } cases[] = {
        {53, 0, sixty, 57}, {52, 0, sixty, 48}, {47, 0, sixty, 36}, {53, 228, L"Нал", 57}, {52, 89, L"", 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " #" << c.number);
        ScriptedLink drv(c.model);
        drv.answerAny({0x55, 0x00});
        drv.setCaption(c.number, c.text);
        ASSERT_EQ(drv.sent().size(), 1u);
        const Bytes& cmd = drv.sent()[0].command;
        ASSERT_EQ(cmd.size(), 5 + c.width);
        EXPECT_EQ(cmd[0], 0x50);
        for (size_t i = 0; i < c.width; ++i) {
            uint8_t expected = i < c.text.size() ? TavroDrv::encodeChar(c.text[i]) : 0x20;
            ASSERT_EQ(cmd[5 + i], expected) << i;
        }
    }
}

// Kind 1 reads up to eight hex digits from the start and stops at the first other character,
// right-aligned into four bytes high first. Kind 2 keeps the low four digits in two bytes
// ("123456" gives 34 56). Kind 7 takes dd.mm.yy or a four-digit year and sends three BCD bytes,
// 2010 as 0x10.
TEST(SetCaption, NumberAndDateKinds) {
    struct Case { int number; std::wstring text; Bytes write; } cases[] = {
        {6, L"1234", withBytes(address(0x50, 3, 1, 1), {0x00, 0x00, 0x12, 0x34})},          // kind 1
        {35, L"abcdef019", withBytes(address(0x50, 3, 30, 1), {0xAB, 0xCD, 0xEF, 0x01})},  // 8 digits max
        {34, L"29 and more", withBytes(address(0x50, 3, 29, 1), {0x00, 0x00, 0x00, 0x29})},
        {121, L"30", withBytes(address(0x50, 2, 1, 23), {0x00, 0x30})},                     // kind 2
        {121, L"123456", withBytes(address(0x50, 2, 1, 23), {0x34, 0x56})},
        {119, L"31.03.10", withBytes(address(0x50, 2, 1, 53), {0x31, 0x03, 0x10})},         // kind 7
        {120, L"27.10.2010", withBytes(address(0x50, 2, 1, 54), {0x27, 0x10, 0x10})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        ScriptedLink drv;
        drv.expect(c.write, {0x55, 0x00});
        drv.setCaption(c.number, c.text);
        EXPECT_TRUE(drv.finished());
    }
}

TEST(SetCaption, RefusalsSendNothing) {
    // Captions 300, 52 and -1 are unmapped (-21). Dates missing a part, with an empty part, or
    // empty altogether are malformed (-3).
    struct Case { int number; std::wstring text; int parameterCode; } cases[] = {
        {300, L"x", -21}, {52, L"x", -21}, {-1, L"x", -21},
        {119, L"31.03", -3}, {119, L"31..10", -3}, {119, L"", -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        ScriptedLink drv;
        EXPECT_EQ(raisedBy([&] { drv.setCaption(c.number, c.text); }), std::make_pair(-6, c.parameterCode));
        EXPECT_TRUE(drv.sent().empty());
    }
}

// Reads demand the exact field length: two bytes for kind 2, four for kind 1, three for kind 7;
// any other length raises -15. Leading zeros are dropped, so 00 00 reads "0", and kind 1 gives
// lowercase hex ("ab34"). Kind 7 expands year 10 to 2010. Text keeps its trailing blanks, and an
// empty answer reads as empty text.
TEST(Caption, ReadsEachKindAndChecksAnswerLength) {
    struct Case { int number; Bytes field; std::wstring text; int error; } cases[] = {
        {121, {0x00, 0x30}, L"30", 0},
        {121, {0x00, 0x00}, L"0", 0},
        {121, {0x00, 0x30, 0x00}, L"", -15},
        {121, {0x30}, L"", -15},
        {6, {0x00, 0x00, 0xAB, 0x34}, L"ab34", 0},
        {6, {0x00, 0xAB, 0x34}, L"", -15},
        {119, {0x31, 0x03, 0x10}, L"31.03.2010", 0},
        {119, {0x31, 0x03}, L"", -15},
        {0, {0x0A, 0x8E, 0x92, 0x20, 0x20}, L"Кот  ", 0},   // trailing blanks kept
        {0, {}, L"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hexBytes(c.field));
        ScriptedLink drv;
        // The default link is scripted with rows taken from model 53's caption map.
        const MapRow* row = findMapRow(modelDescriptor(53)->captionMap, c.number);
        drv.expect(address(0x46, static_cast<uint8_t>(row->table), static_cast<uint8_t>(row->row),
                           static_cast<uint8_t>(row->field)),
                   withBytes({0x55, 0x00}, c.field));
        std::wstring out = L"stale";
        if (c.error) {
            EXPECT_EQ(raisedBy([&] { out = drv.caption(c.number); }).first, c.error);
        } else {
            EXPECT_EQ(drv.caption(c.number), c.text);
        }
    }
}

TEST(Caption, UnmappedNumberIsRefused) {
    ScriptedLink drv;
    std::wstring out;
    // Caption 300 is unmapped and is refused before anything is sent.
    EXPECT_EQ(raisedBy([&] { out = drv.caption(300); }), std::make_pair(-6, -21));
    EXPECT_TRUE(drv.sent().empty());
}

TEST(Caption, SameFieldsForHeaderAndTrailerLines) {
    const ModelDescriptor* d = modelDescriptor(53);
    for (int i = 0; i < 6; ++i) {
        const MapRow* header = findMapRow(d->captionMap, i);
        const MapRow* trailer = findMapRow(d->captionMap, 69 + i);
        EXPECT_EQ(header->table, trailer->table);
        EXPECT_EQ(header->row, trailer->row);
        EXPECT_EQ(header->row, i + 1);
    }
    // The last caption, 228, sits at table 12, row 9.
    const MapRow* last = findMapRow(d->captionMap, 228);
    EXPECT_EQ(last->table, 12);
    EXPECT_EQ(last->row, 9);
}
