#pragma once
// The registers one service serves, each by a worker process of its own: found by name for
// their routes, and described together for GET /registers and GET /metrics from what the front
// knows of them (never by asking a register).
#include <memory>
#include <string>
#include <vector>

#include "tools/serve/Answer.h"
#include "tools/serve/Worker.h"

namespace Orn::Tools::Serve {

class Fleet {
public:
    Fleet(const std::vector<RegisterConfig>& registers, const std::string& library);
    ~Fleet();
    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;

    // Starts every worker.
    void start();
    // The register of the root routes; nullptr when the service has none.
    Worker* root();
    // A register by name; nullptr for a name the service does not have.
    Worker* find(const std::string& name);
    const std::vector<std::unique_ptr<Worker>>& workers() const { return workers_; }
    // Tells every worker to finish what it runs and end; requests are refused from then on.
    void beginStop();
    // beginStop(), then waits for every worker's end.
    void stop();

    Answer registers() const;
    std::string metrics() const;

private:
    std::vector<std::unique_ptr<Worker>> workers_;
};

} // namespace Orn::Tools::Serve
