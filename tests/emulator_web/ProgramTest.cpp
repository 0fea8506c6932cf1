// norvex-emu --http as a program: it prints the console's address after the device, serves
// for a host that is not root, and refuses a port it cannot have.
#include <string>
#include <vector>

#include "emulator_web/ConsoleFixture.h"
#include "host/NorvexHost.h"

using console_test::Console;
using console_test::json;

namespace {

// norvex-emu in a child process, without root when the test has it; its stdout and stderr read
// through pipes.
class Program : public Orn::Host::Process {
public:
    explicit Program(const std::vector<std::string>& args)
        : Process(NORVEX_EMU_PATH, args, withoutRoot()) {}

private:
    static Orn::Host::ProcessOptions withoutRoot() {
        Orn::Host::ProcessOptions o;
        o.captureErrors = true;
        o.withoutRoot = true;
        return o;
    }
};

} // namespace

TEST(Program, ServesTheConsoleForAHostThatIsNotRoot) {
    Program emu({"--http", "0", "-e", "sale 3.00"});
    EXPECT_EQ(0u, emu.line().find("/dev/"));
    const std::string url = emu.line();
    ASSERT_EQ(0u, url.find("http://127.0.0.1:")) << url << emu.errors();
    const int port = std::stoi(url.substr(17));
    httplib::Client client("127.0.0.1", port);
    auto r = client.Get("/state");
    ASSERT_TRUE(r);
    EXPECT_EQ(300, json::parse(r->body)["counters"]["sales"]["sum"]);
    r = client.Get("/");
    ASSERT_TRUE(r);
    EXPECT_NE(std::string::npos, r->body.find("<script src=\"/app.js\">"));
    r = client.Get("/app.js");
    ASSERT_TRUE(r);
    EXPECT_EQ("text/javascript; charset=utf-8", r->get_header_value("Content-Type"));
    EXPECT_EQ(0, emu.stop());
}

TEST_F(Console, TheProgramRefusesAPortItCannotHave) {
    Program emu({"--http", std::to_string(console.port())});   // the fixture's console holds it
    EXPECT_EQ(1, emu.stop(false));
    EXPECT_NE(std::string::npos,
              emu.errors().find("cannot listen on 127.0.0.1:" + std::to_string(console.port())));
    for (const char* bad : {"-1", "65536", "80x", ""}) {
        Program p({"--http", bad});
        EXPECT_EQ(2, p.stop(false)) << bad;
    }
}
