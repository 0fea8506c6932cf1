#pragma once
// A small command language that prepares a register's state: a day's receipts, an open shift
// close to 24 hours, paper out. Every line runs through the register's own commands.
#include <string>

#include "emulator/Register.h"

namespace Orn::Emu {

class Emulator;

// Runs the script text (one command a line, '#' starts a comment). Stops at the first failing
// line and describes it in error.
bool runScript(Register& reg, const std::string& text, std::string* error = nullptr);
// The same on an emulator, whose script may also set the link's faults by name:
//   ignore-enq N | nak-enq N | nak-blocks N | corrupt-answers N | delay MS
//   drop-answers N [XX] | lose-answers N [XX]     (XX: only exchanges of this command code, in hex)
//   unplug | plug                                 (the line taken away and brought back)
// Every other line runs on the register under the emulator's lock.
bool runScript(Emulator& emu, const std::string& text, std::string* error = nullptr);

} // namespace Orn::Emu
