// The host helper: texts between UTF-8 and code page 1251, and child programs with their
// output, environment and exit codes.
#include <gtest/gtest.h>

#include <string>

#include "host/NorvexHost.h"

using Orn::Host::fromCp1251;
using Orn::Host::Process;
using Orn::Host::ProcessOptions;
using Orn::Host::toCp1251;

TEST(HostText, Cp1251BothWays) {
    struct Case {
        const char* utf8;
        std::string cp1251;
    };
    const Case cases[] = {
        {"", ""},
        {"Bread 1,5", "Bread 1,5"},
        {"Хлеб ёЁ №", "\xD5\xEB\xE5\xE1 \xB8\xA8 \xB9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toCp1251(c.utf8), c.cp1251) << c.utf8;
        EXPECT_EQ(fromCp1251(c.cp1251), c.utf8) << c.utf8;
    }
}

TEST(HostText, WhatTheOtherSideLacksBecomesAQuestionMark) {
    EXPECT_EQ(toCp1251("a中b"), "a?b");             // no such character in code page 1251
    EXPECT_EQ(toCp1251("a\xD0"), "a?");             // a sequence cut at the end
    EXPECT_EQ(toCp1251("a\xFF\xFE" "b"), "a??b");   // bytes that are no UTF-8 at all
    EXPECT_EQ(fromCp1251("a\x98" "b"), "a?b");      // the one byte code page 1251 leaves unassigned
}

TEST(HostProcess, OutputLinesEnvironmentAndExitCode) {
    ProcessOptions options;
    options.environment = {{"NORVEX_HOST_TEST", "set"}, {"HOME", ""}};
    options.searchPath = true;
    Process p("sh", {"-c", "echo first; echo \"$NORVEX_HOST_TEST${HOME:-unset}\"; exit 3"}, options);
    EXPECT_EQ(p.line(), "first");
    EXPECT_EQ(p.line(), "setunset");
    EXPECT_EQ(p.line(), "");
    EXPECT_EQ(p.wait(), 3);
    EXPECT_EQ(p.stop(), 3);   // already ended: its code again
}

TEST(HostProcess, ErrorsAndEndings) {
    ProcessOptions errors;
    errors.captureErrors = true;
    Process p("/bin/sh", {"-c", "echo oops >&2; exit 0"}, errors);
    EXPECT_EQ(p.rest(), "");
    EXPECT_EQ(p.errors(), "oops\n");
    EXPECT_EQ(p.wait(), 0);

    Process sleeper("/bin/sh", {"-c", "sleep 30"});
    EXPECT_EQ(sleeper.stop(), -1);   // ended by SIGTERM

    Process missing("/nonexistent/program", {});
    EXPECT_EQ(missing.wait(), 127);
}

TEST(HostEmulator, AProgramThatPrintsNoDevicePathIsRefused) {
    EXPECT_THROW(Orn::Host::Emulator("/bin/true"), std::runtime_error);
}
