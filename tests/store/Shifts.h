#pragma once
// A till's shift written into a ledger's outbox as a register's worker writes it (a draft before
// each document, the document with its outcome), without a register: for tests and benchmarks of
// many tills at once.
#include <ctime>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/serve/Answer.h"
#include "tools/serve/Ledger.h"
#include "tools/serve/Outbox.h"
#include "tools/serve/Request.h"

namespace store_test {

// Receipts of 10.00, 11.00, ... paid in cash, numbered from 1 in shift 1 of the register `serial`,
// then the Z report whose counters they add up to.
inline void writeShift(const std::string& path, const std::string& serial, int receipts) {
    namespace serve = Orn::Tools::Serve;
    using nlohmann::json;
    serve::Ledger ledger(path);
    ledger.within(serve::OutboxRows::create);
    const json stamp{{"shop", "Сеть"}, {"till", serial}, {"register", "default"}};
    auto print = [&](const std::string& id, const json& draft, long long document) {
        ledger.within([&](sqlite3* db) {
            serve::OutboxRows::draft(db, id, draft);
            serve::OutboxRows::printed(db, id, {{"documentNumber", document}, {"printedAt", serve::isoTime(std::time(nullptr))}},
                                   stamp);
        });
    };
    const std::string zero = serve::amountText(0);
    int64_t sales = 0;
    for (int i = 1; i <= receipts; ++i) {
        const std::string total = serve::amountText((9 + i) * 100);
        sales += (9 + i) * 100;
        print("r" + std::to_string(i),
              {{"kind", "receipt"}, {"serialNumber", serial}, {"shift", 1}, {"receiptType", "sale"}, {"receiptNumber", i},
               {"total", total}, {"change", zero},
               {"lines", json::array({{{"name", "Товар"}, {"price", total}, {"quantity", "1.000"}, {"amount", total}}})},
               {"payments", json::array({{{"type", 0}, {"kind", "cash"}, {"amount", total}}})}},
              i);
    }
    const std::string all = serve::amountText(sales);
    const json counters{{"sales", all}, {"saleReturns", zero}, {"purchases", zero}, {"purchaseReturns", zero},
                        {"cashIn", zero}, {"cashOut", zero}, {"cashInDrawer", all},
                        {"byPaymentType", json::array({{{"type", 0}, {"kind", "cash"}, {"sales", all},
                                                        {"saleReturns", zero}, {"purchases", zero},
                                                        {"purchaseReturns", zero}}})}};
    print("z", {{"kind", "z-report"}, {"serialNumber", serial}, {"shift", 1}, {"counters", counters}}, receipts + 1);
}

} // namespace store_test
