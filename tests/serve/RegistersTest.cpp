// Several registers in one service, each by a worker process of its own: each prints only its
// own receipts from its own ledger; one that stops answering, or whose worker is killed in the
// middle of a receipt, stops nothing else and still prints each id at most once.
#include <signal.h>

#include <future>

#include "serve/ServeFixture.h"
#include "support/TempLink.h"

namespace {

using namespace serve_test;

constexpr int kDeadLine = 1000000;   // line requests ignored until the test brings the line back

TEST_F(TwoRegisters, EachPrintsOnlyItsOwnReceipts) {
    // Both at once, from two tills.
    auto hall = std::async(std::launch::async, [this] {
        int printed = 0;
        for (int i = 0; i < 3; ++i) printed += sell("hall", "hall-" + std::to_string(i)).status == 200;
        return printed;
    });
    int bar = 0;
    for (int i = 0; i < 2; ++i) bar += sell("bar", "bar-" + std::to_string(i)).status == 200;
    EXPECT_EQ(hall.get(), 3);
    EXPECT_EQ(bar, 2);
    // Each register's ledger is its own: the same id is a receipt on each.
    EXPECT_EQ(sell("hall", "same").status, 200);
    EXPECT_EQ(sell("bar", "same").status, 200);
    EXPECT_EQ(sell("bar", "same").body["receiptNumber"], 3) << "repeated, answered from bar's ledger";
    EXPECT_EQ(saleReceipts("hall"), 4);
    EXPECT_EQ(saleReceipts("bar"), 3);
    EXPECT_EQ(service_->get("/registers/hall/receipts/hall-2").body["state"], "printed");
    EXPECT_EQ(service_->get("/registers/bar/receipts/hall-2").code(), "not_found");
    for (const char* name : kNames)
        EXPECT_TRUE(std::filesystem::exists(dataDir_ + "/" + name + "/norvex_serve.db")) << name;

    const struct {
        std::string method, path;
        const char* code;
    } nowhere[] = {{"POST", "/receipts", "not_found"},   // no register of --device here
                   {"GET", "/status", "not_found"},
                   {"GET", "/registers/kiosk/status", "not_found"}};
    for (const auto& n : nowhere) EXPECT_EQ(service_->request(n.method, n.path, saleOf("x").dump()).code(), n.code) << n.path;

    const json listed = service_->get("/registers").body["registers"];
    ASSERT_EQ(listed.size(), 2u) << listed;
    for (const json& r : listed) {
        EXPECT_EQ(r["state"], "serving") << r;
        EXPECT_EQ(r["path"], "/registers/" + r["name"].get<std::string>());
        EXPECT_EQ(r["lastReceipts"][0]["id"], "same");
    }
}

// One register silent (its line dead) or gone (its emulator stopped): its own routes answer
// 503, the other prints on, and the list tells which is which.
TEST_F(TwoRegisters, ARegisterThatStopsAnsweringStopsNothingElse) {
    const struct {
        const char* name;
        bool stop;
    } cases[] = {{"silent", false}, {"gone", true}};
    int printed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stop) emu("hall").stop();
        else emu("hall").ignoreEnq(kDeadLine);
        auto hall = std::async(std::launch::async, [&] { return sell("hall", std::string("h-") + c.name); });
        for (int i = 0; i < 3; ++i) EXPECT_EQ(sell("bar", c.name + std::to_string(i)).status, 200);
        printed += 3;
        const Reply h = hall.get();
        EXPECT_EQ(h.status, 503) << h.body;
        EXPECT_EQ(h.body["error"]["printed"], false) << h.body;
        EXPECT_EQ(saleReceipts("bar"), printed);
        EXPECT_EQ(service_->described("hall")["up"], false);
        // Its line is closed and opened again, until the register is back.
        EXPECT_TRUE(eventually([&] { return service_->described("hall")["state"] == "reconnecting"; }))
            << service_->described("hall");
        EXPECT_EQ(service_->described("bar")["state"], "serving");
        if (!c.stop) {
            emu("hall").ignoreEnq(0);
            Reply back;
            ASSERT_TRUE(eventually([&] { return (back = sell("hall", "h-silent")).status != 503; }));
            EXPECT_EQ(back.status, 200) << back.body;
            EXPECT_EQ(saleReceipts("hall"), 1) << "the same id, once the line is back";
        }
    }
}

// The worker killed at each step of a sale (the emulator slowed so that the kill lands there):
// the request running answers outcome_unknown, a new worker is started and settles its ledger
// first, and the same id then answers the truth, printed once. Killed during the close with the
// line dead as well, the new worker cannot start at once: meanwhile the id answers
// outcome_unknown and any other request busy, naming it, without reaching either register.
TEST_F(TwoRegisters, AWorkerKilledInTheMiddleOfAReceipt) {
    const struct {
        const char* name;
        int command;
        bool lineDead;
    } cases[] = {{"open", 0x92, false}, {"item", 0x52, false}, {"payment", 0x99, false}, {"close", 0x4A, false},
                 {"close, the line dead", 0x4A, true}};
    int printed = 0, restarts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "k-" + std::to_string(printed);
        Orn::Emu::Emulator& hall = emu("hall");
        const pid_t worker = service_->workerOf("hall");
        ASSERT_GT(worker, 0);
        hall.setAnswerDelay(30);
        auto pending = std::async(std::launch::async, [&] { return sell("hall", id); });
        ASSERT_TRUE(eventually([&] { return hall.lastCommand().size() && hall.lastCommand()[0] == c.command; }));
        if (c.lineDead) hall.ignoreEnq(kDeadLine);
        ASSERT_EQ(::kill(worker, SIGKILL), 0);
        const Reply lost = pending.get();
        hall.setAnswerDelay(0);
        EXPECT_EQ(lost.code(), "outcome_unknown") << lost.body;
        EXPECT_EQ(lost.body["error"]["id"], id);
        EXPECT_TRUE(lost.body["error"]["printed"].is_null());
        if (c.lineDead) {
            EXPECT_EQ(sell("hall", id).code(), "outcome_unknown");
            const Reply other = sell("hall", "another");
            EXPECT_EQ(other.code(), "busy") << other.body;
            EXPECT_EQ(other.body["error"]["id"], id);
            EXPECT_EQ(sell("bar", "bar-" + id).status, 200) << "the other register prints on";
            hall.ignoreEnq(0);
        }
        Reply again;
        ASSERT_TRUE(eventually([&] { return (again = sell("hall", id)).status != 503; })) << again.body;
        EXPECT_EQ(again.status, 200) << again.body;
        EXPECT_EQ(saleReceipts("hall"), ++printed) << "printed once";
        EXPECT_EQ(service_->get("/registers/hall/receipts/" + id).body["state"], "printed");
        EXPECT_NE(service_->workerOf("hall"), worker);
        EXPECT_EQ(service_->described("hall")["worker"]["restarts"], ++restarts);
    }
    EXPECT_EQ(saleReceipts("bar"), 1);
}

// The worker stopped (SIGSTOP) while requests of 60 KB pile up towards it (each twice that in
// its message: the body's escapes escaped again): the front writes what the socket takes and
// waits to write the rest. Killed then, the requests it got whole may have run
// (outcome_unknown); those it never got whole are answered register_unreachable, nothing done,
// and held in no doubt. Each prints once in the end.
TEST_F(TwoRegisters, ARequestTheWorkerNeverGotIsNotInDoubt) {
    const pid_t worker = service_->workerOf("hall");
    ASSERT_EQ(::kill(worker, SIGSTOP), 0);
    const auto big = [](const std::string& id) {
        json sale = saleOf(id);
        sale["pad"] = std::string(30 * 1024, '"');
        return sale.dump();
    };
    std::vector<std::future<Reply>> posts;
    for (int i = 0; i < 6; ++i)
        posts.push_back(std::async(std::launch::async, [&, i] {
            return service_->post("/registers/hall/receipts", big("big-" + std::to_string(i)));
        }));
    std::this_thread::sleep_for(std::chrono::seconds(2));   // the writes that fit are done
    ASSERT_EQ(::kill(worker, SIGKILL), 0);
    ::kill(worker, SIGCONT);
    int unsent = 0, doubted = 0;
    for (auto& p : posts) {
        const Reply r = p.get();
        if (r.code() == "outcome_unknown") {
            ++doubted;
            EXPECT_TRUE(r.body["error"]["printed"].is_null()) << r.body;
            continue;
        }
        ++unsent;
        EXPECT_EQ(r.code(), "register_unreachable") << r.body;
        EXPECT_EQ(r.body["error"]["printed"], false) << r.body;
        EXPECT_TRUE(r.body["error"].value("id", "").empty()) << "holds nothing in doubt: " << r.body;
    }
    EXPECT_GT(unsent, 0) << "every request was written whole: the socket took more than it should";
    EXPECT_GT(doubted, 0);
    for (int i = 0; i < 6; ++i) {
        Reply again;
        const std::string id = "big-" + std::to_string(i);
        ASSERT_TRUE(eventually([&] { return (again = service_->post("/registers/hall/receipts", big(id))).status != 503; }))
            << again.body;
        EXPECT_EQ(again.status, 200) << again.body;
    }
    EXPECT_EQ(saleReceipts("hall"), 6) << "each once";
}

// A register that cannot be opened at the start does not keep the service from serving the
// others; it is tried again and served once it opens.
TEST_F(TwoRegisters, ARegisterThatDoesNotOpenAtTheStart) {
    emu("bar").ignoreEnq(kDeadLine);
    start();
    EXPECT_EQ(sell("hall", "h-1").status, 200);
    const Reply bar = sell("bar", "b-1");
    EXPECT_EQ(bar.status, 503) << bar.body;
    EXPECT_EQ(bar.body["error"]["printed"], false);
    EXPECT_NE(service_->described("bar")["state"], "serving");
    emu("bar").ignoreEnq(0);
    Reply back;
    ASSERT_TRUE(eventually([&] { return (back = sell("bar", "b-1")).status != 503; }));
    EXPECT_EQ(back.status, 200) << back.body;
    EXPECT_EQ(saleReceipts("bar"), 1);
}

// --device's register by the name --name gives it, its root routes kept for the tills using them.
TEST_F(Serve, TheRegisterOfDeviceByItsName) {
    start({"--name", "kassa-1"});
    ASSERT_EQ(service_->post("/receipts", sale("r-1")).status, 200);
    ASSERT_EQ(service_->post("/registers/kassa-1/receipts", sale("r-2")).status, 200);
    EXPECT_EQ(service_->post("/registers/default/receipts", sale("r-3")).status, 404);
    const json listed = service_->get("/registers").body["registers"];
    ASSERT_EQ(listed.size(), 1u) << listed;
    EXPECT_EQ(listed[0]["name"], "kassa-1");
    EXPECT_EQ(listed[0]["path"], "/registers/kassa-1");
    EXPECT_EQ(listed[0]["root"], true);
    EXPECT_EQ(saleReceipts(), 2);
}

TEST(ServeRegisters, ItsCommandLine) {
    // A link to a device is that device: two workers on it would each find it held by the other.
    const Orn::Test::TempLink link("/dev/null", "norvex-serve-null");
    ASSERT_TRUE(link.made());
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"serve", "--register", "Hall=/dev/null"}, "NAME=DEVICE[@SPEED]"},
        {{"serve", "--register", "hall"}, "NAME=DEVICE[@SPEED]"},
        {{"serve", "--register", "hall=/dev/null@19200"}, "the speed 19200 is none of the register's: 115200"},
        {{"serve", "--register", "hall=@9600"}, "no device"},
        {{"serve", "--register", "a=/dev/null", "--register", "a=/dev/zero"}, "the name a is taken"},
        {{"serve", "--emulator", "--register", "default=/dev/null"}, "taken by the register of --device"},
        {{"serve", "--emulator", "--name", "kassa", "--register", "kassa=/dev/null"}, "the name kassa is taken"},
        {{"serve", "--emulator", "--name", "Kassa 1"}, "--name Kassa 1: the name 1 to 32 lower-case letters"},
        {{"serve", "--register", "a=/dev/null", "--name", "kassa"}, "--name names the register of --device or --emulator"},
        {{"serve", "--device", ""}, "serve needs --device PATH, --emulator or --register"},
        {{"serve", "--register", "a=/dev/null", "--register", "b=/dev/zero", "--register", "c=/dev/null"},
         "--register c=/dev/null: /dev/null is the device of the register a (/dev/null) already"},
        {{"serve", "--device", "/dev/null", "--register", "bar=" + link.path()},
         "is the device of --device /dev/null already: one device serves one register"},
        // The Windows service's options: here the system's service manager runs the service.
        {{"serve", "--install-service", "--register", "a=/dev/null"}, "are for Windows; here the system's service manager"},
        {{"serve", "--uninstall-service"}, "are for Windows; here the system's service manager"},
        {{"serve", "--service", "--device", "/dev/null"}, "are for Windows; here the system's service manager"},
        {{"serve", "--uninstall-service", "--port", "1"}, "--uninstall-service takes no options"},
        // The MSI's properties: lists split on spaces and ";", empty ones left out, checked as options.
        {{"serve", "--install-service", "--msi-properties", "REGISTERS=a=/dev/null;b=/dev/null", "PORT="},
         "--register b=/dev/null: /dev/null is the device of the register a"},
        {{"serve", "--install-service", "--msi-properties", "REGISTERS=a=/dev/null", "PORT=http"},
         "--port \"http\": expected"},
        {{"serve", "--install-service", "--msi-properties", "SPEED=9600"},
         "--msi-properties takes REGISTERS=, DEVICE=, PORT= and ORIGINS=, not SPEED=9600"},
        {{"serve", "--install-service", "--msi-properties", "REGISTERS=a=/dev/null  b=/dev/zero", "DEVICE=",
          "ORIGINS=https://a.example;https://b.example"},
         "are for Windows; here the system's service manager"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        Orn::Host::ProcessOptions o;
        o.captureErrors = true;
        Orn::Host::Process p(NORVEX_TOOL_PATH, c.args, o);
        const std::string errors = p.errors();
        EXPECT_EQ(p.wait(), 2) << errors;
        EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
    }
}

} // namespace
