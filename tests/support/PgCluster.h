#pragma once
// A PostgreSQL server of the caller's own, for the store's tests and benchmarks: Debian's initdb
// and postgres (the newest version under /usr/lib/postgresql), a cluster in a temporary folder,
// listening on a Unix socket in that folder only. Run as nobody when the caller is root
// (postgres refuses root), the folder then nobody's. Stopped and removed with the object.
//
// Two roles: kAdmin (trusted, owns everything) and kTill (LOGIN, its password kTillPassword,
// asked for with SCRAM), and a database per caller's need, made from template0.
#include <libpq-fe.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/NorvexHost.h"

namespace pg_test {

constexpr const char* kAdmin = "norvex_admin";
constexpr const char* kTill = "till";
constexpr const char* kTillPassword = "till-secret";
constexpr const char* kReader = "office";

// The newest Debian PostgreSQL's programs' folder; "" when none is installed.
inline std::string binaries() {
    std::string best;
    int bestVersion = -1;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        const std::string name = e.path().filename().string();
        const int v = std::atoi(name.c_str());
        if (v > bestVersion && std::filesystem::exists(e.path() / "bin" / "postgres")) {
            bestVersion = v;
            best = (e.path() / "bin").string();
        }
    }
    return best;
}

// Every row of a statement, each a list of its cells (NULL as "<null>"); throws with the
// server's words.
inline std::vector<std::vector<std::string>> rows(PGconn* c, const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    const ExecStatusType s = PQresultStatus(r);
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) {
        const std::string why = PQresultErrorMessage(r);
        PQclear(r);
        throw std::runtime_error(sql + ": " + why);
    }
    std::vector<std::vector<std::string>> out;
    for (int i = 0; i < PQntuples(r); ++i) {
        std::vector<std::string> row;
        for (int j = 0; j < PQnfields(r); ++j) row.push_back(PQgetisnull(r, i, j) ? "<null>" : PQgetvalue(r, i, j));
        out.push_back(row);
    }
    PQclear(r);
    return out;
}

// A statement's first cell (the empty text for none).
inline std::string query(PGconn* c, const std::string& sql) {
    const auto all = rows(c, sql);
    return all.empty() || all[0].empty() ? "" : all[0][0];
}

struct Connection {
    explicit Connection(const std::string& conninfo) : c(PQconnectdb(conninfo.c_str())) {
        if (PQstatus(c) != CONNECTION_OK) {
            const std::string why = PQerrorMessage(c);
            PQfinish(c);
            c = nullptr;
            throw std::runtime_error("cannot connect to " + conninfo + ": " + why);
        }
    }
    ~Connection() { PQfinish(c); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    std::string operator()(const std::string& sql) const { return query(c, sql); }
    std::vector<std::vector<std::string>> rows(const std::string& sql) const { return pg_test::rows(c, sql); }
    PGconn* c;
};

class Cluster {
public:
    // Made (initdb) and started; throws std::runtime_error saying why not.
    Cluster() {
        bin_ = binaries();
        if (bin_.empty()) throw std::runtime_error("no PostgreSQL under /usr/lib/postgresql (scripts/deps.sh installs it)");
        char dir[] = "/tmp/norvex-pg-XXXXXX";
        if (!mkdtemp(dir)) throw std::runtime_error("no temporary folder for the cluster");
        dir_ = dir;
        // postgres refuses to run as root: the folder and the server are nobody's then.
        if (getuid() == 0 && chown(dir_.c_str(), 65534, 65534) != 0)
            throw std::runtime_error("cannot give " + dir_ + " to nobody");
        Orn::Host::ProcessOptions o;
        o.withoutRoot = true;
        Orn::Host::Process initdb(bin_ + "/initdb", {"-D", data(), "-U", kAdmin, "-A", "trust", "-N", "--no-instructions",
                                                       "-E", "UTF8", "--locale=C.UTF-8"},
                                    o);
        initdb.rest();
        if (initdb.wait() != 0) throw std::runtime_error("initdb failed in " + dir_);
        std::ofstream(data() + "/pg_hba.conf") << "local all " << kAdmin << " trust\nlocal all all scram-sha-256\n";
        start();
        Connection admin(url("postgres"));
        admin(std::string("CREATE ROLE ") + kTill + " LOGIN PASSWORD '" + kTillPassword + "'");
        admin(std::string("CREATE ROLE ") + kReader + " LOGIN PASSWORD '" + kTillPassword + "'");
    }
    ~Cluster() {
        stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;

    // Starts the server and waits (bounded generously) until it takes connections.
    void start() {
        Orn::Host::ProcessOptions o;
        o.withoutRoot = true;
        o.endWithParent = true;
        server_ = std::make_unique<Orn::Host::Process>(
            bin_ + "/postgres",
            std::vector<std::string>{"-D", data(), "-k", dir_, "-c", "listen_addresses=", "-c", "fsync=off", "-c",
                                     "synchronous_commit=off", "-c", "full_page_writes=off", "-c", "max_connections=200",
                                     "-c", "log_min_messages=panic", "-c", "log_min_error_statement=panic"},
            o);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (PQping(url("postgres").c_str()) != PQPING_OK) {
            if (std::chrono::steady_clock::now() > end) throw std::runtime_error("postgres did not start in " + dir_);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Fast shutdown: the server ends every session and stops.
    void stop() {
        if (!server_) return;
        ::kill(server_->pid(), SIGINT);
        server_->stop(false);
        server_.reset();
    }

    // The connection string of a database as a role (the till's role gives no password here).
    std::string url(const std::string& database, const std::string& role = kAdmin) const {
        return "host=" + dir_ + " port=5432 dbname=" + database + " user=" + role;
    }
    // A new empty database.
    void create(const std::string& database, const std::string& from = "template0") {
        Connection admin(url("postgres"));
        admin("CREATE DATABASE " + database + " TEMPLATE " + from);
    }
    const std::string& dir() const { return dir_; }

private:
    std::string data() const { return dir_ + "/data"; }

    std::string bin_, dir_;
    std::unique_ptr<Orn::Host::Process> server_;
};

} // namespace pg_test
