// norvex store: the chain's database from the command line, its schema made and upgraded, and
// its documents reconciled against the registers' Z reports.
#include <cctype>
#include <iostream>

#include "cli/CommandLine.h"
#include "tools/Tool.h"
#include "tools/store/Commands.h"

namespace Orn::Tools::Store {

namespace {

using Orn::Cli::UsageError;

// Exit code of check when it reports any finding.
constexpr int kFindings = 1;
constexpr int kCannot = 2;   // a usage error or a database that cannot be reached

void usage(std::ostream& out) {
    out << "usage: norvex store migrate URL [--grant-till ROLE]... [--grant-read ROLE]... [--password-file FILE]\n"
           "       norvex store check URL [--since DATE] [--json] [--password-file FILE]\n"
           "\n"
           "The chain's store: every document the tills' norvex serve --store printed, in the\n"
           "chain's own PostgreSQL, each once.\n"
           "\n"
           "  migrate              makes the schema norvex in the database or brings it to this\n"
           "                       program's version (each numbered migration once, in a transaction\n"
           "                       of its own), and the partitions of this month and the next three\n"
           "  check                reconciles: closed shifts whose documents do not add up to their\n"
           "                       Z report's counters, gaps in a register's document numbers,\n"
           "                       documents kept aside, tills whose outbox is more than a day old or\n"
           "                       not heard from for a day\n"
           "  URL                  a libpq connection string or URI, without a password:\n"
           "                       postgresql://norvex@db.example/chain?sslmode=verify-full\n"
           "  --password-file FILE the password, in a file others may not read (else libpq's\n"
           "                       PGPASSFILE or ~/.pgpass)\n"
           "  --grant-till ROLE    migrate: ROLE may send documents (norvex serve --store) and\n"
           "                       nothing else; may be repeated\n"
           "  --grant-read ROLE    migrate: ROLE may read every table and view and run the check;\n"
           "                       may be repeated\n"
           "  --since DATE         check: shifts closed, documents printed and documents kept aside\n"
           "                       on or after DATE (YYYY-MM-DD); default: all\n"
           "  --json               check: the findings as one JSON object\n"
           "  -h, --help           this text\n"
           "\n"
           "Exit code: 0 all well, 1 findings (check), 2 a command line it cannot run or a\n"
           "database it cannot reach.\n";
}

// YYYY-MM-DD, its digits where they belong (the database judges the date itself).
bool dateShaped(const std::string& s) {
    // Checks the shape only: a month like 99 passes, and the database rejects it.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (i != 4 && i != 7 && !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

} // namespace

// Reads the options, requires exactly two words (the command and the URL), rejects options that
// belong to the other command, then runs migrate or check against the target.
int command(const std::vector<std::string>& args) {
    Target target;
    target.application = "norvex store";
    std::vector<std::string> tillRoles, readRoles;
    std::string since;
    bool json = false;
    Orn::Cli::CommandLine options(Orn::Cli::CommandLine::Words::Anywhere);
    // --grant-till and --grant-read collect every occurrence; a repeated --password-file or
    // --since keeps the last value.
    options.value("--password-file", [&target](const std::string& v) { target.passwordFile = v; })
        .value("--grant-till", [&tillRoles](const std::string& v) { tillRoles.push_back(v); })
        .value("--grant-read", [&readRoles](const std::string& v) { readRoles.push_back(v); })
        .value("--since", [&since](const std::string& v) { since = v; })
        .flag("--json", [&json] { json = true; })
        .final("-h, --help", [] { usage(std::cout); });
    Orn::Cli::CommandLine::Result r;
    try {
        r = options.read(args);
    } catch (const Orn::Cli::UnknownOption& e) {
        throw UsageError(std::string("store: ") + e.what() + " (see norvex store --help)");
    }
    // Help was asked for and printed, so nothing else runs.
    if (r.ended) return 0;
    if (r.words.size() != 2) throw UsageError("store needs a command and the database's URL (see norvex store --help)");
    const std::string& what = r.words[0];
    target.url = r.words[1];
    const bool migrating = what == "migrate";
    if (!migrating && what != "check") throw UsageError("store: no command " + what + " (migrate or check)");
    // Cross-checks come after reading, since options may come anywhere among the words.
    if (migrating && (!since.empty() || json)) throw UsageError("store migrate takes neither --since nor --json");
    if (!migrating && (!tillRoles.empty() || !readRoles.empty()))
        throw UsageError("store check grants nothing: --grant-till and --grant-read go with migrate");
    // An empty since means every date; only a given value must be date-shaped.
    if (!since.empty() && !dateShaped(since)) throw UsageError("--since " + since + ": give a date as YYYY-MM-DD");
    try {
        try {
            checkTarget(target);
        } catch (const std::invalid_argument& e) {
            throw UsageError(e.what());
        }
        if (migrating) {
            migrate(target, tillRoles, readRoles, std::cout);
            return 0;
        }
        // Any nonzero count from check becomes exit code 1.
        return check(target, since, json, std::cout) == 0 ? 0 : kFindings;
    } catch (const StoreError& e) {
        // Output already written to std::cout goes out before the error is reported.
        std::cout.flush();
        complain(e.what());
        return kCannot;
    }
}

} // namespace Orn::Tools::Store
