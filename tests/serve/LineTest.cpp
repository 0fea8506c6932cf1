// A register that goes away and comes back: its line unplugged (the USB adapter pulled out), its
// power cut, off when the service starts. The service answers truly meanwhile, closes and opens
// its line again by itself, settles what the failure left open before the next request, and
// prints every id once.
#include <fcntl.h>
#include <sys/file.h>

#include <future>

#include "emulator/Register.h"
#include "serve/ServeFixture.h"

namespace {

using namespace serve_test;
using Clock = std::chrono::steady_clock;

constexpr int kCloseReceipt = 0x4A;
constexpr int kCashIn = 0x49;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Waits until the emulator has performed the command (not its check-only pass).
bool performed(Orn::Emu::Emulator& emu, int command) {
    return eventually([&] {
        const Orn::Emu::Bytes c = emu.lastCommand();
        return !c.empty() && c[0] == command && !Orn::Emu::Register::checkOnly(c);
    });
}

// The line away while idle: noticed without a request, refused at once meanwhile (nothing done),
// served again by the same worker once the device is back at its path.
TEST_F(Serve, ALineGoneAndBackIsServedAgainByItself) {
    startOnLink();
    ASSERT_EQ(service_->post("/receipts", sale("before")).status, 200);
    const pid_t worker = service_->workerOf("default");
    ASSERT_TRUE(emu_->unplug());
    json away;
    ASSERT_TRUE(eventually([&] { return (away = service_->described("default"))["state"] == "reconnecting"; })) << away;
    EXPECT_EQ(away["up"], false);
    EXPECT_EQ(away["lastError"]["reason"], "missing") << away;
    EXPECT_NE(away["lastError"].value("message", "").find(link()), std::string::npos) << away;
    EXPECT_TRUE(away["since"].is_string());

    const Reply refused = service_->post("/receipts", sale("away"));
    EXPECT_EQ(refused.status, 503) << refused.body;
    EXPECT_EQ(refused.code(), "register_unreachable") << refused.body;
    EXPECT_EQ(refused.body["error"]["printed"], false);
    EXPECT_FALSE(refused.header("Retry-After").empty());
    EXPECT_EQ(service_->get("/status").code(), "register_unreachable");

    ASSERT_TRUE(emu_->plug());
    const Clock::time_point back = Clock::now();
    json served;
    ASSERT_TRUE(eventually([&] { return (served = service_->described("default"))["state"] == "serving"; })) << served;
    std::printf("[ figure ] served again %.1f s after the device came back\n", secondsSince(back));
    const Reply again = service_->post("/receipts", sale("away"));
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.body["receiptNumber"], 2);
    EXPECT_EQ(saleReceipts(), 2);
    EXPECT_EQ(service_->workerOf("default"), worker) << "no restart";
    EXPECT_EQ(served["reconnects"], 1);
    EXPECT_EQ(served["worker"]["restarts"], 0);
    EXPECT_NE(service_->get("/metrics").text.find("norvex_reconnects_total{register=\"default\"} 1\n"), std::string::npos);
}

// The line gone, or the power cut, right after each step of a sale was performed (its answer
// held back, so the host never hears of it): nothing is said printed that was not; what the
// failure left open is annulled (or gone with the power) before the next request; the same id
// then prints once, the receipt closed before the cut answered printed with its numbers.
TEST_F(Serve, TheLineGoneOrThePowerCutAtEveryStepOfASale) {
    startOnLink();
    std::string err;
    ASSERT_TRUE(emu_->keepState(dataDir_ + "/register.state", &err)) << err;
    const struct {
        const char* name;
        int command;
        bool powerCut;
    } cases[] = {{"open, unplugged", 0x92, false},    {"item, unplugged", 0x52, false},
                 {"payment, unplugged", 0x99, false}, {"close, unplugged", kCloseReceipt, false},
                 {"open, power cut", 0x92, true},     {"item, power cut", 0x52, true},
                 {"payment, power cut", 0x99, true},  {"close, power cut", kCloseReceipt, true}};
    int printed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::string("step-") + std::to_string(&c - cases);
        const int annulledBefore = annulled();
        emu_->setAnswerDelay(1000, c.command);
        auto pending = std::async(std::launch::async, [&] { return service_->post("/receipts", sale(id)); });
        ASSERT_TRUE(performed(*emu_, c.command));
        ASSERT_TRUE(c.powerCut ? emu_->powerCut(&err) : emu_->unplug(&err)) << err;
        emu_->setAnswerDelay(0);
        const Reply lost = pending.get();
        const bool closed = c.command == kCloseReceipt;
        EXPECT_EQ(lost.status, 503) << lost.body;
        if (closed) {
            EXPECT_EQ(lost.code(), "outcome_unknown") << lost.body;
            EXPECT_TRUE(lost.body["error"]["printed"].is_null()) << lost.body;
        } else {
            EXPECT_EQ(lost.code(), "register_unreachable") << lost.body;
            EXPECT_EQ(lost.body["error"]["printed"], false) << lost.body;
        }
        EXPECT_EQ(lost.body["error"]["id"], id) << "its outcome holds the register";
        const Reply other = service_->post("/receipts", sale(id + "-other"));
        EXPECT_EQ(other.code(), "busy") << other.body;
        EXPECT_EQ(other.body["error"]["id"], id);
        EXPECT_EQ(saleReceipts(), printed + (closed ? 1 : 0));

        ASSERT_TRUE(emu_->plug(&err)) << err;
        Reply again;
        ASSERT_TRUE(eventually([&] { return (again = service_->post("/receipts", sale(id))).status != 503; })) << again.body;
        ASSERT_EQ(again.status, 200) << again.body;
        EXPECT_EQ(saleReceipts(), ++printed) << "printed once";
        EXPECT_EQ(again.body["receiptNumber"], printed);
        EXPECT_EQ(again.body["documentNumber"], reg([](Orn::Emu::Register& r) { return r.documentNumber() - 1; }))
            << "the document the receipt took: " << again.body;
        EXPECT_EQ(again.body.value("settled", false), closed) << again.body;
        EXPECT_EQ(chequeOpen(), 0);
        // What the line left open was annulled once it was back; the power took it with it.
        EXPECT_EQ(annulled(), annulledBefore + (!closed && !c.powerCut ? 1 : 0));
        EXPECT_EQ(service_->post("/receipts", sale(id + "-other")).status, 200);
        ++printed;
    }
    EXPECT_EQ(sold(), printed * 9100);
}

// A cash in performed as the line went: never answered "nothing printed", settled once the line
// is back, and the drawer holds it once however often the id comes again.
TEST_F(Serve, ACashInTakenAsTheLineWentIsNeverSaidUndone) {
    startOnLink();
    emu_->setAnswerDelay(1000, kCashIn);
    auto pending = std::async(std::launch::async, [&] { return service_->post("/cash-in", json{{"id", "in"}, {"amount", "500.00"}}); });
    ASSERT_TRUE(performed(*emu_, kCashIn));
    ASSERT_TRUE(emu_->unplug());
    emu_->setAnswerDelay(0);
    const Reply lost = pending.get();
    EXPECT_EQ(lost.code(), "outcome_unknown") << lost.body;
    EXPECT_TRUE(lost.body["error"]["printed"].is_null()) << lost.body;
    ASSERT_TRUE(emu_->plug());
    Reply again;
    ASSERT_TRUE(eventually([&] {
        again = service_->post("/cash-in", json{{"id", "in"}, {"amount", "500.00"}});
        return again.status != 503;
    })) << again.body;
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.body["settled"], true);
    EXPECT_EQ(again.body["documentNumber"], 1);
    EXPECT_EQ(service_->post("/cash-in", json{{"id", "in"}, {"amount", "500.00"}}).body, again.body);
    EXPECT_EQ(reg([](Orn::Emu::Register& r) { return r.totals().cashIn; }), 50000);
}

// A receipt left open on the register that the service never knew of (rung on its keyboard, say)
// is annulled at the next sale's open, and the sale goes on.
TEST_F(Serve, AReceiptLeftOpenBehindTheServicesBackIsAnnulled) {
    reg([](Orn::Emu::Register& r) {
        r.execute({0x56, 0x01, 0x00, 0x00, 0x00, 0x30});
        return r.execute({0x92, 0x00, 0x01});
    });
    ASSERT_NE(chequeOpen(), 0);
    const Reply r = service_->post("/receipts", sale("after"));
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(annulled(), 1);
    EXPECT_EQ(saleReceipts(), 1);
}

// A register off when the service starts, its device missing or silent: the service starts all
// the same (also for --device), says why, and serves it once it answers.
TEST_F(Serve, ARegisterOffAtTheStartIsServedOnceItComes) {
    const struct {
        const char* name;
        bool unplugged;
        const char* reason;
    } cases[] = {{"its device missing", true, "missing"}, {"silent", false, "no-answer"}};
    int printed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service_.reset();
        std::string err;
        ASSERT_TRUE(emu_->createLink(link(), &err)) << err;
        if (c.unplugged) ASSERT_TRUE(emu_->unplug());
        else emu_->ignoreEnq(1000000);
        startOn(link());
        json off = service_->described("default");
        EXPECT_NE(off["state"], "serving") << off;
        EXPECT_EQ(off["lastError"]["reason"], c.reason) << off;
        const std::string id = "off-" + std::to_string(&c - cases);
        const Reply refused = service_->post("/receipts", sale(id));
        EXPECT_EQ(refused.code(), "register_unreachable") << refused.body;
        EXPECT_EQ(refused.body["error"]["printed"], false);
        if (c.unplugged) ASSERT_TRUE(emu_->plug());
        else emu_->ignoreEnq(0);
        Reply back;
        ASSERT_TRUE(eventually([&] { return (back = service_->post("/receipts", sale(id))).status != 503; }, 90))
            << back.body;
        EXPECT_EQ(back.status, 200) << back.body;
        EXPECT_EQ(saleReceipts(), ++printed);
    }
}

// Both registers' lines away at once: neither holds the other up, each is served again by its
// own worker once back, in any order.
TEST_F(TwoRegisters, EachLineGoneAndBackOnItsOwn) {
    ASSERT_EQ(sell("hall", "h-0").status, 200);
    ASSERT_EQ(sell("bar", "b-0").status, 200);
    const pid_t hall = service_->workerOf("hall"), bar = service_->workerOf("bar");
    ASSERT_TRUE(emu("hall").unplug());
    ASSERT_TRUE(emu("bar").unplug());
    for (const char* name : kNames)
        EXPECT_TRUE(eventually([&] { return service_->described(name)["state"] == "reconnecting"; })) << name;
    ASSERT_TRUE(emu("bar").plug());
    Reply b;
    ASSERT_TRUE(eventually([&] { return (b = sell("bar", "b-1")).status != 503; })) << b.body;
    EXPECT_EQ(b.status, 200) << b.body;
    EXPECT_EQ(sell("hall", "h-1").code(), "register_unreachable") << "hall is still away";
    ASSERT_TRUE(emu("hall").plug());
    Reply h;
    ASSERT_TRUE(eventually([&] { return (h = sell("hall", "h-1")).status != 503; })) << h.body;
    EXPECT_EQ(h.status, 200) << h.body;
    EXPECT_EQ(saleReceipts("hall"), 2);
    EXPECT_EQ(saleReceipts("bar"), 2);
    EXPECT_EQ(service_->workerOf("hall"), hall);
    EXPECT_EQ(service_->workerOf("bar"), bar);
}

} // namespace

namespace {

// Each reason a device does not open, as the service reports it for a register: the library's
// text naming the device and why, its reason keyword, and requests refused at once meanwhile. A
// device only the setup can mend keeps a service of --device from starting; one that may come
// (unplugged, in use) does not.
TEST(ServeDevices, EachDeviceErrorSaysWhy) {
    const std::string dir = newDataDir();
    Orn::Emu::Emulator held(53);
    ASSERT_TRUE(held.start());
    // Another program holds this one.
    const int holder = ::open(held.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const struct {
        const char* name;
        std::string device;
        const char* reason;
    } cases[] = {{"gone", dir + "/no-such-device", "missing"},
                 {"null", "/dev/null", "not-a-terminal"},
                 {"held", held.devicePath(), "in-use"}};
    std::vector<std::string> args{"serve", "--port", "0", "--data-dir", dir};
    for (const auto& c : cases) {
        args.push_back("--register");
        args.push_back(std::string(c.name) + "=" + c.device);
    }
    Service service(args);
    ASSERT_TRUE(service.up()) << service.errors();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json r = service.described(c.name);
        EXPECT_NE(r["state"], "serving") << r;
        EXPECT_EQ(r["lastError"]["reason"], c.reason) << r;
        EXPECT_NE(r["lastError"].value("message", "").find(c.device + ": " + c.reason), std::string::npos) << r;
        const Reply refused = service.post(std::string("/registers/") + c.name + "/receipts", saleOf("x"));
        EXPECT_EQ(refused.code(), "register_unreachable") << refused.body;
        EXPECT_EQ(refused.body["error"]["printed"], false);
    }

    // For --device: no serial device keeps the service from starting, a missing one does not.
    Orn::Host::ProcessOptions o;
    o.captureErrors = true;
    const std::string other = newDataDir();
    Orn::Host::Process refused(NORVEX_TOOL_PATH, serveArgs("/dev/null", other, "0"), o);
    EXPECT_EQ(refused.line(), "");
    EXPECT_EQ(refused.wait(), 1);
    EXPECT_NE(refused.errors().find("/dev/null: not-a-terminal"), std::string::npos);
    {
        Service missing(dir + "/no-such-device", other);
        EXPECT_TRUE(missing.up()) << missing.errors();
    }
    ::close(holder);
    held.stop();
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(other);
}

} // namespace
