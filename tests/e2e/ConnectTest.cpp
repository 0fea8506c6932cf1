// Connecting through the C API against the emulator on a real pseudo-terminal: open and close,
// model detection, a receipt left open, missing and busy devices, and link faults.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "emulator/Emulator.h"
#include "norvex.h"
#include "support/BuiltHost.h"
#include "support/EmulatorTrace.h"
#include "support/SilentPty.h"

namespace {

using Orn::Test::commandsSince;
using Orn::Test::lastTraced;
using Orn::Test::Library;
using Clock = std::chrono::steady_clock;

Library& lib() {
    static Library l;
    return l;
}

int32_t openDll(const char* port = "COM1") {
    return lib().call<int32_t, const char*, const char*, const char*, int32_t>("OpenDLL", "Admin", "0", port, 0);
}
int32_t closeDll() { return lib().call<int32_t>("CloseDLL"); }
int32_t getStatus() { return lib().call<int32_t>("GetStatus"); }

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

class Connect : public ::testing::Test {
protected:
    void startEmulator(int model = 53) {
        emu_ = std::make_unique<Orn::Emu::Emulator>(model);
        std::string err;
        ASSERT_TRUE(emu_->start(&err)) << err;
        setenv("NORVEX_TTY", emu_->devicePath().c_str(), 1);
    }
    // The register in its registration mode with a sale receipt open, as a till that stopped
    // halfway leaves it.
    void openReceiptInRegister() {
        emu_->withRegister([](Orn::Emu::Register& r) {
            r.execute({0x56, 0x01, 0x00, 0x00, 0x00, 0x30});   // registration mode, password 30
            r.execute({0x92, 0x00, 0x01});                     // open a sale receipt
            return 0;
        });
    }
    void TearDown() override {
        closeDll();
        unsetenv("NORVEX_TTY");
        unsetenv("NORVEX_READ_ONLY");
        if (emu_) emu_->stop();
    }
    std::unique_ptr<Orn::Emu::Emulator> emu_;
};

TEST_F(Connect, OpensClosesAndRefusesASecondOpen) {
    startEmulator();
    ASSERT_EQ(openDll(), 0);
    EXPECT_EQ(openDll(), 178);
    EXPECT_EQ(lib().call<int32_t>("GetLastDllError"), 178);
    EXPECT_EQ(getStatus(), 0) << "the first connection stays usable";
    EXPECT_EQ(closeDll(), 0);
    EXPECT_EQ(getStatus(), 177);

    // The port is released: another program can take the device exclusively.
    int fd = ::open(emu_->devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);

    EXPECT_EQ(openDll(), 0) << "open again after close";
}

TEST_F(Connect, CancelsAReceiptLeftOpenInTheRegister) {
    startEmulator();
    openReceiptInRegister();
    ASSERT_NE(emu_->withRegister([](Orn::Emu::Register& r) { return r.chequeType(); }), 0)
        << "the emulator should hold an open receipt before the library connects";
    ASSERT_EQ(openDll(), 0);
    EXPECT_EQ(emu_->withRegister([](Orn::Emu::Register& r) { return r.chequeType(); }), 0);
    EXPECT_EQ(emu_->withRegister([](Orn::Emu::Register& r) { return r.mode(); }), 0)
        << "the register is left in no mode after the initial configuration";
}

TEST_F(Connect, MissingDeviceFailsAndCanBeRetried) {
    startEmulator();
    setenv("NORVEX_TTY", "/dev/norvex-no-such-device", 1);
    EXPECT_EQ(openDll(), 61442);
    EXPECT_EQ(getStatus(), 177) << "a failed open leaves the library closed";
    setenv("NORVEX_TTY", emu_->devicePath().c_str(), 1);
    EXPECT_EQ(openDll(), 0);
}

TEST_F(Connect, DeviceHeldByAnotherProgramIsBusy) {
    startEmulator();
    int fd = ::open(emu_->devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    ioctl(fd, TIOCEXCL);
    EXPECT_EQ(openDll(), 61445);
    ::close(fd);
    EXPECT_EQ(openDll(), 0) << "retried once the other program let go";
}

std::string fieldText(int field) {
    std::vector<char> buffer(NORVEX_BUFFER_SIZE, 0);
    lib().call<char*, uint8_t, char*>("GetFldStr", static_cast<uint8_t>(field), buffer.data());
    return buffer.data();
}
uint8_t fieldByte(int field) { return lib().call<uint8_t, uint8_t>("GetFldByte", static_cast<uint8_t>(field)); }

// Opened only to read, the library tells who the register is and changes nothing in it: a receipt
// left open stays open, the register stays in its mode, and every call that would write is refused
// with nothing of it sent. Closed, the next open is an ordinary one again.
TEST_F(Connect, OpenedOnlyToReadTellsTheRegisterAndWritesNothing) {
    startEmulator();
    openReceiptInRegister();
    const auto registerUntouched = [this] {
        EXPECT_EQ(emu_->withRegister([](Orn::Emu::Register& r) { return r.chequeType(); }), 1);
        EXPECT_EQ(emu_->withRegister([](Orn::Emu::Register& r) { return r.mode(); }), 1);
    };
    setenv("NORVEX_READ_ONLY", "1", 1);
    const uint64_t before = lastTraced(*emu_);
    ASSERT_EQ(openDll(), 0);
    EXPECT_EQ(fieldByte(NORVEX_FIELD_STATUS_CODE), 0x98);
    EXPECT_EQ(fieldByte(NORVEX_FIELD_IDENTITY_MODEL), 53);
    EXPECT_EQ(fieldText(NORVEX_FIELD_IDENTITY_MODEL_NAME), "TAVRO: Lumo-30\xcf\xd2\xca");   // cp1251
    EXPECT_FALSE(fieldText(NORVEX_FIELD_IDENTITY_DEVICE_NAME).empty());
    EXPECT_FALSE(fieldText(NORVEX_FIELD_IDENTITY_SERIAL).empty());
    EXPECT_EQ(fieldByte(NORVEX_FIELD_IDENTITY_RECEIPT_OPEN), 1);
    EXPECT_EQ(fieldText(NORVEX_FIELD_IDENTITY_SPEED), "115200");
    EXPECT_EQ(commandsSince(*emu_, before), (std::set<int>{0x3F, 0x45, 0x91, 0xA5})) << "only reads";
    registerUntouched();

    struct Refused {
        const char* call;
        int32_t (*run)();
    };
    const Refused refused[] = {
        {"CancelReceipt", [] { return lib().call<int32_t>("CancelReceipt"); }},
        {"SetDate", [] { return lib().call<int32_t>("SetDate"); }},
        {"XReport", [] { return lib().call<int32_t>("XReport"); }},
        {"ChangeOpName", [] { return lib().call<int32_t, const char*>("ChangeOpName", "Other"); }},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.call);
        const uint64_t from = lastTraced(*emu_);
        EXPECT_EQ(r.run(), 13);
        std::vector<char> message(NORVEX_BUFFER_SIZE, 0);
        lib().call<char*, char*>("GetErrorMessage", message.data());
        EXPECT_NE(std::string(message.data()).find("NORVEX_READ_ONLY"), std::string::npos) << message.data();
        for (const int code : commandsSince(*emu_, from))
            EXPECT_TRUE(code == 0x3F || code == 0x45 || code == 0x91 || code == 0xA5) << std::hex << code;
    }
    EXPECT_EQ(getStatus(), 0) << "reads go on";
    registerUntouched();

    EXPECT_EQ(closeDll(), 0);
    unsetenv("NORVEX_READ_ONLY");
    ASSERT_EQ(openDll(), 0);
    EXPECT_EQ(emu_->withRegister([](Orn::Emu::Register& r) { return r.chequeType(); }), 0)
        << "an ordinary open again: the receipt left open is cancelled";

    // Looked at again with a shift open and no receipt.
    EXPECT_EQ(closeDll(), 0);
    emu_->withRegister([](Orn::Emu::Register& r) {
        r.execute({0x56, 0x01, 0x00, 0x00, 0x00, 0x30});
        r.execute({0x9A, 0x00});   // open the shift
        return 0;
    });
    ASSERT_TRUE(emu_->withRegister([](Orn::Emu::Register& r) { return r.shiftOpen(); }));
    setenv("NORVEX_READ_ONLY", "1", 1);
    ASSERT_EQ(openDll(), 0);
    EXPECT_EQ(fieldByte(NORVEX_FIELD_IDENTITY_SHIFT_OPEN), 1);
    EXPECT_EQ(fieldByte(NORVEX_FIELD_IDENTITY_RECEIPT_OPEN), 0);
    unsetenv("NORVEX_READ_ONLY");
}

// Where nothing answers, opening only to read fails soon and leaves the library closed.
TEST(ReadOnly, NothingAnswersLeavesTheLibraryClosed) {
    Orn::Test::SilentPty silent;
    ASSERT_FALSE(silent.path().empty());
    setenv("NORVEX_TTY", silent.path().c_str(), 1);
    setenv("NORVEX_READ_ONLY", "1", 1);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(openDll(), NORVEX_ERR_SEND_TIMEOUT);
    EXPECT_LT(secondsSince(start), 30.0) << "bounded";
    EXPECT_EQ(closeDll(), NORVEX_ERR_NOT_OPENED);
    unsetenv("NORVEX_READ_ONLY");
    unsetenv("NORVEX_TTY");
}

// The model is detected from the register; the log of a fresh process says which one was found.
TEST_F(Connect, DetectsTheModelOfTheRegister) {
    for (int model : {53, 52}) {
        SCOPED_TRACE(model);
        startEmulator(model);
        const std::string log = std::string(NORVEX_BINARY_DIR) + "/tests/e2e/norvex_log.txt";
        std::remove(log.c_str());
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A fresh process: the logger reads its level once, when the library first logs.
            setenv("QLM9_LOG_LVL", "3", 1);
            setenv("NORVEX_E2E_CHILD", "open", 1);
            execl("/proc/self/exe", "test_e2e", "--gtest_filter=Child.OpenAndClose", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find("Определенная модель ККМ - " + std::to_string(model)), std::string::npos);
        std::remove(log.c_str());
        emu_->stop();
    }
}

TEST_F(Connect, LinkFaultsEndWithTheAnswerOrTheirErrorInTime) {
    startEmulator();
    ASSERT_EQ(openDll(), 0);

    emu_->corruptAnswers(1);   // one bad check byte: the host asks again and gets the answer
    EXPECT_EQ(getStatus(), 0);
    emu_->nakBlocks(3);        // three refused blocks: within the retry budget
    EXPECT_EQ(getStatus(), 0);

    emu_->ignoreEnq(1000000);  // a register that never takes the line: "Нет связи"
    auto t = Clock::now();
    EXPECT_EQ(getStatus(), 62561);
    EXPECT_LT(secondsSince(t), 20.0);
    emu_->ignoreEnq(0);
    EXPECT_EQ(getStatus(), 0) << "the link recovers";

    emu_->dropAnswers(1000000); // the block is taken but never answered: no answer from the device
    t = Clock::now();
    EXPECT_NE(getStatus(), 0);
    EXPECT_LT(secondsSince(t), 60.0);
    emu_->dropAnswers(0);
    EXPECT_EQ(getStatus(), 0);
}

// Runs only as the child process of the model test.
TEST(Child, OpenAndClose) {
    if (!getenv("NORVEX_E2E_CHILD")) GTEST_SKIP() << "runs only as a child of another test";
    EXPECT_EQ(openDll(), 0);
    EXPECT_EQ(closeDll(), 0);
}

} // namespace
