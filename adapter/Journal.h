#pragma once
// The document journal, as hosts use it: the register's control tape read and filed by document
// number and shift in the local journal, and copies of it printed from there. It keeps no state
// of its own: the journal is the local database, opened for each use.
#include <cstdint>
#include <string>

namespace Orn::Fptr::Norvex {

class Norvex;

class Journal {
public:
    explicit Journal(Norvex& core) : core_(core) {}

    // The local journal made ready when the library opens.
    void prepare();
    // Reads the register's control tape into the local journal.
    void update();
    // The copies of the control tape: a shift's (-1: the current one, read first) and a document's
    // or a range of them (last -1: the one document).
    int32_t printByShift(int32_t shift);
    int32_t printByNumber(int32_t first, int32_t last);
    // The shift the register is in (the last closed one's number, and one more while one is open;
    // 0 for a register that is not fiscal).
    int32_t currentShiftNumber();

private:
    // Prints the journal text one line at a time in the journal's font.
    void printText(const std::wstring& text);

    Norvex& core_;
};

} // namespace Orn::Fptr::Norvex
