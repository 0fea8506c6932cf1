/*
 * A host built outside the source tree against an installed norvex (linked, not loaded by
 * hand): scripts/test-install.sh builds it once with pkg-config and once with
 * find_package(norvex) and runs it against norvex-emu (NORVEX_TTY names its device).
 */
#include <norvex.h>

#include <stdio.h>
#include <string.h>

static int failures;

static void check(int ok, const char* what, long got) {
    if (!ok) {
        ++failures;
        printf("FAIL: %s (%ld)\n", what, got);
    }
}

int main(void) {
    static char buffer[NORVEX_BUFFER_SIZE];
    int32_t r;

    check(XReport() == NORVEX_ERR_NOT_OPENED, "XReport before OpenDLL", (long)GetLastDllError());
    r = OpenDLL("Admin", "0", "COM1", 0);
    check(r == NORVEX_OK, "OpenDLL", (long)r);
    check(strcmp(GetDllVer(buffer), "1.1.6.204") == 0, "GetDllVer", 0);
    check(GetStatus() == NORVEX_OK, "GetStatus", (long)GetLastDllError());
    check(StartReceipt(NORVEX_RECEIPT_SALE, 0, 0, 0, 0) == NORVEX_OK, "StartReceipt", (long)GetLastDllError());
    check(ItemReceipt("Bread", 0, 0, 0, 4550, 2000, 0) == NORVEX_OK, "ItemReceipt", (long)GetLastDllError());
    check(TenderReceipt(NORVEX_PAYMENT_CASH, 10000, 0) == NORVEX_OK, "TenderReceipt", (long)GetLastDllError());
    check(GetFldFloat(6) == 9.0, "change of 9.00", (long)(GetFldFloat(6) * 100));
    check(CloseReceipt() == NORVEX_OK, "CloseReceipt", (long)GetLastDllError());
    check(CloseDLL() == NORVEX_OK, "CloseDLL", (long)GetLastDllError());
    printf("%s: version %s, %d failed checks\n", failures ? "FAILED" : "passed", buffer, failures);
    return failures ? 1 : 0;
}
