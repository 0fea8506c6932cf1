/*
 * These tests cover the command-line reader. A CommandLine is given a Words policy and then has
 * options registered on it: flags, options that take a value, and final options, each spelled
 * short and long and each with a callback. read() walks the words in order, runs each option's
 * callback as it meets it, and returns the leftover words along with whether a final option
 * stopped the reading. What the policy allows decides where plain words may appear. Mistakes
 * surface as UnknownOption or UsageError exceptions carrying a message, and wholeNumber checks a
 * bounded decimal number on its own.
 */
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Orn::Cli::CommandLine;
using Words = std::vector<std::string>;

// A reader with one of each kind of option; what it was given goes into seen.
struct Reader {
    // The callbacks append to seen in the order read() triggers them, so the tests compare both
    // which options fired and their order.
    explicit Reader(CommandLine::Words words) : cl(words) {
        cl.flag("-v, --verbose", [this] { seen.push_back("verbose"); })
            .value("-p, --port", [this](const std::string& v) { seen.push_back("port=" + v); })
            .final("-h, --help", [this] { seen.push_back("help"); });
    }
    CommandLine cl;
    Words seen;
};

// Each row gives the policy, the input words, the callbacks expected, the words returned and the
// ended flag. For example, under Refused, {"-v","--port","7","-p","-1"} yields verbose, port=7 and
// port=-1: "-1" follows -p, so it is taken as the value. Under Anywhere a lone "-" is kept as a
// word, and under CommandFollows the first plain word and everything after it are returned unread.
TEST(CommandLine, ReadsOptionsInOrderAndKeepsWhatTheWordsPolicySays) {
    const struct {
        CommandLine::Words policy;
        Words args, seen, words;
        bool ended;
    } cases[] = {
        {CommandLine::Words::Refused, {"-v", "--port", "7", "-p", "-1"}, {"verbose", "port=7", "port=-1"}, {}, false},
        // A value may look like an option: it is taken as it stands.
        {CommandLine::Words::Refused, {"--port", "--verbose"}, {"port=--verbose"}, {}, false},
        {CommandLine::Words::Anywhere, {"a", "-v", "-", "b"}, {"verbose"}, {"a", "-", "b"}, false},
        // The command's own words are not read, options or not.
        {CommandLine::Words::CommandFollows, {"-v", "call", "--port", "-x", "-v"}, {"verbose"},
         {"call", "--port", "-x", "-v"}, false},
        {CommandLine::Words::CommandFollows, {"-", "-v"}, {}, {"-", "-v"}, false},
        // Nothing after a final option is read, not even what would be refused.
        {CommandLine::Words::Refused, {"-v", "--help", "--bogus", "-p"}, {"verbose", "help"}, {}, true},
        {CommandLine::Words::CommandFollows, {}, {}, {}, false},
    };
    // Every case builds a new Reader, so seen starts empty and no case sees another's callbacks.
    for (const auto& c : cases) {
        Reader r(c.policy);
        const CommandLine::Result got = r.cl.read(c.args);
        EXPECT_EQ(r.seen, c.seen) << c.args.front();
        EXPECT_EQ(got.words, c.words) << c.args.size();
        EXPECT_EQ(got.ended, c.ended);
    }
}

// Each case must throw. UnknownOption is caught first, so a case counts as unknown even if that
// type would also match UsageError. Under Refused a plain word is reported as an unknown option,
// and a value option with nothing after it is reported under the spelling used, "--port" or "-p".
TEST(CommandLine, SaysWhatTheCommandLineGetsWrong) {
    const struct {
        CommandLine::Words policy;
        Words args;
        const char* message;
        bool unknown;
    } cases[] = {
        {CommandLine::Words::Anywhere, {"--bogus"}, "unknown option --bogus", true},
        {CommandLine::Words::CommandFollows, {"-x", "status"}, "unknown option -x", true},
        {CommandLine::Words::Refused, {"-v", "word"}, "unknown option word", true},
        {CommandLine::Words::Anywhere, {"a", "--port"}, "--port needs a value", false},
        {CommandLine::Words::Refused, {"-p"}, "-p needs a value", false},
    };
    for (const auto& c : cases) {
        Reader r(c.policy);
        try {
            r.cl.read(c.args);
            ADD_FAILURE() << c.message << ": read";
        } catch (const Orn::Cli::UnknownOption& e) {
            EXPECT_TRUE(c.unknown) << e.what();
            EXPECT_STREQ(e.what(), c.message);
        } catch (const Orn::Cli::UsageError& e) {
            EXPECT_FALSE(c.unknown) << e.what();
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// read(argc, argv) skips argv[0]: of the three words, "prog" is dropped, "-v" fires its callback
// and "w" is returned.
TEST(CommandLine, MainsArgumentsLeaveOutTheProgram) {
    Reader r(CommandLine::Words::Anywhere);
    char prog[] = "prog", v[] = "-v", w[] = "w";
    char* argv[] = {prog, v, w, nullptr};
    EXPECT_EQ(r.cl.read(3, argv).words, Words{"w"});
    EXPECT_EQ(r.seen, Words{"verbose"});
}

// Only plain digits up to the bound are accepted. "007" gives 7 and 65535 is still in range, while
// a sign, a space, empty text, 65536 and a 20-digit number are all refused. v starts at -5 and is
// checked only on success, so what it holds after a refusal is not part of the contract.
TEST(CommandLine, WholeNumbersAreDigitsWithinTheBound) {
    const struct {
        const char* text;
        bool ok;
        long value;
    } cases[] = {
        {"0", true, 0}, {"65535", true, 65535}, {"007", true, 7}, {"65536", false, 0}, {"-1", false, 0},
        {"+1", false, 0}, {"1x", false, 0}, {"", false, 0}, {" 1", false, 0}, {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        long v = -5;
        EXPECT_EQ(Orn::Cli::wholeNumber(c.text, 65535, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

} // namespace
