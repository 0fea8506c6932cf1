#pragma once
// The numbers the adapter's operations stand for: register captions, report types and the
// command codes that land in answer field 0. The API names none of them.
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

// One name for each operation that prepares answer fields; several share a code.

// Fields 0 to 4 (code, mode and the status words) that every prepared answer has.
constexpr int32_t kStandardAnswerFields = 5;

enum AnswerCode : int32_t {
    kAnswerStatus = 0x00,
    kAnswerComment = 0x00,
    kAnswerCloseFiscalDoc = 0x00,
    kAnswerNonFiscalDoc = 0x00,
    kAnswerSeance = 0x01,
    kAnswerOpenShift = 0x02,
    kAnswerResources = 0x03,
    kAnswerOpenCheque = 0x10,
    kAnswerRegistration = 0x11,
    kAnswerPayment = 0x13,
    kAnswerCloseCheque = 0x14,
    kAnswerDiscount = 0x15,
    kAnswerCancelCheque = 0x17,
    kAnswerBarcode = 0x1A,
    kAnswerXReport = 0x30,
    kAnswerShiftClose = 0x31,
    kAnswerCashIn = 0x32,
    kAnswerCashOut = 0x33,
    kAnswerReportXToMemory = 0x34,
    kAnswerNumbers = 0x35,
    kAnswerPayType = 0x36,
    kAnswerReportXExtended = 0x37,
    kAnswerSetPassword = 0x40,
    kAnswerSetHeader = 0x41,
    kAnswerSetDate = 0x42,
    kAnswerDateTime = 0x43,
    kAnswerParamDoc = 0x4D,
    kAnswerSetHeaderNew = 0x4E,
    kAnswerStartNonFiscal = 0x50,
    kAnswerLineNonFiscal = 0x51,
    kAnswerCloseNonFiscal = 0x52,
    kAnswerLinesNonFiscal = 0x56,
    kAnswerFreeDoc = 0x70,
    kAnswerFiscalDoc = 0x73,
    kAnswerJournalRange = 0x7E,
    kAnswerJournalDoc = 0x7F,
    kAnswerJournalShift = 0x84,
    kAnswerSetBaudrate = 0x94,
    kAnswerSerialNumber = 0x96,
    kAnswerKkmInfo = 0x97,
};

} // namespace Orn::Fptr::Norvex
