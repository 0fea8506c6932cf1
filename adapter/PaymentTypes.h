#pragma once
// The API's payment types (norvex.h's NORVEX_PAYMENT_ constants, the one place they are defined)
// are the driver's, counted from 0; fptr/PaymentTypes.h gives the register's number of each.
#include "fptr/PaymentTypes.h"
#include "norvex.h"

namespace Orn::Fptr::Norvex {

constexpr int kPaymentTypes = NORVEX_NUMBER_OF_PAYMENT_TYPES;   // the API's types 0 to kPaymentTypes - 1

} // namespace Orn::Fptr::Norvex
