// The chain's store's metrics (norvex serve --store), one sample a register that sends to it,
// from what its sender last told (Events::kStore).
#include "tools/serve/Watch.h"

namespace Orn::Tools::Serve {

namespace {

using nlohmann::json;

// A number of the sender's event; `otherwise` when it holds none.
double number(const json& store, const char* name, double otherwise) {
    // A missing key gives a null, which falls back to `otherwise` just as a string or a boolean
    // does; with "backlog" absent, the backlog sample reads 0.
    const json& v = store.value(name, json());
    return v.is_number() ? v.get<double>() : otherwise;
}

} // namespace

// Writes nothing at all, not even the family headers, when no view holds an object from its
// sender.
void storeMetrics(Exposition& out, const std::vector<View>& views) {
    std::vector<const View*> sending;
    for (const View& v : views)
        if (v.store.is_object()) sending.push_back(&v);
    if (sending.empty()) return;
    // Each family pairs a test of whether a register has a sample with how that sample's value is
    // read from its sender's object.
    struct Family {
        const char* name;
        const char* type;
        const char* help;
        bool (*has)(const json&);
        double (*value)(const json&);
    };
    // Only the oldest-unsent family filters: a missing or negative "oldestUnsent" reads -1 in its
    // test, so a register with nothing unsent has no sample rather than a 0 timestamp.
    static const Family kFamilies[] = {
        {"norvex_store_backlog", "gauge",
         "Documents printed and not yet in the chain's database: the outbox in the register's ledger",
         [](const json&) { return true; }, [](const json& s) { return number(s, "backlog", 0); }},
        {"norvex_store_oldest_unsent_timestamp_seconds", "gauge",
         "Unix time the oldest document not yet in the chain's database was printed (only while there is one)",
         [](const json& s) { return number(s, "oldestUnsent", -1) >= 0; },
         [](const json& s) { return number(s, "oldestUnsent", 0); }},
        {"norvex_store_last_sent_timestamp_seconds", "gauge",
         "Unix time a document last reached the chain's database; 0 before the first",
         [](const json&) { return true; }, [](const json& s) { return number(s, "lastSent", 0); }},
        {"norvex_store_connected", "gauge", "1 while the register's sender is connected to the chain's database",
         [](const json&) { return true; }, [](const json& s) { return s.value("connected", false) ? 1.0 : 0.0; }},
        {"norvex_store_documents_aside_total", "counter",
         "Documents the chain's database kept aside since the service started: another document is stored under "
         "the same key, or it cannot be read (norvex store check lists them)",
         [](const json&) { return true; }, [](const json& s) { return number(s, "aside", 0); }},
    };
    // Each header goes out once, followed by one sample for each sending register that passes the
    // test, labelled with its name; a family with no samples still gets its header.
    for (const Family& f : kFamilies) {
        out.family(f.name, f.type, f.help);
        for (const View* v : sending)
            if (f.has(v->store)) out.sample(f.name, {{"register", v->config.name}}, f.value(v->store));
    }
}

} // namespace Orn::Tools::Serve
