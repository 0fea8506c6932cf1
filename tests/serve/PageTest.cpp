// The status page for the person at the till, in headless Chromium: each register's state, its
// paper, its shift's age counting to 24 hours and its last receipts, from the service alone (no
// outside assets), with a screenshot kept beside the test's build for a person to look at.
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "emulator_web/Chromium.h"
#include "serve/ServeFixture.h"

namespace {

using console_test::Chromium;
using namespace serve_test;

// What the page shows, read from its DOM: {register: {state, paper, shift, receipts: [[cells]]}},
// and the addresses of everything it loaded.
constexpr const char* kShown = R"(JSON.stringify({
  loaded: document.body.dataset.loaded === "yes",
  asking: !document.getElementById("ask").hidden,
  note: document.getElementById("note").textContent,
  cards: Object.fromEntries([...document.querySelectorAll("[data-register]")].map(c => [c.dataset.register, {
    state: c.querySelector("[data-field=state]")?.textContent,
    paper: c.querySelector("[data-field=paper]")?.textContent,
    shift: c.querySelector("[data-field=shift-age]")?.textContent,
    reason: c.querySelector("[data-field=reason]")?.textContent,
    since: c.querySelector("[data-field=since]")?.textContent,
    receipts: [...c.querySelectorAll("[data-field=receipt]")].map(r => [...r.cells].map(td => td.textContent))
  }])),
  loads: [location.href, ...performance.getEntriesByType("resource").map(e => e.name)]
}))";

class Page : public TwoRegisters {
protected:
    // Opens the page at url and reads what it shows once ready(shown) holds (or ~30 s passed).
    template <typename Ready>
    json shown(Chromium& browser, const std::string& url, Ready&& ready) {
        std::string err;
        const std::string log = std::string(NORVEX_BINARY_DIR) + "/tests/serve/chromium-page.log";
        EXPECT_TRUE(browser.start(Chromium::find(), url, log, &err)) << err;
        json seen;
        for (int i = 0; i < 300; ++i) {
            const json text = browser.evaluate(kShown);
            if (text.is_string()) seen = json::parse(text.get<std::string>(), nullptr, false);
            if (seen.is_object() && ready(seen)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return seen;
    }
    std::string root() const { return "http://127.0.0.1:" + std::to_string(service_->port()) + "/"; }
};

TEST_F(Page, ShowsEachRegistersStatePaperShiftAndLastReceipts) {
    if (Chromium::find().empty()) GTEST_SKIP() << "Chromium is not installed (scripts/deps.sh --browser installs it)";
    ASSERT_EQ(sell("hall", "h-1").status, 200);
    ASSERT_EQ(sell("hall", "h-2").status, 200);
    emu("hall").withRegister([](NorvexEmu::Register& r) { r.ageShift(23); return 0; });
    ASSERT_EQ(service_->post("/registers/hall/x-report", json{{"id", "x-1"}}).status, 200);
    emu("bar").withRegister([](NorvexEmu::Register& r) { r.setPaperOut(true); return 0; });
    ASSERT_EQ(sell("bar", "b-1").code(), "paper_out");

    // The register's status is read while it is idle: the page shows it at its next update.
    Chromium browser;
    json page = shown(browser, root() + "#token=" + service_->token(), [](const json& s) {
        const auto has = [&](const char* path) { return s.contains(json::json_pointer(path)); };
        return has("/cards/hall/receipts/1") && has("/cards/hall/shift") && has("/cards/bar/paper");
    });
    const std::string shot = std::string(NORVEX_BINARY_DIR) + "/tests/serve/status-page.png";
    std::string err;
    EXPECT_TRUE(browser.screenshot(shot, &err)) << err;

    ASSERT_EQ(page["loaded"], true) << page;
    json& hall = page["cards"]["hall"];
    json& bar = page["cards"]["bar"];
    EXPECT_EQ(hall["state"], "serving") << page;
    EXPECT_EQ(hall["paper"], "loaded") << page;
    // 23 hours and a little, with the warning that 24 hours are near.
    EXPECT_EQ(hall.value("shift", "").rfind("23:", 0), 0u) << page;
    EXPECT_NE(hall.value("shift", "").find("of 24:00:00"), std::string::npos) << page;
    ASSERT_EQ(hall["receipts"].size(), 2u) << page;
    std::vector<std::string> ids;
    for (const json& row : hall["receipts"]) {
        ids.push_back(row[1]);
        EXPECT_EQ(row[3], "91.00") << row;
        EXPECT_EQ(row[4], "printed") << row;
    }
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), (std::set<std::string>{"h-1", "h-2"})) << page;
    EXPECT_EQ(bar["paper"], "OUT: load paper") << page;
    ASSERT_EQ(bar["receipts"].size(), 1u) << page;
    EXPECT_EQ(bar["receipts"][0][4], "paper_out") << page;
    // Nothing but the service itself, and the token no longer in the address bar.
    for (const json& url : page["loads"])
        EXPECT_EQ(url.get<std::string>().rfind(root(), 0), 0u) << url << " is not the service's";
    EXPECT_EQ(page["loads"][0], root()) << "the token stays in the address bar";

    std::ifstream png(shot, std::ios::binary);
    std::string head(8, '\0');
    png.read(head.data(), 8);
    EXPECT_EQ(head, "\x89PNG\r\n\x1a\n") << shot;
    EXPECT_GT(std::filesystem::file_size(shot), 10000u) << "a blank page? " << shot;
}

// A register whose line is away: its state, since when and why, while the other serves on.
TEST_F(Page, ShowsARegisterAwayAndWhy) {
    if (Chromium::find().empty()) GTEST_SKIP() << "Chromium is not installed (scripts/deps.sh --browser installs it)";
    ASSERT_TRUE(emu("bar").unplug());
    ASSERT_TRUE(eventually([&] { return service_->described("bar")["state"] == "reconnecting"; }));
    Chromium browser;
    const json page = shown(browser, root() + "#token=" + service_->token(), [](const json& s) {
        return s.value("/cards/bar/reason"_json_pointer, json()).is_string();
    });
    EXPECT_EQ(page["cards"]["bar"]["state"], "reconnecting") << page;
    EXPECT_EQ(page["cards"]["bar"]["reason"], "its device is missing (unplugged?)") << page;
    EXPECT_TRUE(page["cards"]["bar"]["since"].is_string()) << page;
    EXPECT_EQ(page["cards"]["hall"]["state"], "serving") << page;
    EXPECT_FALSE(page["cards"]["hall"].contains("reason")) << page;
}

TEST_F(Page, AsksForTheTokenWithoutOneAndWhenItIsRefused) {
    if (Chromium::find().empty()) GTEST_SKIP() << "Chromium is not installed (scripts/deps.sh --browser installs it)";
    const struct {
        const char* fragment;
        const char* note;
    } cases[] = {{"", "no token"}, {"#token=not-the-token", "the token was refused"}};
    for (const auto& c : cases) {
        Chromium browser;
        json page = shown(browser, root() + c.fragment, [&](const json& s) { return s.value("note", "") == c.note; });
        EXPECT_EQ(page["note"], c.note) << page;
        EXPECT_EQ(page["asking"], true) << page;
        EXPECT_TRUE(page["cards"].empty()) << page;
    }
}

} // namespace
