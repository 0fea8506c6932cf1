#pragma once
// The command-line reader the programs share (norvex, norvex-emu, the benchmarks): each option
// by its names with what to do when it is given, read left to right, and one wording for what
// a command line gets wrong. It knows nothing of the library; a program's checks of the values
// themselves stay with the program.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Orn::Cli {

// A command line the program cannot use: main says so and ends with kUsageExit.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An option the program does not have (or a word where it takes none).
struct UnknownOption : UsageError {
    using UsageError::UsageError;
};

constexpr int kUsageExit = 2;

// "program: text" on standard error, the one shape of every program's complaint.
void complain(const std::string& program, const std::string& text);

class CommandLine {
public:
    // What a word that is no option is.
    enum class Words {
        Refused,        // an unknown option, like "--bogus"
        Anywhere,       // an argument, among the options
        CommandFollows  // the command: it and every word after it are the command's, unread
    };

    explicit CommandLine(Words words = Words::Refused) : words_(words) {}

    // names: the spellings, comma-separated ("-m, --model").
    CommandLine& flag(const std::string& names, std::function<void()> act);
    CommandLine& value(const std::string& names, std::function<void(const std::string&)> act);
    // An option that ends the reading at once (--help, --version): what follows is not read.
    CommandLine& final(const std::string& names, std::function<void()> act);

    struct Result {
        std::vector<std::string> words;   // the arguments, or the command and its words
        bool ended = false;               // a final option was given
    };

    // Throws UnknownOption for an unknown option or a refused word, UsageError for an option
    // without its value.
    Result read(const std::vector<std::string>& args) const;
    // The same for main's arguments, the program's name left out.
    Result read(int argc, char** argv) const;

private:
    enum class Kind { Flag, Value, Final };
    struct Option {
        std::vector<std::string> names;
        Kind kind;
        std::function<void()> act;
        std::function<void(const std::string&)> take;
    };

    CommandLine& add(const std::string& names, Kind kind, std::function<void()> act,
                     std::function<void(const std::string&)> take);
    const Option* find(const std::string& word) const;

    Words words_;
    std::vector<Option> options_;
};

// A whole decimal number 0..max (digits only); false for any other text.
bool wholeNumber(const std::string& text, long max, long& out);

} // namespace Orn::Cli
