#pragma once
// The work of norvex store's commands, each in a build with libpq (tools/store/pq) or saying
// that the build has no store (tools/store/absent).
#include <ostream>
#include <string>
#include <vector>

#include "tools/store/Store.h"

namespace Orn::Tools::Store {

// Brings the schema to this program's version and grants the roles; prints what it did.
// Throws StoreError.
void migrate(const Target& target, const std::vector<std::string>& tillRoles, const std::vector<std::string>& readRoles,
             std::ostream& out);

// Prints the reconciliation's findings since the date ("" for all: YYYY-MM-DD), as text or JSON;
// how many there are. Throws StoreError.
size_t check(const Target& target, const std::string& since, bool json, std::ostream& out);

} // namespace Orn::Tools::Store
