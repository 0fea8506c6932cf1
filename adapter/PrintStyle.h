#pragma once
// How the adapter prints, as later operations find it: plain lines' wrapping and alignment, the
// format of formatted text (a journal copy leaves its font, a document line its height), the
// flags lines are registered with and whether text fields go as check-only commands.
#include <cstdint>

#include "fptr/DriverValues.h"

namespace Orn::Fptr::Norvex {

struct PrintStyle {
    int textWrap = 2;          // by lines
    int alignment = 0;         // left
    TextFormat format;
    // A fiscal document that is not a sale sets bit 1 for a payment other than cash, and later
    // lines keep it.
    int32_t registrationFlags = 0;
    // Text fields go as check-only commands when the register's last status said it is
    // fiscalized, until a document line is printed.
    bool textFieldCheckOnly = false;

    TextLayout layout(int width) const { return TextLayout{width, textWrap, alignment}; }
};

} // namespace Orn::Fptr::Norvex
