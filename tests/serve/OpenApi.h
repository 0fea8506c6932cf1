#pragma once
// The service's OpenAPI description, as the tests hold its answers to it: the statuses each
// route documents and the fields each answer's schema requires.
#include <cctype>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "serve/ServeFixture.h"
#include "tools/serve/Front.h"

namespace serve_test {

class OpenApi {
public:
    OpenApi() {
        std::ifstream in(std::string(NORVEX_SOURCE_DIR) + "/tools/serve/openapi.json");
        doc_ = json::parse(in, nullptr, false);
    }
    const json& doc() const { return doc_; }

    // The route's template for a path asked ("/receipts/x" is "/receipts/{id}").
    static std::string routeOf(const std::string& path) {
        for (const Orn::Tools::Serve::Route& r : Orn::Tools::Serve::routes())
            if (Orn::Tools::Serve::matches(r.path, path)) return r.path;
        return path;
    }

    // A path of the route, its ids and register names filled in.
    static std::string pathOf(std::string route, const std::string& id, const std::string& name) {
        for (const auto& [param, value] : {std::pair<std::string, std::string>{"{id}", id}, {"{register}", name}})
            if (const size_t at = route.find(param); at != std::string::npos) route.replace(at, param.size(), value);
        return route;
    }

    // Expects the answer to be one the description gives for the route: a documented status,
    // with every field its schema requires.
    void expectDocumented(const std::string& method, const std::string& path, const Reply& r) const {
        SCOPED_TRACE(method + " " + path + " " + std::to_string(r.status));
        const json* op = operation(method, routeOf(path));
        ASSERT_NE(op, nullptr) << "no such operation in openapi.json";
        const std::string status = std::to_string(r.status);
        ASSERT_TRUE((*op)["responses"].contains(status)) << "status not documented: " << r.body;
        if (r.status == 204) return;
        const json& content = resolve((*op)["responses"][status])["content"];
        if (!content.contains("application/json")) {
            EXPECT_TRUE(content.contains(r.header("Content-Type"))) << r.header("Content-Type") << " not documented";
            return;
        }
        const json& schema = resolve(content["application/json"]["schema"]);
        for (const json& field : schema.value("required", json::array()))
            EXPECT_TRUE(r.body.contains(field.get<std::string>())) << field << " missing in " << r.body;
        if (r.body.contains("error")) {
            const json& error = resolve(schema["properties"]["error"]);
            for (const json& field : error["required"])
                EXPECT_TRUE(r.body["error"].contains(field.get<std::string>())) << field << " in " << r.body;
            EXPECT_TRUE(codes().count(r.code())) << r.code() << " is not among the documented codes";
        }
    }

    std::set<std::string> codes() const {
        const json& e = doc_["components"]["schemas"]["ErrorCode"]["enum"];
        return std::set<std::string>(e.begin(), e.end());
    }

    const json* operation(std::string method, const std::string& route) const {
        for (char& c : method) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const json& paths = doc_["paths"];
        if (!paths.contains(route) || !paths[route].contains(method)) return nullptr;
        return &paths[route][method];
    }

    // A "$ref" followed to what it names.
    const json& resolve(const json& j) const {
        if (!j.is_object() || !j.contains("$ref")) return j;
        const std::string ref = j["$ref"];
        return resolve(doc_.at(json::json_pointer(ref.substr(1))));
    }

private:
    json doc_;
};

} // namespace serve_test
