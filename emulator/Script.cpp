/*
 * Runs line-oriented scripts that prepare a register. Each line is split into words, and Runner
 * turns each keyword into the register's own command bytes: mode entry (0x48, then 0x56 with mode
 * and password), the command, and 0x48 to leave. An error answer stops the line, and eachLine
 * stops the script at the first failing line, prefixing its number. The Emulator overload first
 * tries fault names and plug/unplug, then runs the remaining lines through a Runner inside
 * withRegister.
 */
#include "emulator/Script.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "emulator/Emulator.h"

namespace Orn::Emu {

namespace {

// Sent through appendBcd with width 4 on every mode entry.
constexpr int64_t kOperatorPassword = 30;

// Converts a decimal number to hundredths, rounding half up: "12.345" gives floor(1234.5 + 0.5) =
// 1235. An empty string, trailing characters or a negative value fail.
bool amount(const std::string& s, int64_t& out) {
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end || v < 0) return false;
    out = static_cast<int64_t>(std::floor(v * 100 + 0.5));
    return true;
}

// Splits on whitespace, so an empty or blank line gives no words.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

// A whole number 0..max written in decimal digits only.
bool whole(const std::string& s, int max, int& out) {
    // At most nine digits, so strtol cannot overflow before the max check; "007" gives 7.
    if (s.empty() || s.size() > 9) return false;
    for (char ch : s)
        if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
    const long v = std::strtol(s.c_str(), nullptr, 10);
    if (v > max) return false;
    out = static_cast<int>(v);
    return true;
}

// A command code: one or two hexadecimal digits, "0x" before them allowed.
bool commandCode(const std::string& s, int& out) {
    // The prefix is skipped only when more characters follow it. "0x1F" gives 31 and "7" gives 7,
    // while a bare "0x" fails on the 'x' and "123" fails on length.
    const size_t from = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') ? 2 : 0;
    if (s.size() <= from || s.size() > from + 2) return false;
    for (size_t i = from; i < s.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    out = static_cast<int>(std::strtol(s.c_str() + from, nullptr, 16));
    return true;
}

// A fault line: the fault's name, its count (or milliseconds) and, where it takes one, a command
// code or a second count.
bool setFault(Emulator& emu, const FaultControl& f, const std::vector<std::string>& w, std::string& why) {
    // command stays -1 when there is no third word, and f.set receives it that way.
    int value = 0, command = -1;
    // A third word is allowed only for faults that take a command code or a second count; others
    // take exactly two words.
    const bool third = f.takesCommand || f.second;
    const bool ok = w.size() >= 2 && w.size() <= (third ? 3u : 2u) && whole(w[1], f.max, value) &&
                    (w.size() < 3 || (f.second ? whole(w[2], f.max, command) : commandCode(w[2], command)));
    // The usage text is built from the control's own name, argument and max, and the bracketed
    // third part appears only when the fault takes one.
    if (!ok) {
        const std::string second = f.second ? std::string(f.second) : "";
        why = std::string(f.name) + " " + f.argument + (f.takesCommand ? " [XX]" : f.second ? " [" + second + "]" : "") +
              " (" + f.argument + ": 0 to " + std::to_string(f.max) +
              (f.takesCommand ? ", XX: a command code in hexadecimal)"
               : f.second     ? ", " + second + ": 0 to " + std::to_string(f.max) + ")"
                              : ")");
        return false;
    }
    f.set(emu, value, command);
    return true;
}

class Runner {
public:
    explicit Runner(Register& r) : reg_(r) {}

    // Sends one command; false with the register's error byte described.
    bool send(const Bytes& c, Bytes* answer = nullptr) {
        // The answer is handed back even when it is an error answer, so callers can inspect it.
        Bytes a = reg_.execute(c);
        if (answer) *answer = a;
        // Only 0x55 followed by a nonzero byte counts as a refusal; 0x55 followed by 0 passes as
        // success.
        if (a.size() >= 2 && a[0] == 0x55 && a[1] != 0) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "register refused command 0x%02X with error %d", c.empty() ? 0 : c[0], a[1]);
            error_ = buf;
            return false;
        }
        return true;
    }
    bool enter(int mode) {
        // 0x48 leaves whatever mode the register is in; if it is refused, the mode is never
        // entered.
        if (!send({0x48})) return false;
        Bytes c{0x56, static_cast<uint8_t>(mode)};
        appendBcd(c, kOperatorPassword, 4);
        return send(c);
    }
    // Polls state command 0x45 up to 100 times with no pause between polls. The loop ends when the
    // high nibble of the second byte is zero and that byte is not 0x17.
    bool waitReport() {
        for (int i = 0; i < 100; ++i) {
            Bytes s = reg_.execute({0x45});
            if (s.size() >= 2 && (s[1] >> 4) == 0 && s[1] != 0x17) return true;
        }
        error_ = "report did not end";
        return false;
    }
    // Enters mode 1, opens a cheque of the given type, registers one item, closes the cheque with
    // a zero sum using payType, and leaves the mode. Any refused step ends the sequence.
    bool receipt(int type, int64_t price, int64_t qty, int payType) {
        if (!enter(1)) return false;
        if (!send({0x92, 0x00, static_cast<uint8_t>(type)})) return false;
        // Types 1 and 4 (sale, purchase) use 0x52, which takes an extra byte 0x01. Types 2 and 5
        // use 0x57, and any other type uses 0x41.
        uint8_t code = (type == 1 || type == 4) ? 0x52 : (type == 2 || type == 5) ? 0x57 : 0x41;
        Bytes r{code, 0x00};
        appendBcd(r, price, 5);
        appendBcd(r, qty, 5);
        if (code == 0x52) r.push_back(0x01);
        if (!send(r)) return false;
        Bytes close{0x4A, 0x00, bcdByte(payType)};
        appendBcd(close, 0, 5);
        return send(close) && send({0x48});
    }

    // Runs one line's words; false with the reason in why.
    bool run(const std::vector<std::string>& w, std::string& why) {
        if (line(w)) return true;
        why = error_;
        return false;
    }

private:
    bool line(const std::vector<std::string>& w) {
        // Words are never empty, so w[0][0] is valid; a first word starting with '#' makes the
        // line a comment.
        if (w.empty() || w[0][0] == '#') return true;
        const std::string& k = w[0];
        auto arg = [&](size_t i) { return i < w.size() ? w[i] : std::string(); };
        // The quantity is in thousandths: 1000 is one unit. amount() gives hundredths, so "2"
        // becomes 200, then 2000 below.
        int64_t v = 0, q = 1000;
        if (k == "paper") {
            if (arg(1) != "out" && arg(1) != "in") return bad("paper out|in");
            reg_.setPaperOut(arg(1) == "out");
            return true;
        }
        if (k == "sale" || k == "return" || k == "purchase" || k == "purchase-return") {
            if (!amount(arg(1), v)) return bad(k + " PRICE [QUANTITY] [PAYTYPE]");
            if (w.size() > 2) {
                int64_t qq = 0;
                if (!amount(arg(2), qq)) return bad("quantity");
                q = qq * 10;
            }
            // atoi turns a non-numeric pay type into 0; it is passed on unchecked.
            int pay = w.size() > 3 ? std::atoi(arg(3).c_str()) : 1;
            // Maps the keyword to a cheque type: sale 1, return 2, purchase 4, purchase-return 5.
            int type = k == "sale" ? 1 : k == "return" ? 2 : k == "purchase" ? 4 : 5;
            return receipt(type, v, q, pay);
        }
        if (k == "cash-in" || k == "cash-out") {
            if (!amount(arg(1), v)) return bad(k + " SUM");
            Bytes c{static_cast<uint8_t>(k == "cash-in" ? 0x49 : 0x4F), 0x00};
            appendBcd(c, v, 5);
            return enter(1) && send(c) && send({0x48});
        }
        if (k == "open-shift") {
            return enter(1) && send({0x9A, 0x00}) && send({0x48});
        }
        if (k == "shift-age") {
            // Ageing is only meaningful for an open shift; the hours or seconds argument goes
            // through atoi unchecked.
            if (!reg_.shiftOpen()) return bad("shift-age needs an open shift");
            reg_.ageShift(std::atoi(arg(1).c_str()));
            return true;
        }
        if (k == "x-report") return enter(2) && send({0x67, 0x01}) && waitReport() && send({0x48});
        if (k == "z-report") return enter(3) && send({0x5A}) && waitReport() && send({0x48});
        // Needs exactly three numbers. The year is reduced modulo 100, so 2024 is sent as 24.
        if (k == "date" && w.size() == 4) {
            return send({0x64, bcdByte(std::atoi(arg(1).c_str())), bcdByte(std::atoi(arg(2).c_str())),
                         bcdByte(std::atoi(arg(3).c_str()) % 100)});
        }
        // A missing third value reads as an empty string, and atoi makes the seconds 0; any extra
        // words are ignored.
        if (k == "time" && w.size() >= 3) {
            return send({0x4B, bcdByte(std::atoi(arg(1).c_str())), bcdByte(std::atoi(arg(2).c_str())),
                         bcdByte(std::atoi(arg(3).c_str()))});
        }
        if (k == "serial") {
            // "none" clears the serial; any other word, or no word at all, is passed as the serial
            // text.
            reg_.setSerialNumber(arg(1) == "none" ? std::string() : arg(1));
            return true;
        }
        if (k == "hex") {
            Bytes c;
            // Each word is parsed as hexadecimal without checks and cast to a byte, then the whole
            // sequence is sent raw.
            for (size_t i = 1; i < w.size(); ++i) c.push_back(static_cast<uint8_t>(std::strtoul(w[i].c_str(), nullptr, 16)));
            return send(c);
        }
        return bad("unknown command '" + k + "'");
    }

    bool bad(const std::string& what) {
        error_ = what;
        return false;
    }

    Register& reg_;
    std::string error_;
};

// Runs each line through run(words, why); stops at the first failing line and says which.
template <typename Run> bool eachLine(const std::string& text, std::string* error, Run run) {
    // Lines are numbered from 1, blank lines included, so error positions match the text.
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
        std::string why;
        if (!run(words(line), why)) {
            if (error) *error = "line " + std::to_string(n) + ": " + why;
            return false;
        }
    }
    return true;
}

} // namespace

bool runScript(Register& reg, const std::string& text, std::string* error) {
    Runner r(reg);
    // A single Runner serves the whole script; every line overwrites error_ on failure, so the
    // reason is always the latest one.
    return eachLine(text, error, [&r](const std::vector<std::string>& w, std::string& why) { return r.run(w, why); });
}

bool runScript(Emulator& emu, const std::string& text, std::string* error) {
    return eachLine(text, error, [&emu](const std::vector<std::string>& w, std::string& why) {
        // Fault names take precedence over register commands of the same spelling.
        if (const FaultControl* f = w.empty() ? nullptr : findFault(w[0])) return setFault(emu, *f, w, why);
        if (!w.empty() && (w[0] == "unplug" || w[0] == "plug")) {
            if (w.size() != 1) {
                why = w[0] + " takes nothing after it";
                return false;
            }
            return w[0] == "unplug" ? emu.unplug(&why) : emu.plug(&why);
        }
        // A fresh Runner per line runs under the emulator's register lock, so the lock is held
        // only for that line.
        return emu.withRegister([&](Register& r) { return Runner(r).run(w, why); });
    });
}

} // namespace Orn::Emu
