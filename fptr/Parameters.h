#pragma once
// The slots of the parameter set that the adapter and the driver share: the driver reads its
// optional inputs from these slots and writes its results into them. Slots no operation reads
// or writes have no name.
#include <cstddef>

namespace Orn::Fptr {

enum Parameter : int {
    kParamModel = 0,             // model byte the register reports
    kParamSumm = 1,              // first amount of a register read (receipt total, drawer cash)
    kParamSumm2 = 6,             // second and third amounts of register 20
    kParamSumm3 = 7,
    kParamDeviceFlags = 8,       // flags byte of the status answer; bit 0 also heads a text field
    kParamTextWrap = 9,          // wrapping of printed text: 0 none, 1 by words, 2 by lines
    kParamAlignment = 10,        // 0 left, 1 centre, 2 right
    kParamDocumentNumber = 12,
    kParamTypeClose = 15,        // payment type that closes a fiscal document
    kParamDocumentType = 16,     // receipt type of a fiscal document, as the API numbers it
    kParamCheckNumber = 17,
    kParamCheckState = 18,       // type of the receipt open in the register, 0 when none
    kParamDepartment = 23,
    kParamDecimals = 26,         // decimals of the amounts the driver reads
    kParamMode = 27,             // mode byte: mode in the low four bits
    kParamShiftNumber = 31,
    kParamReportLine = 32,       // the line a report item fills
    kParamName = 33,             // item name printed with a registration
    kParamUserPassword = 34,     // operator password with which a mode is entered
    kParamCharLineLength = 36,   // characters per printed line
    kParamPrintSetting1 = 37,    // further print settings of register 24
    kParamPrintSetting2 = 38,
    kParamPixelLineLength = 39,  // printed line width in dots
    kParamPrintSetting3 = 40,
    kParamPrintSetting4 = 41,
    kParamInn = 42,
    kParamSerialNumber = 45,
    kParamMachineNumber = 46,
    kParamSecond = 47,
    kParamMinute = 48,
    kParamHour = 49,
    kParamDay = 50,
    kParamMonth = 51,
    kParamYear = 52,             // four digits
    kParamRegisterValue = 53,    // counter of a register read
    kParamShiftOpened = 54,
    kParamSubMode = 55,
    kParamVersionMajor = 56,
    kParamVersionMinor = 57,
    kParamPrintPurpose = 58,     // print station of formatted text, 0 to 2
    kParamVersionBuild = 59,
    kParamVersionPatch = 60,
    kParamDeviceName = 61,
    kParamReportOption = 63,     // option flag of reports 35 and 36
    kParamRegistrationFlags = 64,
    kParamPricePointPosition = 65,
    kParamEklzState = 77,
    kParamEklzCounter = 78,
    kParamLastYear = 79,         // last date and shift of a fiscal-memory range
    kParamLastMonth = 80,
    kParamLastDay = 81,
    kParamLastShift = 82,
    kParamRomBlock = 83,         // fiscal-memory block selector, -1 for all
    kParamTextAttribute1 = 91,   // boolean text attributes, named by their value in the
    kParamTextAttribute4 = 93,   // attribute byte of formatted text and text fields
    kParamTextAttribute2 = 94,
    kParamRecFont = 97,          // receipt tape: font 0 to 4, height selector, two settings
    kParamRecHeight = 98,
    kParamRecSetting1 = 99,
    kParamRecSetting2 = 100,
    kParamJrnFont = 101,         // journal tape: the same four
    kParamJrnHeight = 102,
    kParamJrnSetting1 = 103,
    kParamJrnSetting2 = 104,
};

// Size of a fresh parameter set: every slot above fits.
constexpr size_t kParameterCount = 106;

} // namespace Orn::Fptr
