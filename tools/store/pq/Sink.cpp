// A register's sender's side of the chain's database: batches through norvex.put_documents, which
// stores each document once (its key in norvex.document_keys, compared when it is there already),
// and the till's row through norvex.till_contact. Both run as the schema's owner: the till's role
// needs nothing else.
#include <algorithm>

#include "tools/store/pq/Migrations.h"
#include "tools/store/pq/Pg.h"

namespace Orn::Tools::Store {

namespace {

using nlohmann::json;

constexpr const char* kPut = "SELECT seq, outcome FROM norvex.put_documents($1::jsonb)";
constexpr const char* kEnsureMonths = "SELECT norvex.ensure_months($1::date, $2::date)";
constexpr const char* kContact =
    "SELECT norvex.till_contact($1, $2, $3, $4, $5::integer, to_timestamp($6::double precision), "
    "to_timestamp($7::double precision), $8)";
// What put_document raises for a month whose partitions are not made yet.
constexpr const char* kNoPartition = "NVX01";
// A statement that waits on locks this long is given up, and the batch sent again later.
constexpr const char* kStatementTimeout = "SET statement_timeout = '120s'";
// The schema is missing altogether.
constexpr const char* kUndefinedTable = "42P01";
constexpr const char* kInvalidSchema = "3F000";

Pq::Param epochOrNull(long long t) { return t < 0 ? Pq::Param() : Pq::Param(std::to_string(t)); }

// The first and the last of the days the batch's documents were printed on (their printedAt's
// date as the till wrote it).
std::pair<std::string, std::string> daysOf(const json& batch) {
    std::string first, last;
    for (const json& e : batch) {
        const json& at = e.value("/document/printedAt"_json_pointer, json());
        if (!at.is_string() || at.get<std::string>().size() < 10) continue;
        const std::string day = at.get<std::string>().substr(0, 10);
        if (first.empty() || day < first) first = day;
        if (last.empty() || day > last) last = day;
    }
    return {first, last};
}

class PgSink : public Sink {
public:
    explicit PgSink(const Target& target) : conn_(target) {
        int version = 0;
        try {
            Pq::Result r = conn_.run(kSchemaVersionQuery);
            version = std::stoi(Pq::cell(r.get(), 0, 0));
        } catch (const Pq::DatabaseError& e) {
            if (e.sqlstate != kUndefinedTable && e.sqlstate != kInvalidSchema) throw;
        }
        if (version < schemaVersion())
            throw StoreError("the chain's database holds the store's schema at version " + std::to_string(version) +
                             ", this norvex writes version " + std::to_string(schemaVersion()) +
                             ": run norvex store migrate on it");
        conn_.run(kStatementTimeout);
    }

    std::vector<Outcome> put(const json& batch) override {
        const std::string text = batch.dump(-1, ' ', false, json::error_handler_t::replace);
        try {
            return outcomes(conn_.run(kPut, {text}));
        } catch (const Pq::DatabaseError& e) {
            if (e.sqlstate != kNoPartition) throw;
        }
        // A month not made yet (norvex store migrate makes them ahead): made, and the batch again.
        const auto [first, last] = daysOf(batch);
        conn_.run(kEnsureMonths, {first, last});
        return outcomes(conn_.run(kPut, {text}));
    }

    void contact(const Contact& c) override {
        conn_.run(kContact, {c.shop, c.till, c.registerName,
                             c.serialNumber.empty() ? Pq::Param() : Pq::Param(c.serialNumber),
                             std::to_string(c.backlog), epochOrNull(c.oldestUnsent), epochOrNull(c.lastSent), c.version});
    }

    void interrupt() override { conn_.interrupt(); }

private:
    static std::vector<Outcome> outcomes(const Pq::Result& r) {
        std::vector<Outcome> out;
        for (int row = 0; row < PQntuples(r.get()); ++row)
            out.push_back({std::stoll(Pq::cell(r.get(), row, 0)), Pq::cell(r.get(), row, 1)});
        return out;
    }

    Pq::Connection conn_;
};

} // namespace

std::unique_ptr<Sink> connect(const Target& target) { return std::make_unique<PgSink>(target); }

} // namespace Orn::Tools::Store
