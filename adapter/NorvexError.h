#pragma once
// The adapter's last error: a fiscal-printer error, read back through the API.
#include "core/Error.h"

namespace Orn::Fptr::Norvex {

class NorvexError : public FptrError {};

} // namespace Orn::Fptr::Norvex
