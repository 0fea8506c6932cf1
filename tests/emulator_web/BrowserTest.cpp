// The page in a real browser: it follows a sale made through the library while it is open,
// shows the barcode as a picture, draws the tape as PNG and drives the register from its
// controls. Its screenshot is kept in the build folder.
#include <string>

#include "emulator_web/Chromium.h"
#include "emulator_web/ConsoleFixture.h"
#include "emulator_web/LibraryHost.h"

using console_test::Chromium;
using console_test::Console;
using console_test::OpenedLibrary;

TEST_F(Console, TheBrowserFollowsASaleMadeThroughTheLibrary) {
    const std::string program = Chromium::find();
    if (program.empty())
        GTEST_SKIP() << "Chromium is not installed (scripts/deps.sh --browser installs it); the browser test needs it";

    const std::string folder = std::string(NORVEX_BINARY_DIR) + "/tests/emulator_web/";
    Chromium browser;
    std::string err;
    ASSERT_TRUE(browser.start(program, "http://127.0.0.1:" + std::to_string(console.port()) + "/",
                              folder + "chromium.log", &err))
        << err;
    // The page is live: its event stream is open and it has shown the register once.
    ASSERT_TRUE(eventually([&] {
        return console.listeners() >= 1 && browser.evaluate("document.querySelectorAll('#state tr').length") > 0;
    })) << "the page did not load; see " << folder << "chromium.log";
    const std::string paper = "document.querySelector('#paper').innerText";
    EXPECT_EQ(std::string::npos, browser.evaluate(paper).get<std::string>().find("ЧЕК ПРОДАЖИ"));

    {
        OpenedLibrary lib(emu.devicePath());
        ASSERT_EQ(0, lib.openResult());
        ASSERT_EQ(0, lib.startSale());
        ASSERT_EQ(0, lib.item(L"МОЛОКО 3,2%", 8990, 2000));
        ASSERT_EQ(0, (lib.call<int32_t, uint8_t, uint8_t, int32_t, uint8_t, int32_t, const char*>(
                         "BarcodeReceipt", 3, 1, 0, 40, 0, "96385074")));
        ASSERT_EQ(0, (lib.call<int32_t, uint8_t, int32_t, int32_t>("TenderReceipt", 0, 20000, 0)));
        ASSERT_EQ(0, lib.call<int32_t>("CloseReceipt"));
    }

    // No reload: the events bring the sale to the open page.
    EXPECT_TRUE(eventually([&] {
        const auto text = browser.evaluate(paper);
        return text.is_string() && text.get<std::string>().find("2.000 X 89.90") != std::string::npos &&
               text.get<std::string>().find("СДАЧА") != std::string::npos;
    })) << browser.evaluate(paper);
    EXPECT_GE(browser.evaluate("document.querySelectorAll('#paper canvas').length"), 1) << "the barcode as a picture";
    EXPECT_TRUE(eventually([&] {
        const auto state = browser.evaluate("document.querySelector('#state').innerText");
        return state.is_string() && state.get<std::string>().find("179.80 in 1") != std::string::npos;
    })) << browser.evaluate("document.querySelector('#state').innerText");
    EXPECT_TRUE(eventually([&] {
        const auto trace = browser.evaluate("document.querySelector('#trace').innerText");
        return trace.is_string() && trace.get<std::string>().find("close receipt (0x4A)") != std::string::npos;
    }));
    // The tape as one PNG picture, as "Save PNG" writes it.
    EXPECT_EQ(true, browser.evaluate("tapeCanvas().toDataURL('image/png').startsWith('data:image/png;base64,')"));
    EXPECT_GT(browser.evaluate("tapeCanvas().height"), 200);

    const std::string shot = folder + "console.png";
    EXPECT_TRUE(browser.screenshot(shot, &err)) << err;
    std::printf("screenshot: %s\n", shot.c_str());

    // The page's own control reaches the register.
    browser.evaluate("document.querySelector('[data-paper=out]').click()");
    EXPECT_TRUE(eventually([&] { return emu.withRegister([](Orn::Emu::Register& r) { return r.paperOut(); }); }));
    EXPECT_TRUE(eventually([&] {
        const auto state = browser.evaluate("document.querySelector('.paper-out') !== null");
        return state == true;
    }));
}
