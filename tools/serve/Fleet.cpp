/*
 * Holds one Worker per RegisterConfig, built in the given order, and fans each whole-fleet call
 * out to every worker. root and find scan in that order and return the first match, so with
 * duplicate names or several root flags the earliest wins. The registers and metrics reports read
 * each worker's watch view under one timestamp.
 */
#include "tools/serve/Fleet.h"

#include <ctime>
#include <thread>

namespace Orn::Tools::Serve {

Fleet::Fleet(const std::vector<RegisterConfig>& registers, const std::string& library) {
    for (const RegisterConfig& c : registers) workers_.push_back(std::make_unique<Worker>(c, library));
}

Fleet::~Fleet() { stop(); }

void Fleet::start() {
    for (const auto& w : workers_) w->start();
}

Worker* Fleet::root() {
    for (const auto& w : workers_)
        if (w->config().root) return w.get();
    return nullptr;
}

Worker* Fleet::find(const std::string& name) {
    for (const auto& w : workers_)
        if (w->config().name == name) return w.get();
    return nullptr;
}

void Fleet::beginStop() {
    for (const auto& w : workers_) w->beginStop();
}

void Fleet::stop() {
    // Told all at once, so that each has its own time to finish.
    std::vector<std::thread> stopping;
    // Each thread holds a reference to its unique_ptr in workers_, which stays alive until the
    // join below.
    for (const auto& w : workers_) stopping.emplace_back([&w] { w->stop(); });
    for (std::thread& t : stopping) t.join();
}

Answer Fleet::registers() const {
    // One time for the whole list, so every register's description is measured against the same
    // moment.
    const std::time_t now = std::time(nullptr);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& w : workers_) list.push_back(describe(w->watch().view(), now));
    return succeeded({{"registers", list}});
}

std::string Fleet::metrics() const {
    std::vector<View> views;
    for (const auto& w : workers_) views.push_back(w->watch().view());
    return Serve::metrics(views, std::time(nullptr));
}

} // namespace Orn::Tools::Serve
