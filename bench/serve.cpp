// What norvex serve costs beside the library itself: the same receipts rung through the service
// (HTTP, JSON, its ledger) and through the C API, against norvex-emu pacing the line at
// 115200 baud, taking turns in one run; the best of each is kept.
//
// The C API rings each receipt with the calls the service makes (open, item, payment, close,
// and the numbers after the close), so the difference is the service's own; a third column
// rings the bare receipt without the numbers.
//
// Usage: bench_serve [--receipts N] [--repeat R]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "host/NorvexHost.h"
#include "norvex.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Rings n receipts through the library; false when one fails.
bool ringThroughLibrary(const norvex_host::Library& lib, int n, bool withNumbers) {
    const std::string name = norvex_host::toCp1251("Хлеб");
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

double throughLibrary(const norvex_host::Library& lib, const std::string& device, int n, bool withNumbers) {
    if (norvex_host::openOnDevice(lib, device) != 0) return -1;
    const Clock::time_point start = Clock::now();
    const bool ok = ringThroughLibrary(lib, n, withNumbers);
    const double seconds = secondsSince(start);
    lib.call<int32_t>("CloseDLL");
    return ok ? seconds : -1;
}

double throughService(const std::string& device, int n, int round) {
    char dir[] = "/tmp/norvex-bench-serve-XXXXXX";
    if (!mkdtemp(dir)) return -1;
    double seconds = -1;
    {
        norvex_host::Process service(NORVEX_TOOL_PATH,
                                     {"--device", device, "serve", "--port", "0", "--data-dir", dir});
        const std::string url = service.line(), tokenFile = service.line();
        const int port = url.rfind("http://127.0.0.1:", 0) == 0 ? std::atoi(url.c_str() + 17) : -1;
        std::string token;
        if (FILE* f = std::fopen(tokenFile.c_str(), "r")) {
            char buf[128] = {0};
            if (std::fgets(buf, sizeof buf, f)) token = buf;
            std::fclose(f);
            token.erase(token.find_last_not_of("\r\n") + 1);
        }
        if (port > 0 && !token.empty()) {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(60, 0);
            const httplib::Headers headers{{"Authorization", "Bearer " + token}};
            const Clock::time_point start = Clock::now();
            bool ok = true;
            for (int i = 0; i < n && ok; ++i) {
                const nlohmann::json body{
                    {"id", "bench-" + std::to_string(round) + "-" + std::to_string(i)},
                    {"type", "sale"},
                    {"items", {{{"name", "Хлеб"}, {"price", "45.50"}, {"quantity", "2"}}}},
                    {"payments", {{{"type", "cash"}, {"amount", "100.00"}}}}};
                const auto r = client.Post("/receipts", headers, body.dump(), "application/json");
                ok = r && r->status == 200;
            }
            if (ok) seconds = secondsSince(start);
        }
        service.stop();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    int receipts = 20, repeat = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--receipts")) receipts = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--repeat")) repeat = std::atoi(argv[i + 1]);
    }
    norvex_host::Emulator emu(NORVEX_EMU_PATH, {"--baud", "115200"});
    norvex_host::Library lib(NORVEX_LIBRARY_PATH);
    double bare = 1e9, library = 1e9, service = 1e9;
    for (int round = 0; round < repeat; ++round) {
        const double b = throughLibrary(lib, emu.path(), receipts, false);
        const double l = throughLibrary(lib, emu.path(), receipts, true);
        const double s = throughService(emu.path(), receipts, round);
        if (b < 0 || l < 0 || s < 0) {
            std::fprintf(stderr, "bench_serve: a receipt failed in round %d\n", round + 1);
            return 1;
        }
        bare = std::min(bare, b);
        library = std::min(library, l);
        service = std::min(service, s);
    }
    auto perMinute = [&](double seconds) { return 60.0 * receipts / seconds; };
    std::printf("norvex serve against norvex-emu at 115200 baud: %d receipts, best of %d\n", receipts, repeat);
    std::printf("  %-44s %8.1f receipts/min\n", "C API, the receipt alone", perMinute(bare));
    std::printf("  %-44s %8.1f receipts/min\n", "C API, the receipt and its numbers", perMinute(library));
    std::printf("  %-44s %8.1f receipts/min\n", "norvex serve", perMinute(service));
    std::printf("  the service's own share of its wall time: %.1f %% (goal at most 5 %%)\n",
                100.0 * (service - library) / service);
    std::printf("  the numbers after the close, beside the bare receipt: %.1f %%\n", 100.0 * (library - bare) / library);
    return 0;
}
