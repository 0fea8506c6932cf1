#pragma once
// norvex serve --store: the chain's database, and where this till's documents print.
#include <string>

#include <nlohmann/json.hpp>

#include "tools/store/Store.h"

namespace Orn::Tools::Serve {

struct StoreSettings {
    Store::Target target;   // its URL is "" without the store
    std::string shop;       // --shop
    std::string till;       // --till, else this computer's name

    bool on() const { return !target.url.empty(); }
    // As the front tells a register's worker, and back.
    nlohmann::json toJson() const;
    static StoreSettings fromJson(const nlohmann::json& j);
};

} // namespace Orn::Tools::Serve
