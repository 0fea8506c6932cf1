// Driver core: registry, state, info, modes, raw commands, service commands, character set.
#include <gtest/gtest.h>

#include <memory>

#include "ScriptedLink.h"
#include "core/StringUtils.h"
#include "fptr/AbstractFptrDriver.h"
#include "fptr/tavro20/ModelTables.h"

using namespace Orn::Test;
using Orn::Fptr::Tavro20::TavroDrv;
using namespace Orn::Fptr;

namespace {

// Turns a ByteBuffer into Bytes, so encoded text can be compared with Bytes literals and printed
// on a mismatch.
Bytes toBytes(const Orn::ByteBuffer& b) { return b.vector(); }

} // namespace

// The registry lists its entries in lookup order 52, 47, 53, each with capability mask 477. Each
// display name must equal the one the model descriptor gives for the same code.
TEST(Registry, ThreeModelsInLookupOrder) {
    size_t n = 0;
    const Orn::Fptr::ModelEntry* e = Orn::Fptr::registryEntries(n);
    ASSERT_EQ(n, 3u);
    const int codes[] = {52, 47, 53};
    const wchar_t* names[] = {L"TAVRO: Lumo-10ПТК / K / ЕНВД", L"TAVRO: Lumo-20ПТК / K / ЕНВД",
                              L"TAVRO: Lumo-30ПТК"};
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(e[i].modelCode, codes[i]);
        EXPECT_EQ(e[i].capabilities, 477u);
        EXPECT_EQ(std::wstring(e[i].displayName), names[i]);
        EXPECT_EQ(std::wstring(Orn::Fptr::Tavro20::modelDescriptor(codes[i])->displayName), names[i]);
    }
}

// 477 is binary 111011101: the bit worth 2 is clear, while those worth 4 and 128 are set. So
// hasCapability answers true as soon as any bit of its mask is present. Codes outside the
// registry, such as 0 and 54, give a null driver.
TEST(Registry, CreatesDriversForKnownModelsOnly) {
    for (int code : {52, 47, 53}) {
        std::unique_ptr<Orn::Fptr::AbstractFptrDriver> d(Orn::Fptr::createDriver(code));
        ASSERT_TRUE(d) << code;
        EXPECT_TRUE(d->isModel(code));
        EXPECT_FALSE(d->isModel(code + 1));
        EXPECT_TRUE(d->hasCapability(128));    // picture mode bit
        EXPECT_FALSE(d->hasCapability(2));     // bit 1 is not in 477
        EXPECT_TRUE(d->hasCapability(2 | 4));  // any bit of the mask counts
    }
    EXPECT_EQ(Orn::Fptr::createDriver(0), nullptr);
    EXPECT_EQ(Orn::Fptr::createDriver(54), nullptr);
}

namespace {
int g_hookCalls = 0;
Orn::Fptr::AbstractFptrDriver* hook(int code) {
    ++g_hookCalls;
    // Code 99 is not a registered model, so it is mapped to 53 to build the ScriptedLink.
    return new ScriptedLink(code == 99 ? 53 : code);
}
} // namespace

// setRegistryHookForTests hands back the previous hook: null when none was set, and the hook
// itself when it is removed. Once it is removed, createDriver goes back to the registry, which
// refuses 99, and the call count stays at one.
TEST(Registry, HookReplacesFactoryUntilRemoved) {
    EXPECT_EQ(Orn::Fptr::setRegistryHookForTests(&hook), nullptr);
    std::unique_ptr<Orn::Fptr::AbstractFptrDriver> d(Orn::Fptr::createDriver(99));
    EXPECT_TRUE(d);
    EXPECT_EQ(g_hookCalls, 1);
    EXPECT_EQ(Orn::Fptr::setRegistryHookForTests(nullptr), &hook);
    EXPECT_EQ(Orn::Fptr::createDriver(99), nullptr);
    EXPECT_EQ(g_hookCalls, 1);
}

// Each case is read as mode plus 256 times flags. An answer led by 0x55 gives the mode from its
// second byte and the flags from its third, so 0x34 and 0x02 make 0x0234. Any other lead byte, or
// an empty answer, gives the fallback 0x0300 rather than nothing.
TEST(State, ModeAndFlagsOrFallbacks) {
    struct Case { Bytes answer; int expected; } cases[] = {
        {{0x55, 0x34, 0x02}, 0x0234},
        {{0x55, 0x00, 0x00}, 0},
        {{0x44, 0x34, 0x02}, 0x0300},   // not a state answer
        {{}, 0x0300},
        {{0x55}, 0},                     // short answer: missing bytes read as zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hexBytes(c.answer));
        ScriptedLink drv;
        drv.expect({0x45}, c.answer);
        const std::optional<ModeState> st = drv.state();
        ASSERT_TRUE(st);
        EXPECT_EQ(st->mode + 256 * st->flags, c.expected);
        EXPECT_TRUE(drv.sent()[0].check);
    }
}

// A failed exchange, here -20, makes state() return an empty optional, whereas an unexpected
// answer still gives the fallback.
TEST(State, FailedExchangeGivesNothingWithoutRaising) {
    ScriptedLink drv;
    drv.failWith({0x45}, -20);
    EXPECT_FALSE(drv.state());
}

// Two-digit years 0 to 89 map into 2000 to 2089, and 90 to 99 into 1990 to 1999.
TEST(TwoDigitYears, NinetiesAreLastCentury) {
    const int cases[][2] = {{0, 2000}, {7, 2007}, {24, 2024}, {89, 2089}, {90, 1990}, {95, 1995}, {99, 1999}};
    for (const auto& c : cases) EXPECT_EQ(TavroDrv::yearFromTwoDigits(c[0]), c[1]) << c[0];
}

namespace {

// Date and time are BCD, one byte per field, and the year goes through yearFromTwoDigits, so 0x95
// gives 1995. Bytes 10 to 13 come back as the serial text 0012AB56. Bytes 14 and 17 are read as
// plain numbers (0x21 is mode 33). Bytes 20 and 21 are the BCD shift number 123.
Bytes statusAnswer() {
    Bytes s(23, 0);
    s[0] = 0x44;
    s[3] = 0x95; s[4] = 0x12; s[5] = 0x31;          // 31.12.95
    s[6] = 0x23; s[7] = 0x59; s[8] = 0x58;          // 23:59:58
    s[9] = 0x0A;                                     // flags, bit 1: shift open
    s[10] = 0x00; s[11] = 0x12; s[12] = 0xAB; s[13] = 0x56;
    s[14] = 53;
    s[17] = 0x21;
    s[20] = 0x01; s[21] = 0x23;
    s[22] = 0xFD;                                    // cheque state 5 in the low bits
    return s;
}

// Answer to the read of register 0x13: byte 3 is receipt state 6, and the BCD digits 0042 and 0199
// give receipt number 42 and document number 199.
const Bytes kReg19 = {0x55, 0x00, 0x31, 0x06, 0x00, 0x42, 0x00, 0x00, 0x01, 0x99};
// Answer to the read of register 0x18: BCD 0x32 gives 32 characters per line, 0x05 0x12 gives 512
// dots, and the rest fill the four settings.
const Bytes kReg24 = {0x55, 0x00, 0x32, 0x05, 0x12, 0x01, 0x00, 0x48, 0x02, 0x00, 0x24};
// Bytes 6 to 8 give version 3.1.2, and BCD 0x12 0x34 gives build 1234. The name bytes decode
// through the register character set, where 0x80 is the Cyrillic а. The leading 0x00 is accepted
// even though it is not 0x55.
const Bytes kDevice = {0x00, 0, 0, 0, 0, 0, 0x03, 0x01, 0x02, 0x12, 0x34, 0x4C, 0x75, 0x6D, 0x6F, 0x80};

// Scripts the five requests info() sends, in its order: state, status, register 0x13, register
// 0x18, then the device.
void scriptInfo(ScriptedLink& drv, const Bytes& status, const Bytes& reg24) {
    drv.expect({0x45}, {0x55, 0x34, 0x02})
        .expect({0x3F}, status)
        .expect({0x91, 0x13, 0x00, 0x00}, kReg19)
        .expect({0x91, 0x18, 0x00, 0x00}, reg24)
        .expect({0xA5}, kDevice);
}

} // namespace

TEST(Info, ReadsEveryAnswerIntoItsValues) {
    ScriptedLink drv;
    scriptInfo(drv, statusAnswer(), kReg24);
    const DeviceInfo d = drv.info();
    EXPECT_TRUE(drv.finished());
    ASSERT_TRUE(d.status && d.cheque && d.print && d.device);

    const Status& s = *d.status;
    struct { const char* name; int64_t got, expected; } values[] = {
        {"year", s.clock.year, 1995}, {"month", s.clock.month, 12}, {"day", s.clock.day, 31},
        {"hour", s.clock.hour, 23}, {"minute", s.clock.minute, 59}, {"second", s.clock.second, 58},
        {"flags", s.flags, 10}, {"shift open", s.shiftOpen, 1}, {"fiscal", s.fiscal, 0}, {"paper", s.paperLoaded, 1},
        {"model", s.model, 53}, {"mode", s.mode, 33}, {"last shift", s.shiftNumber, 123}, {"status's receipt", s.chequeState, 5},
        {"state's mode", d.mode, 0x34},
        {"receipt", d.cheque->chequeState, 6}, {"receipt number", d.cheque->chequeNumber, 42},
        {"document number", d.cheque->documentNumber, 199},
        {"characters", d.print->charLineLength, 32}, {"dots", d.print->pixelLineLength, 512},
        {"setting 1", d.print->setting1, 2}, {"setting 2", d.print->setting2, 1}, {"setting 3", d.print->setting3, 24},
        {"setting 4", d.print->setting4, 48}, {"line", d.charLineLength, 32},
        {"major", d.device->versionMajor, 3}, {"minor", d.device->versionMinor, 1}, {"patch", d.device->versionPatch, 2},
        {"build", d.device->build, 1234},
    };
    for (const auto& v : values) EXPECT_EQ(v.got, v.expected) << v.name;
    EXPECT_EQ(s.serialNumber, L"0012AB56");
    EXPECT_EQ(d.device->name, L"Lumoа");
    EXPECT_EQ(drv.lineWidth(), 32);

    // Only the two register reads get the 45000 timeout; the other requests use -1.
    const int timeouts[] = {-1, -1, 45000, 45000, -1};
    for (size_t i = 0; i < drv.sent().size(); ++i) {
        EXPECT_EQ(drv.sent()[i].timeout, timeouts[i]) << i;
        EXPECT_TRUE(drv.sent()[i].check) << i;
    }
}

// A register 0x18 answer that does not start with 0x55 is not an error. info() falls back to 20
// columns, keeps that width and leaves the print values empty.
TEST(Info, LineParametersAnswerThatIsNotARefusalGivesTwentyColumns) {
    ScriptedLink drv;
    scriptInfo(drv, statusAnswer(), {0x00, 0x01, 0x40});
    const DeviceInfo d = drv.info();
    EXPECT_EQ(d.charLineLength, 20);
    EXPECT_EQ(drv.lineWidth(), 20);
    EXPECT_FALSE(d.print);
}

// A 0x55 answer with a nonzero second byte is a refusal. info() raises that code as the driver's
// error, and the line width keeps its initial 0.
TEST(Info, RefusedRegisterReadRaisesTheRegistersError) {
    ScriptedLink drv;
    drv.expect({0x45}, {0x55, 0x34, 0x02})
        .expect({0x3F}, statusAnswer())
        .expect({0x91, 0x13, 0x00, 0x00}, kReg19)
        .expect({0x91, 0x18, 0x00, 0x00}, {0x55, 0x05});
    EXPECT_EQ(raisedBy([&] { drv.info(); }).first, Orn::errorFromRegisterCode(5));
    EXPECT_EQ(drv.lineWidth(), 0);
}

// A failed status exchange comes out of info() as -1, not as the link's own -20.
TEST(Info, FailedStatusRequestMeansNoLink) {
    ScriptedLink drv;
    drv.expect({0x45}, {0x55, 0x00, 0x00}).failWith({0x3F}, -20);
    EXPECT_EQ(raisedBy([&] { drv.info(); }).first, -1);
}

// With the port closed (third constructor argument false), info() raises -11 before sending
// anything.
TEST(Info, ClosedPortSendsNothing) {
    ScriptedLink drv(53, 477, false);
    EXPECT_EQ(raisedBy([&] { drv.info(); }).first, -11);
    EXPECT_TRUE(drv.sent().empty());
}

// Missing bytes read as zero, so year 0 becomes 2000 and the serial becomes eight zeros. A
// register 0x18 answer of 0x55 0x00 gives 0 columns rather than the fallback 20.
TEST(Info, ShortAnswersReadAsZeros) {
    ScriptedLink drv;
    drv.expect({0x45}, {0x55})
        .expect({0x3F}, {0x44})
        .expect({0x91, 0x13, 0x00, 0x00}, {0x55})
        .expect({0x91, 0x18, 0x00, 0x00}, {0x55, 0x00})
        .expect({0xA5}, {0x00});
    const DeviceInfo d = drv.info();
    ASSERT_TRUE(d.status && d.device);
    EXPECT_EQ(d.status->clock.year, 2000);
    EXPECT_EQ(d.status->serialNumber, L"00000000");
    EXPECT_EQ(d.charLineLength, 0);
    EXPECT_EQ(d.device->name, L"");
}

// setMode first sends 0x48 to leave the current mode. For modes other than 0 it then sends 0x56
// with the mode and the password as eight BCD digits in four bytes. So 30 goes out as 00 00 00 30,
// and a negative password goes out as zero.
TEST(SetMode, LeavesFirstThenEntersWithPassword) {
    struct Case { int mode; int64_t password; std::vector<Bytes> commands; } cases[] = {
        {0, 30, {{0x48}}},
        {4, 30, {{0x48}, {0x56, 0x04, 0x00, 0x00, 0x00, 0x30}}},
        {1, 12345678, {{0x48}, {0x56, 0x01, 0x12, 0x34, 0x56, 0x78}}},
        {2, 0, {{0x48}, {0x56, 0x02, 0x00, 0x00, 0x00, 0x00}}},
        {2, -5, {{0x48}, {0x56, 0x02, 0x00, 0x00, 0x00, 0x00}}},   // none below 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ScriptedLink drv;
        for (const Bytes& cmd : c.commands) drv.expect(cmd, {0x55, 0x00});
        drv.setMode(c.mode, c.password);
        EXPECT_EQ(drv.commands(), c.commands);
    }
}

// If leaving is refused, the error is raised at once and 0x56 is never sent.
TEST(SetMode, RefusalToLeaveStopsBeforeEntering) {
    ScriptedLink drv;
    drv.expect({0x48}, {0x55, 0x66});
    EXPECT_EQ(raisedBy([&] { drv.setMode(1, 30); }).first, Orn::errorFromRegisterCode(0x66));
    EXPECT_EQ(drv.sent().size(), 1u);
}

// runCommand takes each wchar_t as one byte and sends it unchecked with the default timeout. It
// returns the answer bytes as characters, a refusal included, instead of raising.
TEST(RunCommand, SendsLowBytesUncheckedAndReturnsAnswerBytes) {
    ScriptedLink drv;
    drv.expect({0x91, 0x13, 0x00, 0x00}, {0x55, 0x09, 0xFF});
    const wchar_t cmd[] = {0x91, 0x13, 0x00, 0x00};
    EXPECT_EQ(drv.runCommand(std::wstring(cmd, 4)), std::wstring(L"\x55\x09\xFF"));   // a refusal comes back as bytes
    EXPECT_FALSE(drv.sent()[0].check);
    EXPECT_EQ(drv.sent()[0].timeout, -1);
}

// Each service command is one byte, sent checked with the default timeout, and a refusal raises
// the register's error.
TEST(ServiceCommands, OneCheckedByteEach) {
    struct Case { const char* name; void (TavroDrv::*op)(); uint8_t code; } cases[] = {
        {"resetMode", &TavroDrv::resetMode, 0x48},
        {"initTables", &TavroDrv::initTables, 0x71},
        {"resetSettings", &TavroDrv::resetSettings, 0x6B},
        {"resetSummary", &TavroDrv::resetSummary, 0x77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink drv;
        drv.expect({c.code}, {0x55, 0x00, 0x12});
        (drv.*c.op)();
        ASSERT_EQ(drv.sent().size(), 1u);
        EXPECT_TRUE(drv.sent()[0].check);
        EXPECT_EQ(drv.sent()[0].timeout, -1);

        ScriptedLink refused;
        refused.expect({c.code}, {0x55, 0x66});
        EXPECT_EQ(raisedBy([&] { (refused.*c.op)(); }).first, Orn::errorFromRegisterCode(0x66));
    }
}

// Enabling a port that is already open leaves it open rather than failing.
TEST(Connection, EnableDisableFollowThePort) {
    ScriptedLink drv(53, 477, false);
    EXPECT_FALSE(drv.isEnabled());
    drv.setEnabled(true);
    EXPECT_TRUE(drv.isEnabled());
    drv.setEnabled(true);   // already open
    EXPECT_TRUE(drv.isEnabled());
    drv.setEnabled(false);
    EXPECT_FALSE(drv.isEnabled());
}

// setSettings configures the port once. After setDevice(nullptr) the driver reports disabled, and
// setSettings raises -23.
TEST(Connection, SettingsNeedAPort) {
    ScriptedLink drv;
    Orn::Settings s;
    s.set(L"AccessPassword", L"30");
    drv.setSettings(s);
    EXPECT_EQ(drv.port()->configured, 1);
    drv.setDevice(nullptr);
    EXPECT_FALSE(drv.isEnabled());
    EXPECT_EQ(raisedBy([&] { drv.setSettings(s); }).first, -23);
}

// А to Я go to 0x80 to 0x9F, а to п to 0xA0 to 0xAF, and р to я to 0xE0 to 0xEF. Ё and ё share the
// bytes of Е and е, and К goes out as Latin K, 0x4B. $ goes out as 0xFC, and any character without
// a byte as 0x3F.
TEST(CharacterSet, EncodesToRegisterBytes) {
    EXPECT_EQ(toBytes(TavroDrv::encodeText(L"Кот $5 №1", 100)),
              (Bytes{0x4B, 0xAE, 0xE2, 0x20, 0xFC, 0x35, 0x20, 0x24, 0x31}));
    struct Case { wchar_t c; uint8_t b; } cases[] = {
        {L'А', 0x80}, {L'Я', 0x9F}, {L'а', 0xA0}, {L'п', 0xAF}, {L'р', 0xE0}, {L'я', 0xEF},
        {L'Ё', 0x85}, {L'ё', 0xA5}, {L'К', 0x4B}, {L'к', 0xAA}, {L'~', 0x7E}, {L'\0', 0x00},
        {L'€', 0x3F}, {wchar_t(0x00E9), 0x3F}, {wchar_t(0x0402), 0x3F},
    };
    for (const Case& c : cases) EXPECT_EQ(TavroDrv::encodeChar(c.c), c.b) << int(c.c);
}

// Every character a host can send in Windows-1251, as the register receives it: the host's
// byte decoded at the library's edge, then the driver's encoding. Only Ё, ё and № of the page's
// upper half reach the paper; its no-break space came in as a blank.
TEST(CharacterSet, EveryWindows1251ByteReachesTheRegisterAsItsCharacter) {
    // In Windows-1251 terms, 0xC0 to 0xEF (А to п) drop by 0x40, so 0xC0 gives 0x80. 0xF0 to 0xFF
    // (р to я) drop by 0x10, so 0xF0 gives 0xE0.
    for (int b = 0; b < 256; ++b) {
        int want;
        if (b == '$') want = 0xFC;
        else if (b < 0x80) want = b;
        else if (b == 0xA0) want = 0x20;
        else if (b == 0xA8) want = 0x85;
        else if (b == 0xB8) want = 0xA5;
        else if (b == 0xB9) want = 0x24;
        else if (b < 0xC0) want = 0x3F;
        else if (b == 0xCA) want = 0x4B;
        else if (b < 0xF0) want = b - 0x40;
        else want = b - 0x10;
        const std::wstring c = Orn::Utils::String::fromCp1251(std::string(1, static_cast<char>(b)));
        ASSERT_EQ(c.size(), 1u) << b;
        EXPECT_EQ(TavroDrv::encodeChar(c[0]), want) << "byte " << b;
    }
}

// Decoding is not the inverse of encoding. 0x00 to 0x1F are А to Я, 0x80 to 0x9F are а to я, 0x24
// is № and 0xA0 is $. 0xFD and 0xFE are line feed and tab, and unknown bytes become ?. A null
// buffer decodes to an empty string whatever the length.
TEST(CharacterSet, DecodesRegisterBytes) {
    struct Case { uint8_t b; wchar_t c; } cases[] = {
        {0x00, L'А'}, {0x1F, L'Я'}, {0x80, L'а'}, {0x9F, L'я'}, {0x24, L'№'}, {0xA0, L'$'},
        {0xA1, L'_'}, {0xA2, L'-'}, {0x7F, L' '}, {0x41, L'A'}, {0xFD, L'\n'}, {0xFE, L'\t'},
        {0xA3, L'?'}, {0xFC, L'?'}, {0xFF, L'?'},
    };
    for (const Case& c : cases) EXPECT_EQ(TavroDrv::decodeChar(c.b), c.c) << int(c.b);
    const uint8_t name[] = {0x00, 0x80};
    EXPECT_EQ(TavroDrv::decodeText(name, 2), L"Аа");
    EXPECT_EQ(TavroDrv::decodeText(nullptr, 5), L"");
}

// Capacity counts the closing zero, so text longer than capacity minus one is cut there and 0x00
// is added: abcd in 4 gives abc and 0x00. Shorter text goes out unterminated. Capacity 0 sends
// nothing, a negative capacity sets no limit, and empty text sends nothing.
TEST(CharacterSet, FieldCapacityKeepsRoomForTheTerminator) {
    struct Case { const wchar_t* text; int capacity; Bytes bytes; } cases[] = {
        {L"abc", 4, {0x61, 0x62, 0x63}},
        {L"abcd", 4, {0x61, 0x62, 0x63, 0x00}},
        {L"abcdef", 4, {0x61, 0x62, 0x63, 0x00}},
        {L"a", 1, {0x00}},
        {L"abc", 0, {}},
        {L"abcdef", -1, {0x61, 0x62, 0x63, 0x64, 0x65, 0x66}},
        {L"", 4, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toBytes(TavroDrv::encodeText(c.text, c.capacity)), c.bytes) << c.capacity;
}
