#pragma once
// The schema's numbered migrations (tools/store/migrations/NNNN_name.sql), built into the
// program as they are written, in order.
#include <cstddef>

namespace Orn::Tools::Store {

struct Migration {
    int version;
    const char* name;
    const char* sql;
};

extern const Migration kMigrations[];
extern const size_t kMigrationCount;

// The schema this program writes: its last migration's version.
int schemaVersion();

// What the schema's bookkeeping lives in: made before the first migration.
constexpr const char* kSchemaBootstrap =
    "CREATE SCHEMA IF NOT EXISTS norvex;"
    "CREATE TABLE IF NOT EXISTS norvex.schema_versions (version integer PRIMARY KEY, name text NOT NULL, "
    "applied_at timestamptz NOT NULL DEFAULT now())";
// The version the database holds (0 before the first migration); needs SELECT on it.
constexpr const char* kSchemaVersionQuery =
    "SELECT coalesce(max(version), 0) FROM norvex.schema_versions";

} // namespace Orn::Tools::Store
