// A web point-of-sale page in a real browser rings a sale through the service with fetch(). The
// page is put in the public address space, as a till's site on the Internet is: Chromium then
// lets it reach this computer only with the Local Network Access permission, here granted by the
// managed policy a managed till would carry. Without it, and from an origin the service was not
// told about, the browser refuses.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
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
        server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto file = files_.find(req.path);
            if (file == files_.end()) {
                res.status = 404;
                return;
            }
            res.set_content(file->second, req.path == "/" ? "text/html" : "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~Site() {
        server_.stop();
        thread_.join();
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Chromium's switch that puts the site in the public address space.
    std::string publicSwitch() const { return "--ip-address-space-overrides=127.0.0.1:" + std::to_string(port_) + "=public"; }
    void setPage(const std::string& page) { setFile("/", page); }
    void setFile(const std::string& path, const std::string& content) {
        std::lock_guard<std::mutex> lock(mutex_);
        files_[path] = content;
    }

private:
    httplib::Server server_;
    std::mutex mutex_;
    std::map<std::string, std::string> files_;
    int port_ = -1;
    std::thread thread_;
};

std::string page(int servicePort, const std::string& token, const std::string& id) {
    return "<!doctype html><meta charset=utf-8><title>till</title><script>\n"
           "window.result = null;\n"
           "fetch('http://127.0.0.1:" + std::to_string(servicePort) + "/receipts', {method: 'POST',\n"
           "  headers: {'Authorization': 'Bearer " + token + "', 'Content-Type': 'application/json'},\n"
           "  body: JSON.stringify({id: '" + id + "', type: 'sale',\n"
           "    items: [{name: 'Хлеб', price: 45.5, quantity: 2}],\n"
           "    payments: [{type: 'cash', amount: 100}]})})\n"
           "  .then(r => r.json()).then(j => { window.result = j; })\n"
           "  .catch(e => { window.result = {refused: String(e)}; });\n"
           "</script>";
}

// Chromium run in a mount namespace of its own whose /etc/chromium holds a managed policy: the
// policy reaches that browser alone, whatever else runs on the machine.
class ManagedChromium {
public:
    explicit ManagedChromium(const std::string& policy) {
        char dir[] = "/tmp/norvex-managed-XXXXXX";
        if (!mkdtemp(dir)) return;
        dir_ = dir;
        std::filesystem::create_directories(dir_ + "/etc/policies/managed");
        std::ofstream(dir_ + "/etc/policies/managed/norvex.json") << policy;
        // Root mounts in a namespace of its own; another user in a user namespace mapped to root.
        const std::string unshare = getuid() == 0 ? "unshare --mount --propagation private"
                                                  : "unshare --map-root-user --mount --propagation private";
        wrapper_ = dir_ + "/chromium";
        std::ofstream(wrapper_) << "#!/bin/sh\nexec " << unshare << " sh -c 'mount --bind \"$0\" /etc/chromium && exec \"$@\"' "
                                << dir_ << "/etc " << Chromium::find() << " \"$@\"\n";
        chmod(wrapper_.c_str(), 0755);
        const std::string probe = unshare + " sh -c 'mount --bind " + dir_ + "/etc /etc/chromium' 2>/dev/null";
        usable_ = std::filesystem::is_directory("/etc/chromium") && std::system(probe.c_str()) == 0;
    }
    ~ManagedChromium() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    bool usable() const { return usable_; }
    const std::string& program() const { return wrapper_; }

private:
    std::string dir_, wrapper_;
    bool usable_ = false;
};

// The first example page of docs/web-tills.md, as a newcomer copies it, its service's address
// (127.0.0.1:8777 in the page) the test's service.
std::string webTillsPage(int servicePort) {
    std::ifstream in(std::string(NORVEX_SOURCE_DIR) + "/docs/web-tills.md");
    std::stringstream text;
    text << in.rdbuf();
    std::smatch m;
    const std::string doc = text.str();
    if (!std::regex_search(doc, m, std::regex("\n( *)```html\n([\\s\\S]*?)\n *```\n"))) return "";
    // The block is indented as a list item's: its lines without the indent.
    const std::string page = std::regex_replace(m[2].str(), std::regex("(^|\n)" + m[1].str()), "$1");
    return std::regex_replace(page, std::regex("127\\.0\\.0\\.1:8777"), "127.0.0.1:" + std::to_string(servicePort));
}

class Browser : public Serve {
protected:
    // What the page's fetch() gave: the service's answer, or {"refused": why}; or the first object
    // another expression gives.
    json resultOf(const std::string& program, const Site& site, const std::vector<std::string>& extra,
                  const std::string& expression = "window.result") {
        Chromium browser;
        std::string err;
        const std::string log = std::string(NORVEX_BINARY_DIR) + "/tests/serve/chromium.log";
        EXPECT_TRUE(browser.start(program, site.origin() + "/", log, &err, extra)) << err;
        json result;
        for (int i = 0; i < 300 && !result.is_object(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            result = browser.evaluate(expression);
        }
        return result;
    }
};

TEST_F(Browser, APublicPageWithTheTillsPermissionRingsASale) {
    const std::string program = Chromium::find();
    if (program.empty()) GTEST_SKIP() << "Chromium is not installed (scripts/deps.sh --browser installs it)";
    Site shop;
    const ManagedChromium managed(R"({"LocalNetworkAccessAllowedForUrls": [")" + shop.origin() + R"("]})");
    if (!managed.usable()) GTEST_SKIP() << "no mount namespace for Chromium's managed policy (unshare)";
    start({"--allow-origin", shop.origin() + "/"});
    shop.setPage(page(service_->port(), service_->token(), "web-1"));

    const json sold = resultOf(managed.program(), shop, {shop.publicSwitch()});
    EXPECT_EQ(sold.value("ok", false), true) << sold;
    EXPECT_EQ(sold.value("total", ""), "91.00") << sold;

    shop.setPage(page(service_->port(), service_->token(), "web-2"));
    const json denied = resultOf(program, shop, {shop.publicSwitch()});
    EXPECT_TRUE(denied.contains("refused")) << "without the permission: " << denied;
    EXPECT_EQ(saleReceipts(), 1);
}

// A newcomer's first sale by docs/web-tills.md's own steps: its page, served on a public origin,
// takes the token from its site's /till-token and rings the sale when the button is pressed.
TEST_F(Browser, TheWebTillsPagesFirstSaleRingsFromAPublicOrigin) {
    const std::string program = Chromium::find();
    if (program.empty()) GTEST_SKIP() << "Chromium is not installed (scripts/deps.sh --browser installs it)";
    Site shop;
    const ManagedChromium managed(R"({"LocalNetworkAccessAllowedForUrls": [")" + shop.origin() + R"("]})");
    if (!managed.usable()) GTEST_SKIP() << "no mount namespace for Chromium's managed policy (unshare)";
    start({"--allow-origin", shop.origin()});
    const std::string page = webTillsPage(service_->port());
    ASSERT_NE(page.find("/till-token"), std::string::npos) << "docs/web-tills.md has no first page:\n" << page;
    shop.setPage(page);
    shop.setFile("/till-token", service_->token() + "\n");

    // The cashier presses the button once; what the page then shows.
    const json shown = resultOf(managed.program(), shop, {shop.publicSwitch()},
                                "(() => { const b = document.getElementById('sell'); if (!b) return null;"
                                " if (!window.pressed) { window.pressed = true; b.click(); }"
                                " const text = document.getElementById('answer').textContent;"
                                " return text ? {text: text} : null; })()");
    ASSERT_TRUE(shown.is_object()) << "the page showed nothing";
    EXPECT_EQ(shown.value("text", ""), "receipt 1, total 91.00, change 9.00") << shown;
    EXPECT_EQ(saleReceipts(), 1);
}

TEST_F(Browser, APageFromAnOriginTheServiceWasNotToldAboutIsRefused) {
    const std::string program = Chromium::find();
    if (program.empty()) GTEST_SKIP() << "Chromium is not installed (scripts/deps.sh --browser installs it)";
    Site shop, stranger;
    start({"--allow-origin", shop.origin()});
    shop.setPage(page(service_->port(), service_->token(), "web-1"));
    stranger.setPage(page(service_->port(), service_->token(), "web-2"));
    const json sold = resultOf(program, shop, {});
    EXPECT_EQ(sold.value("ok", false), true) << sold;
    const json refused = resultOf(program, stranger, {});
    EXPECT_TRUE(refused.contains("refused")) << refused;
    EXPECT_EQ(saleReceipts(), 1);
}

} // namespace
