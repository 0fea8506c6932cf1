// norvex-demo: a point-of-sale host in miniature. It starts the register emulator on a
// pseudo-terminal, loads the library the way a host program does, runs a whole day (status,
// a sale, cash in, an X report, the Z report and a control-tape copy) and prints the paper tape.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "host/NorvexHost.h"
#include "norvex.h"

namespace {

using Orn::Host::fromCp1251;
using Orn::Host::toCp1251;

#define NV(name) api.fn<decltype(::name)>(#name)

// The day's calls against the opened emulator; the paper tape printed at the end.
int day(const Orn::Host::Library& api, Orn::Host::Emulator& emu, const std::string& tape) {
    static char buf[NORVEX_BUFFER_SIZE];
    auto report = [&](const char* what, int32_t rc) {
        std::cout << "  " << what << " -> " << rc;
        if (rc != 0) {
            NV(GetErrorMessageNo)(buf, static_cast<uint16_t>(rc));
            std::cout << " (" << fromCp1251(buf);
            NV(GetErrorMessage)(buf);
            std::cout << "; " << fromCp1251(buf) << ")";
        }
        std::cout << "\n";
        return rc;
    };
    auto fields = [&]() {
        int n = NV(GetFldsCount)();
        std::cout << "    fields:";
        for (int i = 0; i < n; ++i) std::cout << " [" << i << "] " << fromCp1251(NV(GetFldStr)(static_cast<uint8_t>(i), buf));
        std::cout << "\n";
    };

    std::cout << "library version: " << NV(GetDllVer)(buf) << (buf[0] ? "" : "(not opened yet)") << "\n";
    const std::string admin = toCp1251("Администратор");
    if (report("OpenDLL", NV(OpenDLL)(admin.c_str(), "0", "COM1", 0)) != 0) return 1;

    report("GetStatus", NV(GetStatus)());
    fields();
    report("GetSerialNum", NV(GetSerialNum)());
    fields();

    std::cout << "sale:\n";
    const std::string bread = toCp1251("Хлеб ржаной"), milk = toCp1251("Молоко 3,2%");
    report("StartReceipt", NV(StartReceipt)(0, 0, 0, 0, 0));   // 0: sale
    report("ItemReceipt", NV(ItemReceipt)(bread.c_str(), 0, 0, 0, 4550, 2000, 0));
    report("ItemReceipt", NV(ItemReceipt)(milk.c_str(), 0, 0, 0, 8990, 1000, 0));
    report("TenderReceipt", NV(TenderReceipt)(0, 20000, 0));   // 0: cash, 200.00
    report("CloseReceipt", NV(CloseReceipt)());
    fields();

    std::cout << "cash and reports:\n";
    report("ToCash", NV(ToCash)(100000));
    report("GetMony", NV(GetMony)());
    fields();
    report("XReport", NV(XReport)());
    report("ShiftClose", NV(ShiftClose)());
    report("EJNoDoc", NV(EJNoDoc)(1));
    report("CloseDLL", NV(CloseDLL)());

    emu.stop();  // the emulator writes its paper tape on the way out
    std::ifstream in(tape);
    std::stringstream ss;
    ss << in.rdbuf();
    std::cout << "\npaper tape:\n" << ss.str();
    return 0;
}

} // namespace

int main() {
    char dirTemplate[] = "/tmp/norvex-demo-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (!dir) { perror("mkdtemp"); return 1; }
    const std::string tape = std::string(dir) + "/tape.txt";

    try {
        Orn::Host::Emulator emu(NORVEX_EMU_PATH, {"--model", "53", "--tape", tape});
        std::cout << "emulator on " << emu.path() << "\n";
        setenv("NORVEX_TTY", emu.path().c_str(), 1);
        Orn::Host::Library api(NORVEX_LIBRARY_PATH);
        return day(api, emu, tape);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
