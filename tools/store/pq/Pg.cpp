/*
 * Turns a Target into a libpq connection and runs statements on it. The URL is parsed with
 * PQconninfoParse and refused if it holds a password; the password comes only from a file that no
 * one but its owner may read. Settings the URL leaves out are filled from defaults before
 * PQconnectdbParams connects. Single statements go through PQexecParams with text parameters, and
 * scripts go through PQsendQuery and PQgetResult; a failure becomes DatabaseError carrying the
 * server's message and SQLSTATE. A cancel handle is kept behind a mutex, so another thread can
 * cancel the running statement until the destructor frees the handle.
 */
#include "tools/store/pq/Pg.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace Orn::Tools::Store {

namespace {

namespace fs = std::filesystem;

// What libpq says, without its line ends.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// A connection's settings where the URL gives none: a connection that hangs must not hold a
// sender for long, and the documents' texts are UTF-8.
const std::pair<const char*, const char*> kDefaults[] = {
    {"connect_timeout", "10"}, {"keepalives", "1"}, {"keepalives_idle", "30"}, {"keepalives_interval", "10"},
    {"keepalives_count", "3"}, {"client_encoding", "UTF8"},
};

// The URL's non-empty settings except the password, and whether a password was given, so that a
// password is reported but never carried on.
struct Parsed {
    std::vector<std::pair<std::string, std::string>> settings;
    bool hasPassword = false;
};

Parsed parse(const std::string& url) {
    char* error = nullptr;
    // PQconninfoParse reads both keyword=value strings and URIs. On failure it may leave libpq's
    // message in error, which must be freed with PQfreemem.
    PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
    if (!options) {
        const std::string why = error ? trimmed(error) : "out of memory";
        PQfreemem(error);
        throw std::invalid_argument("the database's URL does not read: " + why);
    }
    Parsed p;
    // The array ends at the entry with a null keyword and lists every keyword libpq knows. Entries
    // with no value are skipped, so only what the URL itself names is kept.
    for (const PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val || !*o->val) continue;
        if (std::string(o->keyword) == "password") p.hasPassword = true;
        else p.settings.emplace_back(o->keyword, o->val);
    }
    PQconninfoFree(options);
    return p;
}

// The password file's one line; throws std::invalid_argument when others may read it.
std::string readPassword(const std::string& path) {
    std::error_code ec;
    // Using the error_code overload means a missing path reports "does not exist" instead of
    // throwing filesystem_error.
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) throw std::invalid_argument("the password file " + path + " does not exist");
    if (!fs::is_regular_file(st)) throw std::invalid_argument("the password file " + path + " is not a file");
    // Any group or other bit, whether read, write or execute, refuses the file. For example, 0600
    // and 0400 pass, while 0640 or 0604 fail.
    const fs::perms others = fs::perms::group_all | fs::perms::others_all;
    if ((st.permissions() & others) != fs::perms::none)
        throw std::invalid_argument("the password file " + path +
                                    " may be read by others: make it the service's user's alone (chmod 600 " + path + ")");
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) throw std::invalid_argument("the password file " + path + " cannot be read");
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
}

} // namespace

bool available() { return true; }

// Only parses and reads files; no connection is made, so it can check a command line before any
// connection is attempted.
void checkTarget(const Target& target) {
    if (parse(target.url).hasPassword)
        throw std::invalid_argument("the database's URL holds a password, which others could read on the command "
                                    "line: put it in a file of mode 0600 and name the file instead (norvex serve "
                                    "--store-password-file, norvex store --password-file), or in libpq's PGPASSFILE");
    if (!target.passwordFile.empty()) readPassword(target.passwordFile);
}

namespace Pq {

Connection::Connection(const Target& target) {
    Parsed p;
    std::string password;
    try {
        // invalid_argument from the checks is rethrown as StoreError, so callers of the
        // constructor catch one type.
        checkTarget(target);
        p = parse(target.url);
        if (!target.passwordFile.empty()) password = readPassword(target.passwordFile);
    } catch (const std::invalid_argument& e) {
        throw StoreError(e.what());
    }
    // Looks only at the URL's own settings, so anything the URL names wins over kDefaults and over
    // target.application.
    auto given = [&p](const char* key) {
        for (const auto& s : p.settings)
            if (s.first == key) return true;
        return false;
    };
    for (const auto& [key, value] : kDefaults)
        if (!given(key)) p.settings.emplace_back(key, value);
    if (!target.application.empty() && !given("application_name")) p.settings.emplace_back("application_name", target.application);
    if (!password.empty()) p.settings.emplace_back("password", password);
    std::vector<const char*> keys, values;
    for (const auto& [key, value] : p.settings) {
        keys.push_back(key.c_str());
        values.push_back(value.c_str());
    }
    // PQconnectdbParams reads null-terminated arrays. Their pointers point into p.settings, which
    // lives until the constructor ends. With expand_dbname 0, every value is taken literally.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    conn_ = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        const std::string why = conn_ ? trimmed(PQerrorMessage(conn_)) : "out of memory";
        PQfinish(conn_);
        conn_ = nullptr;
        throw StoreError("the chain's database cannot be reached: " + why);
    }
    // The cancel handle is made once, here, so interrupt never touches conn_ while another thread
    // runs a statement on it.
    cancel_ = PQgetCancel(conn_);
    // The server's notices ("already exists, skipping") are no one's business here.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
}

Connection::~Connection() {
    {
        // Freed under the mutex so an interrupt arriving at the same moment cannot use a freed
        // handle.
        std::lock_guard<std::mutex> lock(cancelMutex_);
        if (cancel_) PQfreeCancel(cancel_);
        cancel_ = nullptr;
    }
    PQfinish(conn_);
}

void Connection::fail(const PGresult* result, const std::string& what) {
    // The SQLSTATE comes only from a result. Without a result, or when the result has no message,
    // the connection's own message is used.
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string message = trimmed(result && *PQresultErrorMessage(result) ? PQresultErrorMessage(result)
                                                                               : PQerrorMessage(conn_));
    throw DatabaseError(what + ": " + message, state ? state : "");
}

Result Connection::run(const std::string& sql, const std::vector<Param>& params) {
    std::vector<const char*> values;
    // A nullopt becomes a null pointer, which PQexecParams sends as SQL NULL. With no types given,
    // the server infers them; results come back as text (format 0).
    for (const Param& p : params) values.push_back(p ? p->c_str() : nullptr);
    Result r(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    // A null result, such as from out of memory or a lost connection, counts as a failure.
    const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(r.get(), "the chain's database refused");
    return r;
}

void Connection::script(const std::string& sql) {
    // Each result of the script is looked at: the first that failed ends it.
    if (!PQsendQuery(conn_, sql.c_str())) fail(nullptr, "the chain's database refused");
    std::optional<std::string> failure;
    std::string state;
    // Every result must be taken until PQgetResult returns null before the connection takes
    // another command. The loop therefore drains the script fully and keeps only the first error.
    while (Result r{PQgetResult(conn_)}) {
        const ExecStatusType status = PQresultStatus(r.get());
        if (!failure && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const char* s = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
            state = s ? s : "";
            failure = trimmed(PQresultErrorMessage(r.get()));
        }
    }
    if (failure) throw DatabaseError("the chain's database refused: " + *failure, state);
}

void Connection::interrupt() {
    std::lock_guard<std::mutex> lock(cancelMutex_);
    char error[256];
    // PQcancel's own error text is ignored. The cancelled statement fails in its own thread with
    // the server's error, thrown there as DatabaseError.
    if (cancel_) PQcancel(cancel_, error, sizeof error);
}

// NULL and "" both come back as ""; callers that must tell them apart ask isNull.
std::string cell(const PGresult* r, int row, int column) {
    return PQgetisnull(r, row, column) ? "" : PQgetvalue(r, row, column);
}

bool isNull(const PGresult* r, int row, int column) { return PQgetisnull(r, row, column) != 0; }

} // namespace Pq

} // namespace Orn::Tools::Store
