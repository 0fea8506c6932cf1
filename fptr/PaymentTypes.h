#pragma once
// Payment types: the driver's operations (payment, closeCheque) count them from 0, the register
// (its commands and the payments register) from 1.
namespace Orn::Fptr {

// The register's number of a payment type.
constexpr int registerPaymentType(int type) { return type + 1; }

} // namespace Orn::Fptr
