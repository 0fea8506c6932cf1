/*
 * Empties a report and walks its items once: clear drops them and resets the cursor, and next
 * hands out one item per call.
 */
#include "fptr/Reports.h"

namespace Orn::Fptr::Reports {

AbstractReport::~AbstractReport() = default;

int AbstractReport::clear() {
    int n = static_cast<int>(items_.size());
    items_.clear();
    cursor_ = 0;
    return n;
}

AbstractReportItem* AbstractReport::next() {
    // Once past the last item, next keeps returning null until clear or rewind sets the cursor
    // back to zero.
    if (cursor_ >= items_.size()) return nullptr;
    return items_[cursor_++].get();
}

} // namespace Orn::Fptr::Reports
