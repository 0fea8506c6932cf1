// The OpenAPI description installed with the tools holds every route of the service, every error
// code it answers with and the answers themselves.
#include "ErrorKindsTable.h"
#include "serve/OpenApi.h"

namespace {

using namespace serve_test;

TEST(OpenApiDescription, HoldsEveryRouteAndErrorCode) {
    const OpenApi api;
    ASSERT_TRUE(api.doc().is_object()) << "tools/serve/openapi.json does not read";
    EXPECT_EQ(api.doc().value("openapi", "").substr(0, 2), "3.");
    size_t operations = 0;
    for (const auto& [path, methods] : api.doc()["paths"].items()) operations += methods.size();
    EXPECT_EQ(operations, Orn::Tools::Serve::routes().size()) << "a documented route the service does not have";
    std::set<int> statuses;
    for (const Orn::Tools::Serve::Route& r : Orn::Tools::Serve::routes()) {
        const json* op = api.operation(r.method, r.path);
        ASSERT_NE(op, nullptr) << r.method << " " << r.path << " is not described";
        for (const auto& [status, response] : (*op)["responses"].items()) statuses.insert(std::stoi(status));
    }
    std::set<std::string> served;
    // Every error kind the table gives an HTTP status must be a documented code, and its status
    // must appear among the statuses collected above from all routes.
    for (const auto& k : Orn::Host::ErrorKinds::kKinds) {
        if (k.http == 0) continue;   // never an answer of the service
        served.insert(k.code);
        if (k.http != 405) {
            EXPECT_TRUE(statuses.count(k.http)) << k.code << "'s status " << k.http << " is on no route";
        }
    }
    // Set equality checks both ways: no documented code the service lacks, and no served code left
    // undocumented.
    EXPECT_EQ(api.codes(), served) << "the documented codes are the table's";
    EXPECT_TRUE(api.doc()["components"]["responses"].contains("MethodNotAllowed"));
}

// One request a route and code, each answer held to the description.
TEST_F(Serve, EveryAnswerIsAsDescribed) {
    // The cases run in order and share the service's state. The 409 for "d-1" and the 200 for GET
    // /receipts/d-1 both rely on the first sale having stored "d-1".
    const OpenApi api;
    const struct {
        std::string method, path, body;
        int status;
    } cases[] = {
        {"POST", "/receipts", sale("d-1").dump(), 200},
        {"POST", "/receipts", sale("d-1", "1").dump(), 409},
        {"POST", "/receipts", R"({"id": "d-2", "type": "sale"})", 400},
        {"POST", "/receipts", "[", 400},
        {"POST", "/receipts", std::string(70 * 1024, ' '), 413},
        {"POST", "/receipts", R"({"id": "d-3", "type": "sale", "items": [{"name": "x", "price": 1, "quantity": 1}],
                                  "payments": [{"type": 1, "amount": 2}]})", 422},
        {"POST", "/cash-in", R"({"id": "d-4", "amount": 10})", 200},
        {"POST", "/cash-out", R"({"id": "d-5", "amount": 1000})", 409},
        {"POST", "/x-report", "", 200},
        {"POST", "/z-report", R"({"id": "d-6"})", 200},
        {"GET", "/status", "", 200},
        {"GET", "/receipts/d-1", "", 200},
        {"GET", "/receipts/nobody", "", 404},
        {"GET", "/receipts/a%20b", "", 400},
        {"POST", "/registers/default/receipts", sale("d-9").dump(), 200},
        {"GET", "/registers/default/receipts/d-9", "", 200},
        {"GET", "/registers/nobody/status", "", 404},
        {"GET", "/registers", "", 200},
        {"GET", "/metrics", "", 200},
        {"GET", "/", "", 200},
    };
    for (const auto& c : cases) {
        // The status is checked against the case first. expectDocumented then checks that status
        // is listed for the route and that the body carries the fields the schema requires.
        const Reply r = service_->request(c.method, c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << ": " << r.body;
        api.expectDocumented(c.method, c.path, r);
    }
    const struct {
        httplib::Headers headers;
        int status;
    } admission[] = {{{}, 401}, {{{"Authorization", "Bearer " + service_->token()}, {"Host", "evil.example"}}, 403}};
    for (const auto& a : admission)
        for (const Orn::Tools::Serve::Route& route : Orn::Tools::Serve::routes()) {
            // For example, "/registers/{register}/receipts/{id}" becomes
            // "/registers/default/receipts/d-1". Routes without placeholders pass through
            // unchanged.
            const std::string path = OpenApi::pathOf(route.path, "d-1", "default");
            // The false makes the request carry only a.headers, as the Metrics test's own-port
            // check of 401 shows. So the empty set really arrives with no token.
            const Reply r = service_->request(route.method, path, "{}", a.headers, false);
            // The page holds no data: served without the token.
            EXPECT_EQ(r.status, path == Orn::Tools::Serve::kPagePath && a.status == 401 ? 200 : a.status) << path;
            api.expectDocumented(route.method, path, r);
        }
    // With the paper out, the sale's status is not fixed here. Whatever the service answers must
    // still be one the description gives for POST /receipts.
    reg([](Orn::Emu::Register& r) { r.setPaperOut(true); return 0; });
    api.expectDocumented("POST", "/receipts", service_->post("/receipts", sale("d-8")));
}

} // namespace
