/*
 * Carries the store settings between the front and a register's worker as JSON with four string
 * keys.
 */
#include "tools/serve/StoreSettings.h"

namespace Orn::Tools::Serve {

nlohmann::json StoreSettings::toJson() const {
    return {{"url", target.url}, {"passwordFile", target.passwordFile}, {"shop", shop}, {"till", till}};
}

StoreSettings StoreSettings::fromJson(const nlohmann::json& j) {
    StoreSettings s;
    // A non-object or missing key leaves the default; an empty URL makes on() false.
    if (!j.is_object()) return s;
    s.target.url = j.value("url", "");
    s.target.passwordFile = j.value("passwordFile", "");
    s.shop = j.value("shop", "");
    s.till = j.value("till", "");
    return s;
}

} // namespace Orn::Tools::Serve
