// The status page for the person at the till, in headless Chromium, in the browser's language
// (Russian or English): each register's name, what keeps it from selling in words the cashier
// acts on, its paper, its shift's age counting to 24 hours, the last receipts printed and apart
// from them the last refused with their ids, dates and money as the language writes them; from
// the service alone (no outside assets), with a screenshot a language kept beside the test's
// build for a person to look at.
#include <time.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "ErrorKindsTable.h"
#include "emulator_web/Chromium.h"
#include "serve/ServeFixture.h"
#include "tools/serve/Line.h"
#include "tools/serve/Watch.h"

namespace {

using console_test::Chromium;
using namespace serve_test;
using Orn::Tools::Serve::Watch;

// What the page shows, read from its DOM: {register: {badges, paper, shift, printed: [[cells]],
// refused: [[cells]]...}}, and the addresses of everything it loaded.
constexpr const char* kShown = R"(JSON.stringify({
  loaded: document.body.dataset.loaded === "yes",
  lang: document.documentElement.lang,
  title: document.title,
  asking: !document.getElementById("ask").hidden,
  note: document.getElementById("note").textContent,
  cards: Object.fromEntries([...document.querySelectorAll("[data-register]")].map(c => [c.dataset.register, {
    heading: c.querySelector("h2").textContent,
    badges: [...c.querySelectorAll("[data-field=badge]")].map(b => [b.textContent, b.classList.contains("ok")]),
    paper: c.querySelector("[data-field=paper]")?.textContent,
    shift: c.querySelector("[data-field=shift-age]")?.textContent,
    reason: c.querySelector("[data-field=reason]")?.textContent,
    since: c.querySelector("[data-field=since]")?.textContent,
    serial: c.querySelector("[data-field=serial]")?.textContent,
    printed: [...c.querySelectorAll("[data-field=printed]")].map(r => [...r.cells].map(td => td.textContent)),
    refused: [...c.querySelectorAll("[data-field=refused]")].map(r => [...r.cells].map(td => td.textContent))
  }])),
  loads: [location.href, ...performance.getEntriesByType("resource").map(e => e.name)]
}))";

// A browser whose languages are these (navigator.languages follows --accept-lang).
std::vector<std::string> speaking(const std::string& languages) {
    return {"--lang=" + languages.substr(0, languages.find(',')), "--accept-lang=" + languages};
}

// The words of a language's table.
json texts(const std::string& language) {
    std::ifstream in(std::string(NORVEX_SOURCE_DIR) + "/tools/serve/page/" + language + ".json");
    return json::parse(in, nullptr, false);
}

// Money with its no-break spaces as plain ones; "" when a plain space would let it break.
std::string plainMoney(std::string s) {
    if (s.find(' ') != std::string::npos) return "";
    for (const std::string nbsp : {"\u00a0", "\u202f"})
        for (size_t at; (at = s.find(nbsp)) != std::string::npos;) s.replace(at, nbsp.size(), " ");
    return s;
}

// An ISO 8601 time with its offset as this computer's (and the browser's) local time, written
// with the strftime format.
std::string localTime(const std::string& iso, const char* format) {
    std::tm t{};
    char sign = '+';
    int hours = 0, minutes = 0;
    if (std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%2d:%2d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                    &t.tm_min, &t.tm_sec, &sign, &hours, &minutes) != 9)
        return "not a time: " + iso;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    const std::time_t at = timegm(&t) - (sign == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
    std::tm local{};
    localtime_r(&at, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

class Page : public TwoRegisters {
protected:
    // Opens the page at url and reads what it shows once ready(shown) holds (or ~30 s passed).
    template <typename Ready>
    json shown(Chromium& browser, const std::string& url, Ready&& ready, const std::vector<std::string>& extra = {}) {
        std::string err;
        const std::string log = std::string(NORVEX_BINARY_DIR) + "/tests/serve/chromium-page.log";
        EXPECT_TRUE(browser.start(Chromium::find(), url, log, &err, extra)) << err;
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
    std::string withToken() const { return root() + "#token=" + service_->token(); }
};

// A sale of one cake at 1,234.50, paid exactly in cash.
json cake(const std::string& id) {
    return json{{"id", id},
                {"type", "sale"},
                {"items", {{{"name", "Торт"}, {"price", "1234.50"}, {"quantity", 1}}}},
                {"payments", {{{"type", "cash"}, {"amount", "1234.50"}}}}};
}

TEST_F(Page, ShowsEachRegisterInTheBrowsersLanguage) {
    ASSERT_EQ(sell("hall", "h-1").status, 200);
    ASSERT_EQ(service_->post("/registers/hall/receipts", cake("h-2")).status, 200);
    emu("hall").withRegister([](Orn::Emu::Register& r) { r.ageShift(23); return 0; });
    ASSERT_EQ(service_->post("/registers/hall/x-report", json{{"id", "x-1"}}).status, 200);
    // The bar sold twice, then ran out of paper: the refusals that follow never push its sales
    // out of the page, however many.
    ASSERT_EQ(sell("bar", "b-1").status, 200);
    ASSERT_EQ(sell("bar", "b-2").status, 200);
    emu("bar").withRegister([](Orn::Emu::Register& r) { r.setPaperOut(true); return 0; });
    std::vector<std::string> refusedIds;
    for (int i = 0; i < 10; ++i) {
        refusedIds.insert(refusedIds.begin(), "b-r" + std::to_string(i));
        ASSERT_EQ(sell("bar", refusedIds.front()).code(), "paper_out");
    }
    // And its shift turned 24 hours old: both keep it from selling, both are said.
    emu("bar").withRegister([](Orn::Emu::Register& r) { r.ageShift(25); return 0; });
    const json hallPrinted = service_->described("hall")["lastPrinted"];
    ASSERT_EQ(hallPrinted.size(), 2u) << hallPrinted;
    // What the page reads: the printed and the refused apart, the last 10 of any as before.
    const json barListed = service_->described("bar");
    EXPECT_EQ(barListed["lastPrinted"].size(), 2u) << barListed;
    EXPECT_EQ(barListed["lastRefused"].size(), refusedIds.size()) << barListed;
    EXPECT_EQ(barListed["lastReceipts"].size(), Watch::kRecent) << barListed;
    EXPECT_EQ(barListed["lastReceipts"][0]["id"], refusedIds.front()) << barListed;
    if (Chromium::find().empty()) GTEST_SKIP() << "Chromium is not installed (scripts/deps.sh --browser installs it)";
    const std::string serial = emu("hall").withRegister([](Orn::Emu::Register& r) { return r.serialNumber(); });

    const struct {
        std::string language, languages;
        const char* dateTime;   // strftime's
        std::vector<std::string> totals;   // of the hall's receipts, newest first
    } cases[] = {
        {"ru", "ru-RU,ru,en", "%d.%m.%Y %H:%M", {"1 234,50 ₽", "91,00 ₽"}},
        {"en", "en-US,en", "%Y-%m-%d %H:%M", {"₽1,234.50", "₽91.00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const json words = texts(c.language);
        ASSERT_TRUE(words.is_object());
        // The register's status is read while it is idle: the page shows it at its next update.
        Chromium browser;
        json page = shown(browser, withToken(), [](const json& s) {
            const auto has = [&](const char* path) { return s.contains(json::json_pointer(path)); };
            return has("/cards/hall/printed/1") && has("/cards/hall/shift") && has("/cards/bar/refused/9") &&
                   has("/cards/bar/badges/1");
        }, speaking(c.languages));
        const std::string shot = std::string(NORVEX_BINARY_DIR) + "/tests/serve/status-page-" + c.language + ".png";
        std::string err;
        EXPECT_TRUE(browser.screenshot(shot, &err)) << err;

        ASSERT_EQ(page["loaded"], true) << page;
        EXPECT_EQ(page["lang"], c.language);
        EXPECT_EQ(page["title"], "norvex: " + words["title"].get<std::string>());
        json& hall = page["cards"]["hall"];
        json& bar = page["cards"]["bar"];
        EXPECT_EQ(hall["heading"], "hall");
        // Green only while nothing keeps the register from selling.
        EXPECT_EQ(hall["badges"], json::array({json::array({words["badge.ready"], true})})) << page;
        EXPECT_EQ(hall["paper"], words["paper.loaded"]) << page;
        EXPECT_EQ(hall["serial"], serial) << page;
        // 23 hours and a little, with the warning that 24 hours are near.
        const std::string of = words["shift.of"];
        EXPECT_EQ(hall.value("shift", "").rfind("23:", 0), 0u) << page;
        EXPECT_NE(hall.value("shift", "").find(of.substr(of.find('}') + 1)), std::string::npos) << page;
        ASSERT_EQ(hall["printed"].size(), 2u) << page;
        for (size_t i = 0; i < 2; ++i) {
            const json& row = hall["printed"][i];
            EXPECT_EQ(row[0], localTime(hallPrinted[i]["at"], c.dateTime)) << row;
            EXPECT_EQ(row[1], hallPrinted[i]["id"]) << row;
            EXPECT_EQ(plainMoney(row[3]), c.totals[i]) << row;
        }
        EXPECT_TRUE(hall["refused"].empty()) << page;

        EXPECT_EQ(bar["badges"], json::array({json::array({words["badge.paperOut"], false}),
                                              json::array({words["badge.shiftExpired"], false})}))
            << page;
        EXPECT_EQ(bar["paper"], words["paper.out"]) << page;
        ASSERT_EQ(bar["printed"].size(), 2u) << page;
        EXPECT_EQ(bar["printed"][0][1], "b-2");
        EXPECT_EQ(bar["printed"][1][1], "b-1");
        ASSERT_EQ(bar["refused"].size(), refusedIds.size()) << page;
        for (size_t i = 0; i < refusedIds.size(); ++i) {
            EXPECT_EQ(bar["refused"][i][1], refusedIds[i]) << page;
            EXPECT_EQ(bar["refused"][i][2], words["code.paper_out"]) << page;
        }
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
}

// A register whose line is away: what the cashier does about it (or the one who set it up), since
// when and why, while the other serves on.
TEST_F(Page, ShowsARegisterAwayAndWhy) {
    if (Chromium::find().empty()) GTEST_SKIP() << "Chromium is not installed (scripts/deps.sh --browser installs it)";
    ASSERT_TRUE(emu("bar").unplug());
    ASSERT_TRUE(eventually([&] { return service_->described("bar")["state"] == "reconnecting"; }));
    for (const char* language : {"ru", "en"}) {
        SCOPED_TRACE(language);
        const json words = texts(language);
        Chromium browser;
        const json page = shown(browser, withToken(), [](const json& s) {
            return s.value("/cards/bar/reason"_json_pointer, json()).is_string();
        }, speaking(language));
        EXPECT_EQ(page["cards"]["bar"]["badges"], json::array({json::array({words["badge.unreachable"], false})})) << page;
        EXPECT_EQ(page["cards"]["bar"]["reason"], words["reason.missing"]) << page;
        EXPECT_TRUE(page["cards"]["bar"]["since"].is_string()) << page;
        EXPECT_EQ(page["cards"]["hall"]["badges"], json::array({json::array({words["badge.ready"], true})})) << page;
        EXPECT_FALSE(page["cards"]["hall"].contains("reason")) << page;
    }
    // At its path now a device that is no serial line: no cable the cashier could see to.
    std::filesystem::create_symlink("/dev/null", link("bar"));
    ASSERT_TRUE(eventually([&] {
        return service_->described("bar").value("/lastError/reason"_json_pointer, "") == "not-a-terminal";
    }));
    const json words = texts("ru");
    Chromium browser;
    const json page = shown(browser, withToken(), [&](const json& s) {
        return s.value("/cards/bar/reason"_json_pointer, json()) == words["reason.not-a-terminal"];
    }, speaking("ru"));
    EXPECT_EQ(page["cards"]["bar"]["badges"], json::array({json::array({words["badge.unavailable"], false})})) << page;
}

// Russian when the first of the browser's languages the page has is Russian, else English.
TEST_F(Page, AsksForTheTokenInTheBrowsersLanguage) {
    if (Chromium::find().empty()) GTEST_SKIP() << "Chromium is not installed (scripts/deps.sh --browser installs it)";
    const struct {
        const char* languages;
        const char* fragment;
        const char* language;
        const char* note;   // its key
    } cases[] = {
        {"en-US,en", "", "en", "noToken"},
        {"ru-RU,ru", "", "ru", "noToken"},
        {"de-DE,de,ru", "#token=not-the-token", "ru", "tokenRefused"},
        {"en-GB,ru", "#token=not-the-token", "en", "tokenRefused"},
        {"fr-FR,fr", "", "en", "noToken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.languages);
        const std::string note = texts(c.language)[c.note];
        Chromium browser;
        json page = shown(browser, root() + c.fragment, [&](const json& s) { return s.value("note", "") == note; },
                          speaking(c.languages));
        EXPECT_EQ(page["note"], note) << page;
        EXPECT_EQ(page["lang"], c.language) << page;
        EXPECT_EQ(page["asking"], true) << page;
        EXPECT_TRUE(page["cards"].empty()) << page;
    }
}

// The keys of a text, with its {names}: one set a key, the same in every language.
std::map<std::string, std::set<std::string>> namesByKey(const json& table) {
    std::map<std::string, std::set<std::string>> keys;
    const std::regex name(R"(\{([A-Za-z]+)\})");
    for (const auto& [key, text] : table.items()) {
        std::set<std::string>& names = keys[key];
        const std::string s = text.is_string() ? text.get<std::string>() : "";
        for (std::sregex_iterator m(s.begin(), s.end(), name), end; m != end; ++m) names.insert((*m)[1]);
    }
    return keys;
}

TEST(PageTexts, EveryLanguageHasEveryTextThePageUses) {
    const json ru = texts("ru"), en = texts("en");
    ASSERT_TRUE(ru.is_object() && en.is_object()) << "tools/serve/page/*.json do not read";
    EXPECT_EQ(namesByKey(ru), namesByKey(en)) << "the same keys, each with the same {names}";

    std::ifstream in(std::string(NORVEX_SOURCE_DIR) + "/tools/serve/page.html");
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The keys the page names: t("key"...), data-text="key", and every "family.name" it writes.
    std::set<std::string> used;
    for (const char* pattern : {R"re(\bt\("([^"]+)")re", R"re(data-text="([^"]+)")re", R"re("([a-z]+\.[A-Za-z0-9_-]+)")re"}) {
        const std::regex uses(pattern);
        for (std::sregex_iterator m(page.begin(), page.end(), uses), end; m != end; ++m) used.insert((*m)[1]);
    }
    EXPECT_GT(used.size(), 30u) << "the page's keys are not found: has the way it names them changed?";
    // And the words the service sends: the reasons of a line away and the error codes.
    for (const char* reason : Orn::Tools::Serve::kLineReasons) used.insert(std::string("reason.") + reason);
    for (const auto& k : Orn::Host::ErrorKinds::kKinds)
        if (k.http != 0) used.insert(std::string("code.") + k.code);
    for (const std::string& key : used) {
        EXPECT_TRUE(ru.contains(key)) << key << " is not in ru.json";
        EXPECT_TRUE(en.contains(key)) << key << " is not in en.json";
    }
    for (const auto& [key, text] : en.items()) EXPECT_TRUE(used.count(key)) << key << " is never shown";
}

} // namespace
