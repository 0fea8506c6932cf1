// norvex store migrate: the schema's numbered migrations, each once and in a transaction of its
// own, recorded in norvex.schema_versions; one migrate at a time (an advisory lock); the months'
// partitions made ahead; the roles granted.
#include <cstdio>

#include "tools/store/Commands.h"
#include "tools/store/pq/Migrations.h"
#include "tools/store/pq/Pg.h"

namespace Orn::Tools::Store {

namespace {

// The lock two migrates of one database take in turn.
constexpr const char* kLock = "SELECT pg_advisory_lock(hashtext('norvex store migrate'))";
constexpr const char* kUnlock = "SELECT pg_advisory_unlock(hashtext('norvex store migrate'))";
// The months whose partitions are made ahead: this one and the next three, so that a till
// never has to make one while documents arrive.
constexpr const char* kMonthsAhead = "SELECT norvex.ensure_months(current_date, (current_date + interval '3 months')::date)";

std::string versionName(const Migration& m) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d", m.version);
    return std::string(text) + " " + m.name;
}

void apply(Pq::Connection& c, const Migration& m) {
    c.run("BEGIN");
    try {
        c.script(m.sql);
        c.run("INSERT INTO norvex.schema_versions (version, name) VALUES ($1::integer, $2)",
              {std::to_string(m.version), std::string(m.name)});
        c.run("COMMIT");
    } catch (const StoreError& e) {
        c.run("ROLLBACK");
        throw StoreError("migration " + versionName(m) + " failed, nothing of it was kept: " + e.what());
    }
}

} // namespace

void migrate(const Target& target, const std::vector<std::string>& tillRoles, const std::vector<std::string>& readRoles,
             std::ostream& out) {
    Pq::Connection c(target);
    c.run(kLock);
    c.script(kSchemaBootstrap);
    const int held = std::stoi(Pq::cell(c.run(kSchemaVersionQuery).get(), 0, 0));
    if (held > schemaVersion())
        throw StoreError("the database's schema is at version " + std::to_string(held) + ", newer than this norvex's " +
                         std::to_string(schemaVersion()) + ": migrate it with a newer norvex");
    int applied = 0;
    for (size_t i = 0; i < kMigrationCount; ++i) {
        const Migration& m = kMigrations[i];
        if (m.version <= held) continue;
        apply(c, m);
        out << "applied " << versionName(m) << "\n";
        ++applied;
    }
    c.run(kMonthsAhead);
    for (const std::string& r : tillRoles) c.run("SELECT norvex.grant_till($1)", {r});
    for (const std::string& r : readRoles) c.run("SELECT norvex.grant_read($1)", {r});
    // What the migrations added is granted to the roles granted before.
    c.run("SELECT norvex.regrant()");
    c.run(kUnlock);
    out << "the schema is at version " << schemaVersion() << (applied ? "" : " already") << "\n";
}

} // namespace Orn::Tools::Store
