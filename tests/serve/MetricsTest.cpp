// The metrics: the text exposition format as Prometheus' client libraries write it, read back by
// Prometheus' own Python client (and checked by promtool where it is installed), with counts
// that agree with what the registers printed.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <thread>

#include "serve/ServeFixture.h"
#include "tools/serve/Metrics.h"

namespace {

using namespace serve_test;
namespace serve = Orn::Tools::Serve;

constexpr int kCloseReceipt = 0x4A;

TEST(Exposition, EscapesAndNumbersAsTheFormatWrites) {
    const struct {
        std::string value, escaped;
    } labels[] = {{"hall", "hall"}, {"a\"b", "a\\\"b"}, {"a\\b", "a\\\\b"}, {"a\nb", "a\\nb"}, {"Касса", "Касса"}};
    for (const auto& l : labels) EXPECT_EQ(serve::escapeLabel(l.value), l.escaped) << l.value;
    const struct {
        double value;
        const char* text;
    } numbers[] = {{0, "0"}, {3, "3"}, {0.005, "0.005"}, {2.5, "2.5"}, {0.1 + 0.2, "0.30000000000000004"},
                   {1.0 / 0.0, "+Inf"}, {-1.0 / 0.0, "-Inf"}, {0.0 / 0.0, "NaN"}};
    for (const auto& n : numbers) EXPECT_EQ(serve::sampleValue(n.value), n.text);
}

TEST(Exposition, AHistogramsBucketsAreCumulative) {
    serve::Histogram h;
    for (double v : {0.003, 0.2, 0.25, 500.0}) h.observe(v);
    serve::Exposition out;
    out.family("t_seconds", "histogram", "help with a \\ and\na line end");
    out.histogram("t_seconds", {{"register", "hall"}}, h);
    const std::string& text = out.text();
    EXPECT_EQ(text.rfind("# HELP t_seconds help with a \\\\ and\\na line end\n# TYPE t_seconds histogram\n", 0), 0u)
        << text;
    for (const char* line : {"t_seconds_bucket{register=\"hall\",le=\"0.005\"} 1\n",
                             "t_seconds_bucket{register=\"hall\",le=\"0.1\"} 1\n",
                             "t_seconds_bucket{register=\"hall\",le=\"0.25\"} 3\n",
                             "t_seconds_bucket{register=\"hall\",le=\"120\"} 3\n",
                             "t_seconds_bucket{register=\"hall\",le=\"+Inf\"} 4\n", "t_seconds_sum{register=\"hall\"} 500.453\n",
                             "t_seconds_count{register=\"hall\"} 4\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

// The scrape read by Prometheus' client: {name: type} and the samples.
json readByPrometheus(const std::string& text) {
    const std::string file = std::string(NORVEX_BINARY_DIR) + "/tests/serve/scrape.txt";
    std::ofstream(file) << text;
    Orn::Host::ProcessOptions o;
    o.captureErrors = true;
    Orn::Host::Process p(NORVEX_PYTHON3_PATH, {NORVEX_SOURCE_DIR "/tests/serve/metrics.py", file}, o);
    const json read = json::parse(p.rest(), nullptr, false);
    const std::string errors = p.errors();
    EXPECT_EQ(p.wait(), 0) << errors << "\n" << text;
    if (std::string(NORVEX_PROMTOOL_PATH).empty()) return read;
    // promtool's lint (names, suffixes, help) reads the scrape on its standard input.
    const std::string lint = std::string(NORVEX_PROMTOOL_PATH) + " check metrics < " + file + " 2>&1";
    FILE* pipe = popen(lint.c_str(), "r");
    std::string said;
    char buf[256];
    while (pipe && fgets(buf, sizeof buf, pipe)) said += buf;
    EXPECT_EQ(pipe ? pclose(pipe) : -1, 0) << said;
    return read;
}

// A sample's value; -1 when the scrape has none of that name with these labels.
double valueOf(const json& read, const std::string& name, const json& labels) {
    for (const json& s : read["samples"])
        if (s["name"] == name && s["labels"] == labels) return s["value"].is_number() ? s["value"].get<double>() : -2;
    return -1;
}

TEST_F(TwoRegisters, TheMetricsCountWhatHappened) {
    ASSERT_EQ(sell("hall", "h-1").status, 200);
    ASSERT_EQ(sell("hall", "h-2").status, 200);
    ASSERT_EQ(sell("hall", "h-2").status, 200) << "repeated: the stored answer, nothing printed";
    ASSERT_EQ(service_->post("/registers/hall/receipts", json{{"id", "h-3"}, {"type", "sale"}}).code(), "invalid_field");
    // A close whose answer is lost with the line, settled once the line is back: printed.
    emu("hall").loseAnswers(1, kCloseReceipt, true);
    ASSERT_EQ(sell("hall", "h-4").code(), "outcome_unknown");
    emu("hall").ignoreEnq(0);
    ASSERT_TRUE(eventually([&] { return service_->described("hall")["state"] == "serving"; }));
    emu("bar").withRegister([](Orn::Emu::Register& r) { r.setPaperOut(true); return 0; });
    ASSERT_EQ(sell("bar", "b-1").code(), "paper_out");
    // The shift's age as the register's clock tells it, read once the register is idle.
    emu("hall").withRegister([](Orn::Emu::Register& r) { r.ageShift(23); return 0; });
    ASSERT_EQ(service_->post("/registers/hall/x-report", json{{"id", "x-1"}}).status, 200);

    json read;
    const json hall{{"register", "hall"}}, bar{{"register", "bar"}};
    ASSERT_TRUE(eventually([&] {
        read = readByPrometheus(service_->get("/metrics").text);
        return valueOf(read, "norvex_shift_age_seconds", hall) >= 23 * 3600 && valueOf(read, "norvex_paper_out", bar) == 1;
    })) << read;
    EXPECT_LT(valueOf(read, "norvex_shift_age_seconds", hall), 23 * 3600 + 600);
    EXPECT_EQ(read["families"]["norvex_receipts"], "counter");
    EXPECT_EQ(read["families"]["norvex_request_duration_seconds"], "histogram");
    EXPECT_EQ(read["families"]["norvex_register_up"], "gauge");
    const struct {
        const char* name;
        json labels;
        double value;
    } expected[] = {
        {"norvex_receipts_total", {{"register", "hall"}, {"outcome", "printed"}}, 3},
        {"norvex_receipts_total", {{"register", "hall"}, {"outcome", "invalid_field"}}, 1},
        {"norvex_receipts_total", {{"register", "hall"}, {"outcome", "outcome_unknown"}}, 1},
        {"norvex_receipts_total", {{"register", "bar"}, {"outcome", "printed"}}, 0},
        {"norvex_receipts_total", {{"register", "bar"}, {"outcome", "paper_out"}}, 1},
        {"norvex_lost_answers_settled_total", {{"register", "hall"}, {"outcome", "printed"}}, 1},
        {"norvex_lost_answers_settled_total", {{"register", "bar"}, {"outcome", "printed"}}, 0},
        {"norvex_request_duration_seconds_count", {{"register", "hall"}, {"route", "/receipts"}}, 5},
        {"norvex_request_duration_seconds_bucket", {{"register", "hall"}, {"route", "/receipts"}, {"le", "+Inf"}}, 5},
        {"norvex_request_duration_seconds_count", {{"register", "hall"}, {"route", "/x-report"}}, 1},
        {"norvex_register_up", hall, 1},
        {"norvex_register_up", bar, 1},
        {"norvex_register_settling", hall, 0},
        {"norvex_paper_out", hall, 0},
        {"norvex_shift_open", hall, 1},
        {"norvex_worker_restarts_total", bar, 0},
    };
    for (const auto& e : expected) EXPECT_EQ(valueOf(read, e.name, e.labels), e.value) << e.name << " " << e.labels;
    EXPECT_EQ(saleReceipts("hall"), 3) << "what the counter says printed";
    // When each register last answered, by this computer's clock.
    for (const json& r : {hall, bar}) {
        const double answered = valueOf(read, "norvex_register_last_answer_timestamp_seconds", r);
        EXPECT_LE(answered, static_cast<double>(std::time(nullptr))) << r;
        EXPECT_GT(answered, static_cast<double>(std::time(nullptr) - 600)) << r;
    }
    // The buckets never fall.
    double last = 0;
    for (const json& s : read["samples"])
        if (s["name"] == "norvex_request_duration_seconds_bucket" && s["labels"]["register"] == "hall" &&
            s["labels"]["route"] == "/receipts") {
            EXPECT_GE(s["value"].get<double>(), last) << s;
            last = s["value"];
        }

    // Gone from the line: down, and what it showed of the register no longer told as true.
    emu("bar").stop();
    ASSERT_EQ(sell("bar", "b-2").status, 503);
    read = readByPrometheus(service_->get("/metrics").text);
    EXPECT_EQ(valueOf(read, "norvex_register_up", bar), 0);
    EXPECT_EQ(valueOf(read, "norvex_paper_out", bar), -1) << "not known while it does not answer";
}

// The shift's age carried on from one start for the whole shift: with the register's clock
// standing still, each reading tells the same age, and the age read between them never goes
// back.
TEST_F(TwoRegisters, TheShiftsAgeNeverGoesBack) {
    emu("hall").withRegister([](Orn::Emu::Register& r) {
        r.stopClock(std::time(nullptr));
        return 0;
    });
    ASSERT_EQ(sell("hall", "open-the-shift").status, 200);
    emu("hall").withRegister([](Orn::Emu::Register& r) { r.ageShift(23); return 0; });
    const json hall{{"register", "hall"}};
    std::vector<double> ages;
    const auto start = std::chrono::steady_clock::now();
    for (int look = 0; std::chrono::steady_clock::now() - start < std::chrono::seconds(10); ++look) {
        // A request every two seconds: the register is read again a second after it.
        if (look % 10 == 0) {
            ASSERT_EQ(sell("hall", "h-" + std::to_string(look)).status, 200);
        }
        const std::string text = service_->get("/metrics").text;
        const std::string name = "norvex_shift_age_seconds{register=\"hall\"} ";
        const size_t at = text.find(name);
        if (at != std::string::npos) ages.push_back(std::atof(text.c_str() + at + name.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_GT(ages.size(), 20u) << service_->described("hall");
    EXPECT_GE(ages.front(), 23 * 3600);
    for (size_t i = 1; i < ages.size(); ++i) EXPECT_GE(ages[i], ages[i - 1]) << "read " << i;
}

// For a Prometheus elsewhere: GET /metrics alone on an address of its own, without the token;
// nothing else of the service is reachable there, and the service's own port still asks for it.
TEST_F(TwoRegisters, MetricsOnAnAddressOfTheirOwn) {
    start({"--metrics-address", "127.0.0.1:0"});
    ASSERT_GT(service_->metricsPort(), 0);
    ASSERT_EQ(sell("hall", "h-1").status, 200);
    httplib::Client scraper("127.0.0.1", service_->metricsPort());
    const httplib::Result scrape = scraper.Get("/metrics");
    ASSERT_TRUE(scrape);
    EXPECT_EQ(scrape->status, 200);
    EXPECT_EQ(valueOf(readByPrometheus(scrape->body), "norvex_receipts_total", {{"register", "hall"}, {"outcome", "printed"}}), 1);

    const httplib::Headers withToken{{"Authorization", "Bearer " + service_->token()}};
    const std::string sale = saleOf("h-2").dump();
    for (const httplib::Result& r : {scraper.Get("/registers", withToken), scraper.Get("/", withToken),
                                     scraper.Post("/registers/hall/receipts", withToken, sale, "application/json"),
                                     scraper.Post("/receipts", withToken, sale, "application/json")}) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404) << r->body;
        EXPECT_EQ(json::parse(r->body, nullptr, false)["error"].value("code", ""), "not_found") << r->body;
    }
    EXPECT_EQ(saleReceipts("hall"), 1);
    EXPECT_EQ(service_->request("GET", "/metrics", "", {}, false).status, 401) << "the service's own port";

    // Another service cannot take the same metrics address: it does not start, no register asked.
    char dir[] = "/tmp/norvex-serve-metrics-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    Orn::Emu::Emulator other(53);
    ASSERT_TRUE(other.start());
    Orn::Host::ProcessOptions o;
    o.captureErrors = true;
    Orn::Host::Process second(NORVEX_TOOL_PATH, {"serve", "--port", "0", "--data-dir", dir, "--device", other.devicePath(),
                                                   "--metrics-address", "127.0.0.1:" + std::to_string(service_->metricsPort())}, o);
    EXPECT_EQ(second.line(), "");
    EXPECT_EQ(second.wait(), 1);
    const std::string errors = second.errors();
    EXPECT_NE(errors.find("for the metrics: another program listens on it"), std::string::npos) << errors;
    EXPECT_EQ(other.commandCount(), 0u);
    other.stop();
    std::filesystem::remove_all(dir);
}

} // namespace
