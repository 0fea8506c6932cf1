/*
 * The host of link_host.c as Microsoft's tools would build it: compiled for the MSVC ABI and
 * linked against Norvex.lib (with /SAFESEH on 32-bit), without a C runtime, so it checks and
 * reports through its exit code alone: 0 when every check passed, 1 when Norvex.dll is not
 * loaded, 100 + n when the n-th export of the table is bound elsewhere than Norvex.dll exports
 * it, 2 and up for the calls below. Run by scripts/test-wine.sh under Wine.
 */
#include "norvex.h"

__declspec(dllimport) void* __stdcall GetModuleHandleW(const unsigned short* name);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);

/* Each export declared again from the export table, imported: its address is then read from
 * the import address table. A row whose types differ from norvex.h stops the build here. */
#define NORVEX_EXPORT(result, name, argc, kind, code, args) __declspec(dllimport) result NORVEX_API name args;
#include "api/ExportList.h"
#undef NORVEX_EXPORT

/* The compiler refers to it in code with floating point; the C runtime would define it. */
int _fltused;

static char buffer[NORVEX_BUFFER_SIZE];

int start(void) {
    static const unsigned short dllName[] = {'N', 'o', 'r', 'v', 'e', 'x', '.', 'd', 'l', 'l', 0};
    void* const dll = GetModuleHandleW(dllName);
    int row = 0;
    if (!dll) return 1;
#define NORVEX_EXPORT(result, name, argc, kind, code, args) \
    ++row;                                                  \
    if ((void*)&name != GetProcAddress(dll, #name)) return 100 + row;
#include "api/ExportList.h"
#undef NORVEX_EXPORT
    if (XReport() != NORVEX_ERR_NOT_OPENED) return 2;
    if (GetErrorMessageNo(buffer, NORVEX_ERR_NOT_OPENED) != buffer || buffer[0] == 0) return 3;
    /* 27 arguments: under stdcall the callee removes 108 bytes, as _AddPosField77@108 says. */
    if (AddPosField77(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0) !=
        NORVEX_ERR_NOT_OPENED)
        return 4;
    if (GetFldFloat(1) != 177.0) return 5;
    return 0;
}
