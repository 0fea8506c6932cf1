#pragma once
// The numbers the adapter's operations stand for: register captions, report types and the
// answers the operations leave (AnswerFields.def).
#include <cstddef>
#include <cstdint>

namespace Orn::Fptr::Norvex {

// Register captions the adapter writes or reads.
enum RegisterCaption : int32_t {
    kCaptionFooterLine = 69,        // "1 строка текста после документа"
    kCaptionFirstHeaderLine = 70,   // header lines printed after each document: 70, 71, ...
    kCaptionAdminName = 118,        // "Имя системного администратора"
    kCaptionAccessPassword = 121,   // "Пароль доступа"
};

// Report types of the driver's report operation.
enum ReportType : int32_t {
    kReportShiftClose = 1,
    kReportX = 2,
};

// The answers the operations leave and their fields, named once in AnswerFields.def: the
// command code of each answer, kAnswer<Name>, and its fields, Field::<Answer><Name>.
enum AnswerCode : int32_t {
#define NORVEX_ANSWER(name, code, fields, who) kAnswer##name = code,
#define NORVEX_FIELD(answer, name, field, what)
#include "adapter/AnswerFields.def"
#undef NORVEX_FIELD
#undef NORVEX_ANSWER
};

namespace Field {
enum : size_t {
#define NORVEX_ANSWER(name, code, fields, who)
#define NORVEX_FIELD(answer, name, field, what) answer##name = field,
#include "adapter/AnswerFields.def"
#undef NORVEX_FIELD
#undef NORVEX_ANSWER
};
} // namespace Field

// Fields 0 to 4 (code, mode and the status words) that every prepared answer has.
constexpr int32_t kStandardAnswerFields = 5;

namespace AnswerTable {
struct Row {
    int32_t code;
    int32_t fields;
};
constexpr Row kRows[] = {
#define NORVEX_ANSWER(name, code, fields, who) {code, fields},
#define NORVEX_FIELD(answer, name, field, what)
#include "adapter/AnswerFields.def"
#undef NORVEX_FIELD
#undef NORVEX_ANSWER
};
// Answers that share a code have as many fields, so the code alone tells the count.
constexpr bool countsAgree() {
    for (const Row& a : kRows)
        for (const Row& b : kRows)
            if (a.code == b.code && a.fields != b.fields) return false;
    return true;
}
static_assert(countsAgree(), "two answers of one code differ in their field count");
} // namespace AnswerTable

// How many fields the answer of this code has; the status fields alone for a code without a row.
constexpr int32_t answerFieldCount(int32_t code) {
    for (const AnswerTable::Row& r : AnswerTable::kRows)
        if (r.code == code) return r.fields;
    return kStandardAnswerFields;
}

} // namespace Orn::Fptr::Norvex
