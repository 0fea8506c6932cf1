/*
 * A host linked against Norvex.lib, the import library of the Windows zip, as a C or C++
 * program built with a Windows compiler would be: each function of norvex.h is called by its
 * declared name (on 32-bit Windows the linker looks for _Name@bytes), and the loader binds
 * the plain exported name when it starts the program. Run by scripts/test-wine.sh under Wine
 * with Norvex.dll beside it. Exit code 0 when every check passed.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "norvex.h"

/* Each export declared again from the export table, imported: taking its address then reads
 * the import address table, which must hold what GetProcAddress gives for the same name. A
 * row whose types differ from norvex.h stops the build here. */
#define NORVEX_EXPORT(result, name, argc, kind, code, args) __declspec(dllimport) result NORVEX_API name args;
#include "api/ExportList.h"
#undef NORVEX_EXPORT

typedef void (*AnyFunction)(void);

struct Bound {
    const char* label;
    AnyFunction address;
};

static int failures;

static void check(int ok, const char* what) {
    if (!ok) {
        ++failures;
        printf("FAIL: %s\n", what);
    }
}

int main(void) {
    static struct Bound bound[242];
    static char buffer[NORVEX_BUFFER_SIZE];
    char line[160];
    const HMODULE dll = GetModuleHandleW(L"Norvex.dll");
    size_t i, n = 0, same = 0;
    /* Assigned as the program runs: an initialized table would be laid out by the compiler
     * with the addresses of the linker's jump stubs instead of the imported ones. */
#define NORVEX_EXPORT(result, name, argc, kind, code, args) \
    if (n < 242) {                                          \
        bound[n].label = #name;                             \
        bound[n++].address = (AnyFunction)&name;            \
    }
#include "api/ExportList.h"
#undef NORVEX_EXPORT
    check(dll != NULL, "Norvex.dll is loaded with the program");
    for (i = 0; dll && i < n; ++i) {
        const FARPROC exported = GetProcAddress(dll, bound[i].label);
        if (exported && (AnyFunction)exported == bound[i].address) {
            ++same;
        } else {
            snprintf(line, sizeof line, "%s is bound to %p, Norvex.dll exports it at %p", bound[i].label,
                     (void*)(uintptr_t)bound[i].address, (void*)(uintptr_t)exported);
            check(0, line);
        }
    }
    check(same == 242, "all 242 exports bound by name");

    /* A few calls through the import library before OpenDLL: every operation refuses. */
    check(XReport() == NORVEX_ERR_NOT_OPENED, "XReport before OpenDLL gives 177");
    check(GetLastDllError() == NORVEX_ERR_NOT_OPENED, "the last error is 177");
    check(GetErrorMessageNo(buffer, NORVEX_ERR_NOT_OPENED) == buffer && buffer[0] != 0,
          "GetErrorMessageNo fills the buffer");
    /* 27 arguments: under stdcall the callee removes 108 bytes, as _AddPosField77@108 says. */
    check(AddPosField77(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0) ==
              NORVEX_ERR_NOT_OPENED,
          "AddPosField77 before OpenDLL gives 177");
    check(GetFldFloat(1) == 177.0, "GetFldFloat before OpenDLL gives 177");

    printf("link host: %u exports bound through Norvex.lib; %s: %d failed checks\n", (unsigned)same,
           failures ? "FAILED" : "passed", failures);
    return failures ? 1 : 0;
}
