// The web console's endpoints through a real HTTP client: the tape, the state, the paper items,
// the trace, the controls (and what they refuse), the live event stream.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "emulator/LinkHost.h"
#include "emulator_web/ConsoleFixture.h"
#include "emulator_web/LibraryHost.h"

using console_test::Console;
using console_test::json;

namespace {

// The script endpoint takes one or more newline-separated command lines in its "line" parameter.
const std::string kScriptPath = "/control/script";

// Follows /events on a thread of its own, counting the change events; the stream ends with
// the console, which the reader stops when it goes.
class EventReader {
public:
    explicit EventReader(Orn::Emu::WebConsole& console) : console_(console) {
        // The port is read when the reader is built, so the console must already be listening, as
        // the fixture's SetUp ensures.
        thread_ = std::thread([this, port = console.port()] {
            httplib::Client c("127.0.0.1", port);
            c.set_read_timeout(30, 0);
            // Returning true keeps the stream open. Get returns only when the server ends the
            // stream or nothing arrives for the 30 s read timeout.
            c.Get("/events", [this](const char* data, size_t n) {
                const std::string chunk(data, n);
                // Each search starts one past the last match, so every occurrence in the chunk is
                // counted.
                for (size_t at = chunk.find(kEvent); at != std::string::npos; at = chunk.find(kEvent, at + 1))
                    ++events_;
                return true;
            });
        });
    }
    // The console is stopped before the join because the thread's Get ends only when the stream
    // does; joining first would block until the read timeout.
    ~EventReader() {
        console_.stop();
        thread_.join();
    }
    int events() const { return events_; }

private:
    static constexpr const char* kEvent = "event: change";
    Orn::Emu::WebConsole& console_;
    // Atomic because the reader thread writes it while the test thread reads it.
    std::atomic<int> events_{0};
    std::thread thread_;
};

} // namespace

TEST_F(Console, TapeIsTheRegistersPaperAsUtf8Text) {
    ASSERT_EQ(200, control(kScriptPath, {{"line", "sale 12.50 2"}}));
    auto r = client->Get("/tape");
    ASSERT_TRUE(r);
    EXPECT_EQ("text/plain; charset=utf-8", r->get_header_value("Content-Type"));
    // The served tape must match the register's own tape text byte for byte.
    EXPECT_EQ(emu.withRegister([](Orn::Emu::Register& reg) { return reg.tapeText(); }), r->body);
    EXPECT_NE(std::string::npos, r->body.find("ЧЕК ПРОДАЖИ\n  2.000 X 12.50\n"));
}

TEST_F(Console, StateFollowsAnOpenReceiptAndTheShiftsCounters) {
    ASSERT_EQ(200, control(kScriptPath, {{"line", "sale 12.50 2\ncash-in 100"}}));
    json s = getJson("/state");
    // 2500 is 12.50 × 2 in kopecks, and the drawer's 12500 adds the cash-in of 100 (10000).
    EXPECT_EQ(2500, s["counters"]["sales"]["sum"]);
    EXPECT_EQ(1, s["counters"]["sales"]["receipts"]);
    EXPECT_EQ(10000, s["counters"]["cashIn"]["sum"]);
    EXPECT_EQ(12500, s["drawer"]);
    EXPECT_TRUE(s["shift"]["open"]);
    EXPECT_EQ(1, s["shift"]["number"]);
    // Type 0 here means the script left no receipt open.
    EXPECT_EQ(0, s["receipt"]["type"]);
    EXPECT_EQ("in", s["paper"]);
    EXPECT_EQ(48, s["lineWidth"]);

    // Registration mode, a sale receipt with one line of 10.00, left open; the shift 23 hours old.
    ASSERT_EQ(200, control(kScriptPath, {{"line", "hex 56 01 00 00 00 30\nhex 92 00 01\n"
                                                  "hex 52 00 00 00 00 10 00 00 00 00 10 00 01\nshift-age 23"}}));
    s = getJson("/state");
    EXPECT_EQ(1, s["mode"]);
    EXPECT_EQ("registration", s["modeName"]);
    EXPECT_EQ(1, s["receipt"]["type"]);
    EXPECT_EQ("ЧЕК ПРОДАЖИ", s["receipt"]["title"]);
    EXPECT_EQ(1000, s["receipt"]["total"]);
    // shift-age moves the shift's start back 23 hours; the test itself adds only seconds, so the
    // age lands below 24 hours.
    EXPECT_GE(s["shift"]["ageSeconds"].get<long long>(), 23 * 3600);
    EXPECT_LT(s["shift"]["ageSeconds"].get<long long>(), 24 * 3600);
}

TEST_F(Console, PaperItemsShowPicturesAndCutsAndStartWhereAsked) {
    // A raster row of 24 dots printed 32 dots high, then a full cut.
    ASSERT_EQ(200, control(kScriptPath, {{"line", "hex 4C 41 42\nhex 8E 01 00 20 00 08 FF 00 81\nhex 75 00"}}));
    // "lines" is the register's total paper line count, used as the from cursor of the next
    // request.
    json p = getJson("/paper?from=0");
    const size_t lines = emu.withRegister([](Orn::Emu::Register& r) { return r.paperTape().size(); });
    EXPECT_EQ(lines, p["lines"]);
    ASSERT_EQ(3u, p["items"].size()) << p.dump();
    EXPECT_EQ("AB", p["items"][0]["text"]);
    const json& pic = p["items"][1]["picture"];
    EXPECT_EQ(3, pic["widthBytes"]);
    EXPECT_EQ(1, pic["rows"]);
    EXPECT_EQ(32, pic["repeat"]);
    EXPECT_EQ(8, pic["offset"]);
    EXPECT_EQ("FF0081", pic["bits"]);
    EXPECT_EQ("full", p["items"][2]["cut"]);

    ASSERT_EQ(200, control(kScriptPath, {{"line", "hex 75 01"}}));
    // Starting at the earlier count returns only what was printed since, here the partial cut. A
    // from beyond the end gives no items rather than an error.
    json next = getJson("/paper?from=" + std::to_string(lines));
    ASSERT_EQ(1u, next["items"].size()) << next.dump();
    EXPECT_EQ("partial", next["items"][0]["cut"]);
    EXPECT_EQ(0u, getJson("/paper?from=100000")["items"].size());
}

TEST_F(Console, ControlsChangeTheRegisterAndItsLink) {
    ASSERT_EQ(200, control("/control/paper", {{"state", "out"}}));
    EXPECT_TRUE(emu.withRegister([](Orn::Emu::Register& r) { return r.paperOut(); }));
    EXPECT_EQ("out", getJson("/state")["paper"]);
    ASSERT_EQ(200, control("/control/paper", {{"state", "in"}}));
    EXPECT_FALSE(emu.withRegister([](Orn::Emu::Register& r) { return r.paperOut(); }));

    // Each fault must show the same in /state and in the emulator's own fault settings.
    ASSERT_EQ(200, control("/control/fault", {{"name", "nak-blocks"}, {"value", "3"}}));
    ASSERT_EQ(200, control("/control/fault", {{"name", "delay"}, {"value", "40"}}));
    ASSERT_EQ(200, control("/control/fault", {{"name", "lose-answers"}, {"value", "2"}}));
    json f = getJson("/state")["faults"];
    EXPECT_EQ(3, f["nak-blocks"]);
    EXPECT_EQ(40, f["delay"]);
    EXPECT_EQ(2, f["lose-answers"]);
    EXPECT_EQ(3, emu.faults().nakBlocks);
    EXPECT_EQ(40, emu.faults().delayMs);
    EXPECT_EQ(2, emu.faults().loseAnswers);
    // Script lines set faults too.
    ASSERT_EQ(200, control(kScriptPath, {{"line", "lose-answers 5 4A\ndrop-answers 1"}}));
    EXPECT_EQ(5, emu.faults().loseAnswers);
    EXPECT_EQ(1, getJson("/state")["faults"]["drop-answers"]);
}

TEST_F(Console, ACorruptedAnswerShowsInTheTraceNewestFirst) {
    // A single corrupted answer: the host refuses it once (one NAK) and still receives the correct
    // answer, and the trace records this as one exchange.
    ASSERT_EQ(200, control("/control/fault", {{"name", "corrupt-answers"}, {"value", "1"}}));
    linkhost::Host host(emu.devicePath());
    ASSERT_TRUE(host.ok());
    EXPECT_EQ((linkhost::Bytes{0x55, 0x00, 0x00}), host.transact({0x45}));
    EXPECT_EQ(1, host.nakCount());
    EXPECT_EQ((linkhost::Bytes{0x55, 102}), host.transact({0x92, 0x00, 0x01}));   // no receipt outside mode 1

    json t = getJson("/trace");
    // Newest first: t[0] is the second exchange. The corrupt-answers count returning to 0 shows
    // the one fault was used up.
    ASSERT_EQ(2u, t.size()) << t.dump();
    EXPECT_EQ(2, t[0]["number"]);
    EXPECT_EQ("open receipt", t[0]["name"]);
    EXPECT_EQ("0x92", t[0]["code"]);
    EXPECT_EQ("00 01", t[0]["arguments"]);
    EXPECT_EQ("55 66", t[0]["answer"]);
    EXPECT_EQ(102, t[0]["error"]);
    EXPECT_EQ("state", t[1]["name"]);
    EXPECT_EQ("answer corrupted", t[1]["fault"]);
    EXPECT_EQ(0, getJson("/state")["faults"]["corrupt-answers"]);
    EXPECT_EQ(1u, getJson("/trace?limit=1").size());
}

TEST_F(Console, TheTraceKeepsTheNewestExchangesOnly) {
    linkhost::Host host(emu.devicePath());
    ASSERT_TRUE(host.ok());
    // Exchanges are numbered from 1. After kTraceSize + 5 of them, the oldest kept is number n −
    // kTraceSize + 1, which is 6.
    const int n = static_cast<int>(Orn::Emu::Emulator::kTraceSize) + 5;
    for (int i = 0; i < n; ++i) ASSERT_FALSE(host.transact({0x45}).empty()) << i;
    json t = getJson("/trace");
    ASSERT_EQ(Orn::Emu::Emulator::kTraceSize, t.size());
    EXPECT_EQ(n, t.front()["number"]);
    EXPECT_EQ(6, t.back()["number"]);
}

// What the console refuses leaves the register as it was.
TEST_F(Console, RefusesRequestsItMustNot) {
    // Each case posts by hand so the control header can be left out and Host replaced. A refused
    // request must answer ok false and leave the paper in and both tried faults unset.
    struct Case { const char* path; httplib::Params params; bool header; const char* host; int status; };
    const Case cases[] = {
        {"/control/paper", {{"state", "out"}}, false, nullptr, 403},          // no control header
        {"/control/paper", {{"state", "out"}}, true, "example.com", 403},     // another site's name
        {"/control/paper", {{"state", "sideways"}}, true, nullptr, 400},
        {"/control/fault", {{"name", "melt"}, {"value", "1"}}, true, nullptr, 400},
        {"/control/fault", {{"name", "nak-enq"}, {"value", "-1"}}, true, nullptr, 400},
        {"/control/fault", {{"name", "nak-enq"}, {"value", "1001"}}, true, nullptr, 400},
        {"/control/fault", {{"name", "nak-enq"}, {"value", "2x"}}, true, nullptr, 400},
        {"/control/fault", {{"name", "delay"}, {"value", "60001"}}, true, nullptr, 400},
        {"/control/script", {{"line", "fly"}}, true, nullptr, 400},
    };
    for (const Case& c : cases) {
        httplib::Headers h;
        if (c.header) h.emplace(Orn::Emu::WebConsole::kControlHeader, "1");
        if (c.host) h.emplace("Host", c.host);
        auto r = client->Post(c.path, h, c.params);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(c.status, r->status) << c.path << " " << r->body;
        EXPECT_FALSE(json::parse(r->body)["ok"]) << r->body;
        EXPECT_FALSE(emu.withRegister([](Orn::Emu::Register& reg) { return reg.paperOut(); })) << c.path;
        const Orn::Emu::Faults f = emu.faults();
        EXPECT_EQ(0, f.nakEnq + f.delayMs) << c.path;
    }
    // A failing script line says which line and why.
    json answer;
    // The second line's failure is reported by its number and the unknown word.
    EXPECT_EQ(400, control(kScriptPath, {{"line", "paper in\nfly"}}, &answer));
    EXPECT_EQ("line 2: unknown command 'fly'", answer["error"]);
    // A from that is not a number is refused.
    auto r = client->Get("/paper?from=x");
    ASSERT_TRUE(r);
    EXPECT_EQ(400, r->status);
}

TEST_F(Console, EventsTellOfEachChangeAndStopWithTheConsole) {
    // The same counting as EventReader, done inline so this test joins the thread itself after
    // stopping the console.
    std::atomic<int> events{0};
    std::thread reader([&] {
        httplib::Client c("127.0.0.1", console.port());
        c.set_read_timeout(30, 0);
        c.Get("/events", [&](const char* data, size_t n) {
            const std::string chunk(data, n);
            for (size_t at = chunk.find("event: change"); at != std::string::npos;
                 at = chunk.find("event: change", at + 1))
                ++events;
            return true;
        });
    });
    // The stream delivers a change event before any control is posted, so seeing one plus a single
    // listener shows the stream is live.
    EXPECT_TRUE(eventually([&] { return console.listeners() == 1 && events >= 1; }));
    const int before = events;
    EXPECT_EQ(200, control("/control/paper", {{"state", "out"}}));
    EXPECT_TRUE(eventually([&] { return events > before; }));

    // Stopping the console ends the open stream rather than waiting for it.
    const auto t0 = std::chrono::steady_clock::now();
    console.stop();
    reader.join();
    // Ten seconds is well under the reader's 30 s timeout, so the stream ended because the console
    // closed it.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_EQ(0, console.listeners());
}

TEST_F(Console, AWaitingEventStreamHearsAtOnceOfAChangeAndOfTheConsoleStopping) {
    using Clock = std::chrono::steady_clock;
    // Well under the 2 s after which a waiting stream looks again on its own, all that a lost
    // wake-up would cost.
    constexpr std::chrono::milliseconds kPrompt{1000};
    constexpr std::chrono::milliseconds kSettle{300};   // the stream is waiting for a change by then
    auto msSince = [](Clock::time_point t0) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    };
    EventReader reader(console);
    // The first event shows the stream is connected; kSettle then lets it reach its wait.
    ASSERT_TRUE(eventually([&] { return reader.events() >= 1; }));
    std::this_thread::sleep_for(kSettle);
    auto t0 = Clock::now();
    // Notifies the change directly, with no HTTP control in between, so only the stream's wake-up
    // is timed.
    emu.changed();
    EXPECT_TRUE(eventually([&] { return reader.events() >= 2; }));
    EXPECT_LT(msSince(t0), kPrompt.count());

    std::this_thread::sleep_for(kSettle);
    t0 = Clock::now();
    console.stop();   // returns once the server's threads, the stream's among them, are done
    EXPECT_LT(msSince(t0), kPrompt.count());
    EXPECT_EQ(0, console.listeners());
}

TEST_F(Console, PaperOutFromTheConsoleFailsTheLibrarysSaleWithThePaperError) {
    console_test::OpenedLibrary lib(emu.devicePath());
    ASSERT_EQ(0, lib.openResult());
    ASSERT_EQ(200, control("/control/paper", {{"state", "out"}}));
    // With the paper out, the library's sale fails with 65535 and its error message is the paper
    // error.
    EXPECT_EQ(65535, lib.startSale());
    EXPECT_EQ(L"Нет бумаги", lib.errorMessage());
    ASSERT_EQ(200, control("/control/paper", {{"state", "in"}}));
    EXPECT_EQ(0, lib.startSale());
    // 4500 kopecks at 1000 thousandths is one unit at 45.00, which the tender of 4500 pays in full
    // so the receipt can close.
    EXPECT_EQ(0, lib.item(L"ХЛЕБ", 4500, 1000));
    EXPECT_EQ(0, (lib.call<int32_t, uint8_t, int32_t, int32_t>("TenderReceipt", 0, 4500, 0)));
    EXPECT_EQ(0, lib.call<int32_t>("CloseReceipt"));
}
