/*
 * Turns an argument list into calls of registered handlers, reading strictly left to right. flag,
 * value and final each store one Option through add, and read looks every word up with find. It
 * runs that word's handler at once and sorts the other words by the Words rule given at
 * construction.
 */
#include "cli/CommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace Orn::Cli {

void complain(const std::string& program, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), text.c_str());
}

namespace {

// Trims spaces around each spelling and drops blank pieces: "-m, --model" gives {"-m", "--model"}.
// Only ' ' counts as blank.
std::vector<std::string> splitNames(const std::string& names) {
    std::vector<std::string> out;
    std::istringstream in(names);
    for (std::string n; std::getline(in, n, ',');) {
        const size_t from = n.find_first_not_of(' '), to = n.find_last_not_of(' ');
        if (from != std::string::npos) out.push_back(n.substr(from, to - from + 1));
    }
    return out;
}

// "-" alone names standard input, a word like any other.
bool looksLikeOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

} // namespace

CommandLine& CommandLine::add(const std::string& names, Kind kind, std::function<void()> act,
                              std::function<void(const std::string&)> take) {
    options_.push_back({splitNames(names), kind, std::move(act), std::move(take)});
    return *this;
}

CommandLine& CommandLine::flag(const std::string& names, std::function<void()> act) {
    return add(names, Kind::Flag, std::move(act), nullptr);
}

CommandLine& CommandLine::value(const std::string& names, std::function<void(const std::string&)> act) {
    return add(names, Kind::Value, nullptr, std::move(act));
}

CommandLine& CommandLine::final(const std::string& names, std::function<void()> act) {
    return add(names, Kind::Final, std::move(act), nullptr);
}

// The earliest added option with the spelling wins.
const CommandLine::Option* CommandLine::find(const std::string& word) const {
    for (const Option& o : options_)
        for (const std::string& n : o.names)
            if (n == word) return &o;
    return nullptr;
}

CommandLine::Result CommandLine::read(const std::vector<std::string>& args) const {
    Result r;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const Option* o = find(a);
        // An unknown dash-led word is refused under every Words rule, while "-" alone passes on as
        // a word.
        if (!o && looksLikeOption(a)) throw UnknownOption("unknown option " + a);
        if (!o && words_ == Words::Refused) throw UnknownOption("unknown option " + a);
        if (!o && words_ == Words::CommandFollows) {
            // The command and all words after it, options included, go back unread.
            r.words.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            return r;
        }
        if (!o) r.words.push_back(a);
        else if (o->kind == Kind::Value) {
            // The next word is the value whatever it looks like: "-m --help" gives -m the text
            // "--help".
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            o->take(args[++i]);
        } else {
            o->act();
            if (o->kind == Kind::Final) {
                r.ended = true;
                return r;
            }
        }
    }
    return r;
}

CommandLine::Result CommandLine::read(int argc, char** argv) const {
    // argv[0] is skipped, and an argc of zero or less gives an empty list.
    return read(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0)));
}

bool wholeNumber(const std::string& text, long max, long& out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    // Cleared so that only this call's overflow shows. With max 255, "300" gives false, yet out
    // already holds 300.
    errno = 0;
    out = std::strtol(text.c_str(), nullptr, 10);
    return errno != ERANGE && out <= max;
}

} // namespace Orn::Cli
