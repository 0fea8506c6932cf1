/*
 * These tests cover the error catalogue and the error and exception types built on it. Lookups by
 * code return a family's text, or a shared "description not available" text when the code has no
 * row in that family. An error object stores a code, a parameter code and an optional text, and it
 * resolves its description from that stored text first and then from its own class's table, so
 * Error, NorvexError and PayCardError answer differently for the same code. Exception forces the
 * code to -6 whenever a parameter code is given. raiseError throws a plain or custom-text
 * exception, and errorFromRegisterCode maps register result codes onto driver codes.
 */
#include <gtest/gtest.h>

#include <set>

#include "adapter/NorvexError.h"
#include "core/Error.h"
#include "core/ErrorCatalogue.h"
#include "core/Platform.h"

using namespace Orn;
using Orn::Fptr::Norvex::NorvexError;

namespace {

struct TextCase {
    int32_t code;
    const wchar_t* text;
};

} // namespace

TEST(ErrorCatalogue, TablesHaveTheirRowsAndNoDuplicateKeys) {
    using namespace Catalogue;
    // The table sizes are pinned, so adding or losing a row must be matched here.
    EXPECT_EQ(kDriverTableSize, 24u);
    EXPECT_EQ(kScaleLPTableSize, 21u);
    EXPECT_EQ(kScaleTableSize, 6u);
    EXPECT_EQ(kApiResultTableSize, 98u);
    EXPECT_EQ(kPayCardTextCount, 18u);

    std::set<int32_t> api;
    // Putting every API code into a set detects duplicates: the set comes out smaller than the
    // table.
    for (size_t i = 0; i < kApiResultTableSize; ++i) api.insert(kApiResultTable[i].code);
    EXPECT_EQ(api.size(), kApiResultTableSize);

    // One register byte must name one error, or the mapping depends on table order.
    std::set<int> bytes;
    std::set<int32_t> codes;
    size_t withByte = 0;
    // Every Fptr code must lie between -3971 and -3800 and be unique. Only rows that carry a
    // register byte count toward the byte check.
    for (size_t i = 0; i < kFptrTableSize; ++i) {
        codes.insert(kFptrTable[i].code);
        EXPECT_TRUE(kFptrTable[i].code >= -3971 && kFptrTable[i].code <= -3800) << kFptrTable[i].code;
        if (kFptrTable[i].registerByte == kNoByte) continue;
        ++withByte;
        bytes.insert(kFptrTable[i].registerByte);
    }
    // Bytes from the separate byte-to-driver-code table go into the same set. If a byte appears
    // twice anywhere in the two tables, the set ends up smaller than withByte.
    for (size_t i = 0; i < kRegisterBytesToDriverCodesSize; ++i) {
        ++withByte;
        bytes.insert(kRegisterBytesToDriverCodes[i].registerByte);
    }
    EXPECT_EQ(codes.size(), kFptrTableSize);
    EXPECT_EQ(bytes.size(), withByte);
}

// -3806 and -3946 to -3948 lie inside the Fptr range but have no row. -3972 lies just past the
// range, and -2001 belongs to the scale family, so all of these fall back to the shared text.
TEST(ErrorCatalogue, FamilyTextsSpotChecks) {
    const TextCase fptr[] = {
        {0, L"Ошибок нет"},
        {-6, L"Недопустимое значение"},
        {-199, L"Неопознанная ошибка"},
        {-2, L"Описание ошибки недоступно"},
        {-3800, L"В ККМ нет денег для выплаты"},
        {-3807, L"Нет бумаги"},
        {-3806, L"Описание ошибки недоступно"},
        {-3946, L"Описание ошибки недоступно"},
        {-3947, L"Описание ошибки недоступно"},
        {-3948, L"Описание ошибки недоступно"},
        {-3971, L"Операция невозможна, недостаточно питания"},
        {-3972, L"Описание ошибки недоступно"},
        {-2001, L"Описание ошибки недоступно"},  // another family's code
        {-30001, L"Описание ошибки недоступно"},
        {-30005, L"Описание ошибки недоступно"},
    };
    for (const auto& c : fptr) EXPECT_EQ(fptrErrorText(c.code), c.text) << c.code;

    EXPECT_EQ(scaleLPErrorText(-2001), L"Неверный PLU");
    EXPECT_EQ(scaleLPErrorText(-2099), L"Неизвестная ошибка оборудования");
    EXPECT_EQ(scaleLPErrorText(-20), L"Нет ответа от устройства");
    EXPECT_EQ(scaleLPErrorText(-3807), L"Описание ошибки недоступно");
    EXPECT_EQ(scaleErrorText(-2705), L"Неверное значение массы тары");
    EXPECT_EQ(scaleErrorText(-2706), L"Описание ошибки недоступно");

    // -6103 lies between codes that do have rows, but it has none itself and so falls back.
    const TextCase rcpprn[] = {
        {-6001, L"Нет бумаги"},
        {-6021, L"Нет данных для печати задания"},
        {-6040, L"Печать текста не поддерживается в данной модели оборудования"},
        {-6050, L"Неверное значение в поле StatusErrorIndex"},
        {-6053, L"Значение в поле CodePage не поддерживается в данной модели оборудования"},
        {-6071, L"Значение в поле FontItalic не поддерживается в данной модели оборудования"},
        {-6093, L"Некорректный размер рисунка"},
        {-6107, L"Неверное значение в поле FlowControl"},
        {-6103, L"Описание ошибки недоступно"},
    };
    for (const auto& c : rcpprn) EXPECT_EQ(rcpprnErrorText(c.code), c.text) << c.code;
}

// Code 0 has its own "no parameter errors" text. Gaps such as -35, codes past the range such as
// -201, and positive codes fall back.
TEST(ErrorCatalogue, ParameterTexts) {
    const TextCase cases[] = {
        {0, L"Ошибок в параметрах нет"},
        {-1, L"Ошибка в Value"},
        {-18, L"Ошибка в произведении Price*Quantity"},
        {-60, L"Ошибка в AccessPassword"},
        {-117, L"Ошибка в CaptionTable"},
        {-200, L"Ошибка в строке настроек"},
        {-35, L"Описание ошибки недоступно"},
        {-201, L"Описание ошибки недоступно"},
        {5, L"Описание ошибки недоступно"},
    };
    for (const auto& c : cases) EXPECT_EQ(parameterErrorText(c.code), c.text) << c.code;
}

// The optional out-pointer reports whether a row matched. Code 0 has its own text and sets it
// true, while 16 gets the fallback and sets it false. API codes can be large positive values such
// as 0xFA10.
TEST(ErrorCatalogue, ApiResultLookupByExactCode) {
    bool found = false;
    EXPECT_EQ(apiResultText(0, &found), L"Ошибок нет. Счетчики обновлены");
    EXPECT_TRUE(found);
    EXPECT_EQ(apiResultText(177), L"DLL не подключена");
    EXPECT_EQ(apiResultText(0xFA10), L"Переполнение денежного счетчика (вычисленный процент скидки/наценки превышает 999.99%)");
    EXPECT_EQ(apiResultText(0xF461), L"Таймаут передачи");
    EXPECT_EQ(apiResultText(16, &found), L"Описание ошибки недоступно");
    EXPECT_FALSE(found);
}

// A NorvexError with empty stored text takes the family text for -3807, and any non-empty stored
// text wins over the table. A plain Error resolves -3807 and parameter codes to the fallback,
// because its tables lack them. A PayCardError gives empty text for -3807. clear() resets both
// codes to 0, so the description becomes code 0's text.
TEST(ErrorClasses, DescriptionPrefersStoredTextThenFamilyTable) {
    NorvexError e;
    e.set(-3807, 0, L"");
    EXPECT_EQ(e.description(), L"Нет бумаги");
    e.set(-3807, 0, L"Своя причина");
    EXPECT_EQ(e.description(), L"Своя причина");

    e.set(-6, -60, L"");
    EXPECT_EQ(e.description(), L"Недопустимое значение");
    EXPECT_EQ(e.parameterDescription(), L"Ошибка в AccessPassword");

    Error plain;
    plain.set(-6, -60, L"");
    EXPECT_EQ(plain.parameterDescription(), L"Описание ошибки недоступно");
    plain.set(-3807, 0, L"");
    EXPECT_EQ(plain.description(), L"Описание ошибки недоступно");  // the driver table only

    PayCardError card;
    card.set(-3807, 0, L"");
    EXPECT_EQ(card.description(), L"");

    e.clear();
    EXPECT_EQ(e.code(), 0);
    EXPECT_EQ(e.parameterCode(), 0);
    EXPECT_EQ(e.description(), L"Ошибок нет");
}

TEST(ErrorClasses, AssignCarriesTheResolvedText) {
    NorvexError fromPlain;
    // Assigning a plain Exception keeps its code and resolves the text through NorvexError's own
    // table.
    fromPlain.assign(Exception(-3807, 0));
    EXPECT_EQ(fromPlain.code(), -3807);
    EXPECT_EQ(fromPlain.description(), L"Нет бумаги");

    NorvexError fromCustom;
    fromCustom.assign(CustomDescriptionException(-20, L"нет ответа на ENQ", 0));
    EXPECT_EQ(fromCustom.description(), L"нет ответа на ENQ");

    // Copying from another error stores what the source resolved, even across families.
    Error copy;
    // The copy receives the text already resolved by the source, so a plain Error shows "no paper"
    // even though its own table would give the fallback.
    copy.assign(fromPlain);
    EXPECT_EQ(copy.code(), -3807);
    EXPECT_EQ(copy.description(), L"Нет бумаги");
}

TEST(Exceptions, ParameterCodeForcesInvalidValue) {
    // A non-zero parameter code replaces the code with -6 and keeps the parameter code as given. A
    // plain exception carries no text of its own. With parameter code 0, the code stays -20.
    Exception e(-27, -41);
    EXPECT_EQ(e.code(), -6);
    EXPECT_EQ(e.parameterCode(), -41);
    EXPECT_EQ(e.description(), L"");
    EXPECT_EQ(Exception(-20, 0).code(), -20);
}

TEST(Exceptions, Messages) {
    // A plain exception's message shows only the code. A custom one adds " - " and its text
    // converted by Platform::toAnsi.
    EXPECT_EQ(Exception(-20, 0).message(), "QLM Error (-20)");
    const CustomDescriptionException c(-6, L"Нет бумаги", 0);
    EXPECT_EQ(c.message(), "QLM Error (-6 - " + Platform::toAnsi(L"Нет бумаги") + ")");
    // Windows-1251 bytes of "Нет бумаги".
    EXPECT_EQ(c.message(), "QLM Error (-6 - \xCD\xE5\xF2 \xE1\xF3\xEC\xE0\xE3\xE8)");
}

TEST(RaiseError, ThrowsTheRightKind) {
    // Code 0 raises nothing, even with a parameter code and a text.
    EXPECT_NO_THROW(raiseError(0, -41, L"ignored"));

    // CustomDescriptionException is caught first, so a plain -20 without text fails if it arrives
    // as the custom type.
    try {
        raiseError(-20);
        FAIL() << "no throw";
    } catch (const CustomDescriptionException&) {
        FAIL() << "plain error raised with a text";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), -20);
        EXPECT_EQ(e.parameterCode(), 0);
    }

    try {
        raiseError(-27, -41);
        FAIL() << "no throw";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), -6);
        EXPECT_EQ(e.parameterCode(), -41);
    }

    try {
        raiseError(-3807, 0, L"бумага");
        FAIL() << "no throw";
    } catch (const Exception& e) {
        // Giving a text makes raiseError throw the custom type, and its description is exactly
        // that text.
        EXPECT_NE(dynamic_cast<const CustomDescriptionException*>(&e), nullptr);
        EXPECT_EQ(e.description(), L"бумага");
    }
}

TEST(RegisterCodes, MapOntoErrorCodes) {
    const struct {
        int32_t in;
        int32_t out;
    } cases[] = {
        {0, 0},      {-15, -15},   {1, -3833},   {8, -3803},   {103, -3807}, {152, -3800},
        {230, -3971}, {187, -3946}, {24, -17},    {107, -17},   {173, -17},   {70, -10},
        {102, -16},  {122, -12},   {163, -12},   {2, -199},    {231, -199},  {100000, -199},
    };
    // 0 stays 0 and negative codes pass through unchanged. Some register codes map to Fptr codes,
    // while several share one driver code (24, 107 and 173 all map to -17). Codes without a
    // mapping, including 2, 231 and 100000, become -199.
    for (const auto& c : cases) EXPECT_EQ(errorFromRegisterCode(c.in), c.out) << c.in;
}
