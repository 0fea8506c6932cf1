#pragma once
// The receipt as hosts ring it up: opened, its lines, discounts and payments, closed or
// cancelled, cash in and out, barcodes inside it. It keeps no state of its own: the receipt
// lives in the register, and what it told is in the adapter's readings.
#include <cstdint>
#include <string>

namespace Orn::Fptr::Norvex {

class Norvex;

class Receipts {
public:
    explicit Receipts(Norvex& core) : core_(core) {}

    int32_t openCheque(int32_t type);
    int32_t registration(const std::wstring& name, double price, double quantity,
                         const std::wstring& remark);
    int32_t discount(int32_t kind, double amount, const std::wstring& remark);
    int32_t payment(int32_t type, double amount, const std::wstring& remark);
    int32_t closeCheque();
    int32_t cancelCheque();
    int32_t moveCash(int32_t direction, double amount, const std::wstring& text);
    int32_t printBarcode(int32_t type, const std::wstring& data, int32_t height, int32_t textFlag);

private:
    Norvex& core_;
};

} // namespace Orn::Fptr::Norvex
