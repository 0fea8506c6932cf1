#pragma once
// The payment types: the API counts them from 0 (norvex.h's NORVEX_PAYMENT_ constants, the one
// place they are defined), the register from 1. Every layer reads them here.
#include "norvex.h"

namespace Orn { namespace Fptr {

constexpr int kPaymentTypes = NORVEX_NUMBER_OF_PAYMENT_TYPES;   // the API's types 0 to kPaymentTypes - 1

// The register's number of an API payment type.
constexpr int registerPaymentType(int apiType) { return apiType + 1; }

}}  // namespace Orn::Fptr
