// A web point-of-sale page in a real browser rings a sale through the service with fetch();
// the same page served from an origin the service was not told about is refused by the browser.
#include <mutex>
#include <string>
#include <thread>

#include "emulator_web/Chromium.h"
#include "serve/ServeFixture.h"

namespace {

using console_test::Chromium;
using namespace serve_test;

// A page server standing for the point-of-sale program's own site. Its page is written once the
// service runs (its port and token are known then), while the site's origin is known before.
class Site {
public:
    Site() {
        server_.Get("/", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex_);
            res.set_content(page_, "text/html");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~Site() {
        server_.stop();
        thread_.join();
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void setPage(const std::string& page) {
        std::lock_guard<std::mutex> lock(mutex_);
        page_ = page;
    }

private:
    httplib::Server server_;
    std::mutex mutex_;
    std::string page_;
    int port_ = -1;
    std::thread thread_;
};

std::string page(int servicePort, const std::string& token, const std::string& id) {
    return "<!doctype html><meta charset=utf-8><title>till</title><script>\n"
           "window.result = null;\n"
           "fetch('http://127.0.0.1:" + std::to_string(servicePort) + "/receipts', {method: 'POST',\n"
           "  headers: {'Authorization': 'Bearer " + token + "', 'Content-Type': 'application/json'},\n"
           "  body: JSON.stringify({id: '" + id + "', type: 'sale',\n"
           "    items: [{name: 'Хлеб', price: '45.50', quantity: '2'}],\n"
           "    payments: [{type: 'cash', amount: '100.00'}]})})\n"
           "  .then(r => r.json()).then(j => { window.result = j; })\n"
           "  .catch(e => { window.result = {refused: String(e)}; });\n"
           "</script>";
}

TEST_F(Serve, ABrowserPageFromAnAllowedOriginRingsASale) {
    const std::string program = Chromium::find();
    if (program.empty()) GTEST_SKIP() << "Chromium is not installed (scripts/deps.sh --browser installs it)";
    Site shop, stranger;
    start({"--allow-origin", shop.origin()});
    shop.setPage(page(service_->port(), service_->token(), "web-1"));
    stranger.setPage(page(service_->port(), service_->token(), "web-2"));

    const std::string log = std::string(NORVEX_BINARY_DIR) + "/tests/serve/chromium.log";
    auto resultOf = [&](const Site& site) {
        Chromium browser;
        std::string err;
        EXPECT_TRUE(browser.start(program, site.origin() + "/", log, &err)) << err;
        nlohmann::json result;
        for (int i = 0; i < 300 && (result.is_null() || !result.is_object()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            result = browser.evaluate("window.result");
        }
        return result;
    };
    const nlohmann::json sold = resultOf(shop);
    EXPECT_EQ(sold.value("ok", false), true) << sold;
    EXPECT_EQ(sold.value("total", ""), "91.00") << sold;
    const nlohmann::json refused = resultOf(stranger);
    EXPECT_TRUE(refused.contains("refused")) << refused;
    EXPECT_EQ(saleReceipts(), 1);
}

} // namespace
