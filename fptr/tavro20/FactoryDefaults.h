#pragma once
// The register's factory settings the library starts from.
#include "transport/ALLProtocol.h"

namespace Orn::Fptr::Tavro20 {

// The access password the link uses until it is told another (the link's own).
constexpr int kFactoryAccessPassword = ALLProtocol::kFactoryAccessPassword;
// The operator password of the system administrator (table 3, row 30).
constexpr int kFactoryUserPassword = 30;

} // namespace Orn::Fptr::Tavro20
