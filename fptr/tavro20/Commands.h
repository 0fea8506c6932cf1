#pragma once
// The command bytes, answer markers, registers and errors this driver exchanges with the
// register. Only the driver and its reports use them.
#include <cstdint>

namespace Orn { namespace Fptr { namespace Tavro20 {

enum Command : uint8_t {
    // state, modes and device information
    kCmdStatus = 0x3F,
    kCmdState = 0x45,
    kCmdExitMode = 0x48,
    kCmdEnterMode = 0x56,
    kCmdReadRegister = 0x91,
    kCmdDeviceType = 0xA5,
    // receipts
    kCmdAnnul = 0x41,
    kCmdDiscount = 0x43,
    kCmdCashIn = 0x49,
    kCmdCloseCheque = 0x4A,
    kCmdSumm = 0x4D,
    kCmdRegisterOutside = 0x4E,   // a registration with no receipt type
    kCmdCashOut = 0x4F,
    kCmdSale = 0x52,
    kCmdReturn = 0x57,
    kCmdCancelCheque = 0x59,
    kCmdResetLastDiscount = 0x78,
    kCmdOpenCheque = 0x92,
    kCmdPrintLastCopy = 0x95,
    kCmdPayment = 0x99,
    kCmdOpenSession = 0x9A,
    kCmdBeginDocument = 0xB0,
    kCmdSummTax = 0xB8,
    // printing and device actions
    kCmdBeep = 0x47,
    kCmdPrintText = 0x4C,
    kCmdPrintHeader = 0x6C,
    kCmdPrintFooter = 0x73,
    kCmdCut = 0x75,
    kCmdOpenDrawer = 0x80,
    kCmdPictureLine = 0x86,        // next line of a picture being read back
    kCmdTextField = 0x87,          // formatted text and text fields
    kCmdDeletePictures = 0x8A,
    kCmdUploadPictureLine = 0x8B,
    kCmdPictureArrayStatus = 0x8C,
    kCmdPrintPictureFromMemory = 0x8D,
    kCmdPrintPictureLine = 0x8E,
    kCmdRawData = 0x8F,
    kCmdPictureStatus = 0x90,
    kCmdCloseUpload = 0x9E,
    kCmdReadPicture = 0x9F,
    // reports, fiscal memory and EKLZ
    kCmdReportZ = 0x5A,
    kCmdReportX = 0x67,
    kCmdReportXNoTape = 0x54,      // the short X report of model 53
    kCmdFiscalRange = 0x63,
    kCmdRomSize = 0x83,
    kCmdRomData = 0x84,
    kCmdRomBlock = 0x9C,
    kCmdEklzActivate = 0xA6,
    kCmdEklzCloseArchive = 0xA7,
    kCmdEklzStatus = 0xAE,
    kCmdEklzDocument = 0xB6,
    kCmdEklzReport = 0xB7,
    kCmdJournalData = 0xC3,
    // tables, clock and service
    kCmdReadField = 0x46,
    kCmdSetTime = 0x4B,
    kCmdWriteField = 0x50,
    kCmdSetSerialNumber = 0x61,
    kCmdFiscalization = 0x62,
    kCmdSetDate = 0x64,
    kCmdResetSettings = 0x6B,
    kCmdInitTables = 0x71,
    kCmdResetSummary = 0x77,
};

// First byte of an answer.
enum Answer : uint8_t {
    kAnswerStatus = 0x44,   // the status request's answer
    kAnswerOk = 0x55,       // every other answer; the error code follows
};

// The register's mode byte: the mode in the low four bits, the sub-mode in the high four.
constexpr int modeByte(int mode, int subMode) { return (subMode << 4) | mode; }

// Errors the register reports that the driver raises itself.
enum RegisterError : int32_t {
    kErrorPaperOut = -3807,           // "Нет бумаги"
    kErrorPrinterLink = -3873,        // "Нет связи с принтером чеков"
    kErrorReportInterrupted = -3883,  // "Снятие отчета прервалось"
    kErrorPictureNumber = -3898,      // "Неверный номер картинки"
    kErrorPrinterFault = -3909,       // "Ошибка печатающего устройства"
};

}}}  // namespace Orn::Fptr::Tavro20
