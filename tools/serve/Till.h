#pragma once
// The service's operations on the register, through the library's C API as any host calls it:
// a whole receipt from its opening to its close (annulled on any refusal before the close),
// cash in and out, the reports, the state; and settling a request whose outcome a failure or a
// dead service left open, by the register's receipt and document numbers.
#include <string>

#include <nlohmann/json.hpp>

#include "host/NorvexHost.h"
#include "tools/serve/Ledger.h"
#include "tools/serve/Request.h"

namespace serve {

// What the service answers: the HTTP status and the JSON body. `known` is false while the
// outcome cannot be told (the register does not answer); nothing is stored then.
struct Outcome {
    bool known = true;
    int status = 200;
    nlohmann::json answer;
};

// The register's last receipt and document numbers, -1 when it does not tell.
struct Numbers {
    long long receipt = -1;
    long long document = -1;
    bool known() const { return receipt >= 0 && document >= 0; }
};

class Till {
public:
    Till(const norvex_host::Library& lib, Ledger& ledger) : lib_(lib), ledger_(ledger) {}

    Numbers numbers();
    // Runs a request stored as started; stores its progress in the ledger on the way.
    Outcome run(const Request& request);
    // Tells the outcome of a request left started or closing; unknown while the register
    // does not answer. Cancels a receipt it left open.
    Outcome settle(const Entry& entry);
    Outcome status();

private:
    Outcome receipt(const Request& r);
    Outcome simple(const Request& r);
    // The register refused a step: the answer, after annulling a receipt left open.
    Outcome refused(int code, const std::string& step, bool annul);
    // Cancels an open receipt; false when the register could not be told to.
    bool annul();
    Outcome unknown(const std::string& step);
    std::string field(int n);

    const norvex_host::Library& lib_;
    Ledger& ledger_;
};

} // namespace serve
