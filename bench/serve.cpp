// What norvex serve costs beside the library itself: the same receipts rung through the service
// (HTTP, JSON, its ledger) and through the C API, against norvex-emu pacing the line at
// 115200 baud, taking turns in one run; the best of each is kept.
//
// The C API rings each receipt with the calls the service makes (open, item, payment, close,
// and the numbers after the close), so the difference is the service's own; a third column
// rings the bare receipt without the numbers.
//
// Then two registers (a second norvex-emu, paced alike), two tills ringing at once, each on its
// own register: through one service serving both (--register, a worker process each) beside two
// services of one register each. What one service loses against two is what serving several
// registers from one front costs.
//
// Usage: bench_serve [--receipts N] [--repeat R] [--registers-only]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "bench/Service.h"
#include "host/NorvexHost.h"
#include "norvex.h"

namespace {

using bench::Clock;
using bench::Service;
using bench::secondsSince;
using nlohmann::json;

// Rings n receipts through the library; false when one fails.
bool ringThroughLibrary(const Orn::Host::Library& lib, int n, bool withNumbers) {
    const std::string name = Orn::Host::toCp1251("Хлеб");
    for (int i = 0; i < n; ++i) {
        if (lib.fn<decltype(::StartReceipt)>("StartReceipt")(0, 0, 0, 0, 0) != 0 ||
            lib.fn<decltype(::ItemReceiptExx)>("ItemReceiptExx")(name.c_str(), 0, 0, 0, "", "45.50", "2000", 0) != 0 ||
            lib.fn<decltype(::TenderReceiptEx)>("TenderReceiptEx")(0, "100.00", 0, "") != 0 ||
            lib.fn<decltype(::CloseReceipt)>("CloseReceipt")() != 0)
            return false;
        if (withNumbers && lib.fn<decltype(::GetNumbers)>("GetNumbers")() != 0) return false;
    }
    return true;
}

double throughLibrary(const Orn::Host::Library& lib, const std::string& device, int n, bool withNumbers) {
    if (Orn::Host::openOnDevice(lib, device) != 0) return -1;
    const Clock::time_point start = Clock::now();
    const bool ok = ringThroughLibrary(lib, n, withNumbers);
    const double seconds = secondsSince(start);
    lib.call<int32_t>("CloseDLL");
    return ok ? seconds : -1;
}

double throughService(const std::string& device, int n, int round) {
    const Service service({"--device", device});
    if (!service.ready()) return -1;
    const Clock::time_point start = Clock::now();
    return service.ring("/receipts", "bench-" + std::to_string(round) + "-", n) ? secondsSince(start) : -1;
}

// A till: the service it rings through and its register's receipts route there.
struct Till {
    const Service* service;
    std::string path;
};

// Both tills ringing n receipts at once; the seconds until both are done.
double ringTogether(const Till (&tills)[2], int n, int round) {
    const Clock::time_point start = Clock::now();
    std::future<bool> rung[2];
    for (int t = 0; t < 2; ++t)
        rung[t] = std::async(std::launch::async, [&tills, t, n, round] {
            const std::string prefix = "till" + std::to_string(t) + "-" + std::to_string(round) + "-";
            return tills[t].service->ring(tills[t].path, prefix, n);
        });
    bool ok = true;
    for (auto& r : rung) ok = r.get() && ok;
    return ok ? secondsSince(start) : -1;
}

// One service serving both registers, a worker process each.
double throughOneService(const std::string (&devices)[2], int n, int round) {
    const Service service({"--register", "a=" + devices[0], "--register", "b=" + devices[1]});
    if (!service.ready()) return -1;
    const Till tills[2] = {{&service, "/registers/a/receipts"}, {&service, "/registers/b/receipts"}};
    return ringTogether(tills, n, round);
}

// A service for each register.
double throughTwoServices(const std::string (&devices)[2], int n, int round) {
    const Service first({"--device", devices[0]}), second({"--device", devices[1]});
    if (!first.ready() || !second.ready()) return -1;
    const Till tills[2] = {{&first, "/receipts"}, {&second, "/receipts"}};
    return ringTogether(tills, n, round);
}

struct Settings {
    int receipts = 20, repeat = 3;
    bool registersOnly = false;
};

// Options this program does not know (those scripts/bench.sh gives every benchmark) are passed over.
Settings settings(int argc, char** argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--registers-only")) s.registersOnly = true;
        else if (!std::strcmp(argv[i], "--receipts") && i + 1 < argc) s.receipts = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) s.repeat = std::atoi(argv[++i]);
    }
    return s;
}

// The best seconds of each way, kept over the rounds.
struct Best {
    double bare = 1e9, library = 1e9, service = 1e9, oneService = 1e9, twoServices = 1e9;
};

// One round: the single register's three ways (unless registers only), then the two registers'
// two ways, in turns (which goes first changes every round); false when a receipt failed.
bool playRound(const Settings& s, int r, const Orn::Host::Library& lib, const std::string (&devices)[2], Best& best) {
    const int n = s.receipts;
    if (!s.registersOnly) {
        const double b = throughLibrary(lib, devices[0], n, false);
        const double l = throughLibrary(lib, devices[0], n, true);
        const double sv = throughService(devices[0], n, r);
        if (b < 0 || l < 0 || sv < 0) return false;
        best.bare = std::min(best.bare, b);
        best.library = std::min(best.library, l);
        best.service = std::min(best.service, sv);
    }
    double one = -1, two = -1;
    if (r % 2 == 0) {
        one = throughOneService(devices, n, r);
        two = throughTwoServices(devices, n, r);
    } else {
        two = throughTwoServices(devices, n, r);
        one = throughOneService(devices, n, r);
    }
    if (one < 0 || two < 0) return false;
    best.oneService = std::min(best.oneService, one);
    best.twoServices = std::min(best.twoServices, two);
    return true;
}

void report(const Settings& s, const Best& best) {
    auto perMinute = [&](double seconds, int registers) { return 60.0 * s.receipts * registers / seconds; };
    if (!s.registersOnly) {
        std::printf("norvex serve against norvex-emu at 115200 baud: %d receipts, best of %d\n", s.receipts, s.repeat);
        std::printf("  %-44s %8.1f receipts/min\n", "C API, the receipt alone", perMinute(best.bare, 1));
        std::printf("  %-44s %8.1f receipts/min\n", "C API, the receipt and its numbers", perMinute(best.library, 1));
        std::printf("  %-44s %8.1f receipts/min\n", "norvex serve", perMinute(best.service, 1));
        std::printf("  the service's own share of its wall time: %.1f %% (goal at most 5 %%)\n",
                    100.0 * (best.service - best.library) / best.service);
        std::printf("  the numbers after the close, beside the bare receipt: %.1f %%\n",
                    100.0 * (best.library - best.bare) / best.library);
    }
    std::printf("two registers at 115200 baud, two tills ringing %d receipts each at once, best of %d\n", s.receipts,
                s.repeat);
    const double one = perMinute(best.oneService, 2), two = perMinute(best.twoServices, 2);
    std::printf("  %-44s %8.1f receipts/min\n", "one norvex serve, --register a, --register b", one);
    std::printf("  %-44s %8.1f receipts/min\n", "two norvex serve, --device each", two);
    std::printf("  one service's loss against two: %.1f %% (goal at most 5 %%)\n", 100.0 * (two - one) / two);
}

} // namespace

int main(int argc, char** argv) {
    const Settings s = settings(argc, argv);
    Orn::Host::Emulator first(NORVEX_EMU_PATH, {"--baud", "115200"}), second(NORVEX_EMU_PATH, {"--baud", "115200"});
    const std::string devices[2] = {first.path(), second.path()};
    Orn::Host::Library lib(NORVEX_LIBRARY_PATH);
    Best best;
    for (int r = 0; r < s.repeat; ++r) {
        if (!playRound(s, r, lib, devices, best)) {
            std::fprintf(stderr, "bench_serve: a receipt failed in round %d\n", r + 1);
            return 1;
        }
    }
    report(s, best);
    return 0;
}
