#pragma once
// The adapter's last error: a fiscal-printer error, read back through the API.
#include "core/Error.h"

namespace Orn {
namespace Fptr {
namespace Norvex {

class NorvexError : public FptrError {};

} // namespace Norvex
} // namespace Fptr
} // namespace Orn
