#pragma once
// A scripted stand-in for the register driver: records every call as text in one shared
// journal (across driver replacement) and fails the calls it is told to fail.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/Value.h"
#include "fptr/AbstractFptrDriver.h"

namespace adapter_test {

enum class Failure { Register, OutOfMemory, Standard, Unknown };

struct Fault {
    Failure kind = Failure::Register;
    int32_t code = 0;
    int32_t parameterCode = 0;
};

struct Script {
    // What info() reports.
    int model = 52;
    int flags = 0x08;
    int checkState = 0;
    std::wstring serial;
    bool shiftOpened = false;
    // What state() reports: the mode byte and the flags byte, or nothing for a failed exchange.
    std::optional<Orn::Fptr::ModeState> state = Orn::Fptr::ModeState{0x00, 0x01};
    double value57 = 7;
    // Optional answers for the receipt and document operations (absent: not told).
    std::optional<int64_t> checkNumber;  // register 19's receipt number in info()
    int pixelLineLength = -1;            // register 24 in info() (absent when negative)
    int charLineLength = -1;             // register 24 read on its own (absent when negative)
    std::map<int, double> values;        // value() results besides 57
    std::map<int, double> registers;     // amount registers (default 12.34)
    // Amount registers by operation and payment type, when set (else `registers`).
    std::function<double(int reg, int first, int second)> amounts;
    std::map<int, int64_t> counts;       // count registers
    int64_t lastShift = 0;               // register 21
    Orn::Fptr::ShiftState shift;         // register 18
    Orn::Fptr::FiscalizationRecord fiscalization;   // register 27
    Orn::Fptr::EklzRecord eklz;          // register 28
    int64_t remainder = 0;               // payment() outputs
    int64_t change = 0;
    std::wstring captionText;            // caption() result
    size_t textFieldLimit = 110;         // longest text textFieldFits() accepts
    int shiftNumber = 0;          // the last closed shift
    // Control-tape lines handed out by the journal-data report (beginReport 41).
    std::vector<std::wstring> tape;
    // Changes to what info() reports, after the fixed ones above.
    std::function<void(Orn::Fptr::DeviceInfo&)> onInfo;
    // Texts of printText and printFormattedText, in order.
    std::vector<std::wstring> printed;
    // A call whose text (for example "setValue 235=3") or bare name ("info") is listed fails.
    std::map<std::string, Fault> faults;

    // What fiscalCommandTaken() says (beginCall clears it).
    bool fiscalTaken = false;

    std::vector<std::string> calls;
    std::vector<int> createdModels;
    int port = -1;     // "Port" of the last setSettings
    int64_t password = -1;   // the operator password of the last setMode
    bool enabled = false;

    std::vector<std::string> callsFrom(const std::string& first) const;
    size_t count(const std::string& call) const;
};

Script& script();
Orn::Fptr::AbstractFptrDriver* fakeRegistry(int modelCode);

} // namespace adapter_test
