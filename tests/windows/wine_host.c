/*
 * A Windows point-of-sale host in miniature: loads Norvex.dll with LoadLibrary, resolves
 * the exports by name and calls them through typed pointers (__stdcall in the 32-bit build),
 * against norvex-emu reached as COM1. Built for 32-bit and 64-bit Windows and run by
 * scripts/test-wine.sh under Wine, from a folder of its own with Norvex.dll of the same
 * bitness beside it; the log and the journal are expected beside this program.
 *
 * Exit code 0 when every check passed; each failed check prints one FAIL line.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "norvex.h"
#include "probe.h"

#if !defined(NORVEX_VERSION) || !defined(NORVEX_PROCESSOR)
#error "NORVEX_VERSION must name the project version and NORVEX_PROCESSOR the target processor"
#endif

static int failures;

#define CHECK(cond, ...)                                                          \
    do {                                                                          \
        if (!(cond)) {                                                            \
            ++failures;                                                           \
            printf("FAIL %s:%d: %s: ", __FILE__, __LINE__, #cond);                \
            printf(__VA_ARGS__);                                                  \
            printf("\n");                                                         \
        }                                                                         \
    } while (0)

static HMODULE lib;

static void* resolve(const char* name) {
    FARPROC p = GetProcAddress(lib, name);
    if (!p) {
        printf("FAIL: Norvex.dll does not export %s\n", name);
        exit(2);
    }
    return (void*)p;
}

/* A typed pointer to an export, its type taken from the prototype in norvex.h. */
#define FN(name) ((__typeof__(&name))resolve(#name))

/* ---- The calling convention of every export ------------------------------------------ */

struct ExportRow {
    const char* name;
    unsigned argc;
    const char* result;
    const char* kind;
};

static const struct ExportRow exportRows[] = {
#define NORVEX_EXPORT(result, name, argc, kind, code, args) {#name, argc, #result, #kind},
#include "api/ExportList.h"
#undef NORVEX_EXPORT
};
#define EXPORT_COUNT (sizeof exportRows / sizeof exportRows[0])

/* Every text argument points into this zeroed buffer (an empty text, and room for the
 * longest text an export writes back); every number argument is its address. */
static char scratch[65536];

static int endsWith(const char* s, const char* tail) {
    size_t a = strlen(s), b = strlen(tail);
    return a >= b && strcmp(s + a - b, tail) == 0;
}

/* What an export returns before OpenDLL, by its kind in the export table; 0 when any
 * result is accepted. */
static int expectedBeforeOpen(const struct ExportRow* row, uintptr_t* want) {
    if (strcmp(row->kind, "STUB_FREE") == 0 || strcmp(row->kind, "STUB_REOPEN") == 0) {
        *want = 0;
        return 1;
    }
    if (strncmp(row->kind, "STUB_", 5) == 0) {
        *want = NORVEX_ERR_NOT_OPENED;
        return 1;
    }
    if (strcmp(row->name, "OpenDLL") == 0 || strcmp(row->name, "OpenDLLPlus") == 0 ||
        strcmp(row->name, "GetLastDllError") == 0 || strcmp(row->name, "GetStatusNum") == 0 ||
        strcmp(row->name, "CheckStatusNum") == 0 || strcmp(row->result, "double") == 0)
        return 0;
    if (endsWith(row->result, "char*")) {
        *want = (uintptr_t)scratch;  /* the caller's buffer comes back */
        return 1;
    }
    *want = NORVEX_ERR_NOT_OPENED;  /* the opened guard; the field readers give it as data */
    return 1;
}

/* The bits of the result register that hold a result of this type; the rest are undefined. */
static uintptr_t resultMask(const char* type) {
    if (strcmp(type, "uint8_t") == 0) return 0xFFu;
    if (strcmp(type, "uint16_t") == 0) return 0xFFFFu;
    if (endsWith(type, "*")) return UINTPTR_MAX;
    return 0xFFFFFFFFu;
}

/* Before OpenDLL every export returns at once without a device, so all of them can be
 * called with placeholder arguments: what the convention promises must hold for each. */
static void checkCallingConvention(void) {
    uintptr_t args[PROBE_MAX_ARGS];
    unsigned i, k, checked = 0;
    CHECK(EXPORT_COUNT == 242, "the export table has %u rows", (unsigned)EXPORT_COUNT);
    for (k = 0; k < PROBE_MAX_ARGS; ++k) args[k] = (uintptr_t)scratch;
    for (i = 0; i < EXPORT_COUNT; ++i) {
        const struct ExportRow* row = &exportRows[i];
        const int isDouble = strcmp(row->result, "double") == 0;
        struct ProbeCall call;
        uintptr_t want = 0;
        if (row->argc > PROBE_MAX_ARGS) {
            CHECK(0, "%s takes %u arguments, more than the probe passes", row->name, row->argc);
            continue;
        }
        memset(scratch, 0, sizeof scratch);
        probeCall(resolve(row->name), row->argc, args, isDouble, &call);
        CHECK(call.broken[0] == 0, "%s(%u arguments) %s", row->name, row->argc, call.broken);
        if (isDouble) CHECK(call.real == 177.0, "%s gave %f before OpenDLL", row->name, call.real);
        if (expectedBeforeOpen(row, &want))
            CHECK((call.result & resultMask(row->result)) == want, "%s gave %llu before OpenDLL, expected %llu",
                  row->name, (unsigned long long)(call.result & resultMask(row->result)), (unsigned long long)want);
        ++checked;
    }
    printf("%s calling convention: %u exports called with their argument counts\n", probeConvention, checked);
}

/* ---- Texts ------------------------------------------------------------------------------ */

static char* cp1251(const wchar_t* text, char* out, int size) {
    int n = WideCharToMultiByte(1251, 0, text, -1, out, size, NULL, NULL);
    if (n <= 0) out[0] = 0;
    return out;
}

static int equals1251(const char* got, const wchar_t* want) {
    char expected[512];
    return strcmp(got, cp1251(want, expected, sizeof expected)) == 0;
}

/* The bytes of a file, zero-terminated; NULL when it cannot be read. */
static char* readFile(const wchar_t* path, size_t* size) {
    FILE* f = _wfopen(path, L"rb");
    char* data;
    long n;
    if (!f) return NULL;
    fseek(f, 0, SEEK_END);
    n = ftell(f);
    fseek(f, 0, SEEK_SET);
    data = (char*)calloc((size_t)n + 1, 1);
    if (data && fread(data, 1, (size_t)n, f) != (size_t)n) {
        free(data);
        data = NULL;
    }
    fclose(f);
    if (data && size) *size = (size_t)n;
    return data;
}

static int contains(const char* data, size_t size, const char* needle) {
    size_t n = strlen(needle), i;
    for (i = 0; n && i + n <= size; ++i)
        if (memcmp(data + i, needle, n) == 0) return 1;
    return 0;
}

/* ---- The till's day ----------------------------------------------------------------------- */

static wchar_t hostDir[MAX_PATH];

static void besideHost(const wchar_t* name, wchar_t* out) {
    wcscpy(out, hostDir);
    wcscat(out, name);
}

static void load(void) {
    wchar_t path[MAX_PATH];
    besideHost(L"Norvex.dll", path);
    lib = LoadLibraryW(path);
    if (!lib) {
        printf("FAIL: LoadLibrary(Norvex.dll) failed with error %lu\n", (unsigned long)GetLastError());
        exit(2);
    }
}

static void checkVersionResource(void) {
    wchar_t path[MAX_PATH];
    DWORD handle = 0, size;
    void* info;
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT len = 0;
    wchar_t* product = NULL;
    wchar_t* description = NULL;
    char version[64];
    GetModuleFileNameW(lib, path, MAX_PATH);
    size = GetFileVersionInfoSizeW(path, &handle);
    CHECK(size > 0, "Norvex.dll has no version resource");
    if (!size) return;
    info = malloc(size);
    if (!info || !GetFileVersionInfoW(path, 0, size, info) ||
        !VerQueryValueW(info, L"\\", (void**)&fixed, &len) || !fixed) {
        CHECK(0, "the version resource cannot be read");
        free(info);
        return;
    }
    snprintf(version, sizeof version, "%lu.%lu.%lu.%lu", (unsigned long)HIWORD(fixed->dwFileVersionMS),
             (unsigned long)LOWORD(fixed->dwFileVersionMS), (unsigned long)HIWORD(fixed->dwFileVersionLS),
             (unsigned long)LOWORD(fixed->dwFileVersionLS));
    CHECK(strcmp(version, NORVEX_VERSION) == 0, "FileVersion %s", version);
    CHECK(fixed->dwProductVersionMS == fixed->dwFileVersionMS && fixed->dwProductVersionLS == fixed->dwFileVersionLS,
          "ProductVersion differs from FileVersion");
    VerQueryValueW(info, L"\\StringFileInfo\\040904B0\\ProductName", (void**)&product, &len);
    CHECK(product && len > 0, "no ProductName");
    VerQueryValueW(info, L"\\StringFileInfo\\040904B0\\FileDescription", (void**)&description, &len);
    CHECK(description && len > 0, "no FileDescription");
    if (description) {
        /* The description names the processor, so the 32-bit and 64-bit files differ there. */
        char narrow[256];
        WideCharToMultiByte(CP_UTF8, 0, description, -1, narrow, sizeof narrow, NULL, NULL);
        CHECK(strstr(narrow, NORVEX_PROCESSOR) != NULL, "FileDescription \"%s\" does not name %s", narrow,
              NORVEX_PROCESSOR);
    }
    printf("version resource: FileVersion %s, ProductVersion %lu.%lu.%lu.%lu, ProductName %ls, "
           "FileDescription %ls\n",
           version, (unsigned long)HIWORD(fixed->dwProductVersionMS), (unsigned long)LOWORD(fixed->dwProductVersionMS),
           (unsigned long)HIWORD(fixed->dwProductVersionLS), (unsigned long)LOWORD(fixed->dwProductVersionLS),
           product ? product : L"?", description ? description : L"?");
    free(info);
}

static char buffer[NORVEX_BUFFER_SIZE];

static void beforeOpen(void) {
    memset(buffer, 'x', 16);
    buffer[16] = 0;
    CHECK(FN(XReport)() == NORVEX_ERR_NOT_OPENED, "XReport before OpenDLL");
    CHECK(FN(GetLastDllError)() == NORVEX_ERR_NOT_OPENED, "last error before OpenDLL");
    CHECK(FN(GetErrorMessageNo)(buffer, NORVEX_ERR_NOT_OPENED) == buffer, "GetErrorMessageNo returns the buffer");
    CHECK(equals1251(buffer, L"DLL не подключена"), "text of 177");
    memset(buffer, 'x', 16);
    CHECK(FN(GetDllVer)(buffer) == buffer && buffer[0] == 'x', "GetDllVer before OpenDLL writes nothing");
}

static void tillDay(void) {
    char name[64];
    char before[16];
    CHECK(FN(OpenDLL)("Admin", "0", "COM200", 0) == NORVEX_ERR_PORT_NOT_FOUND, "OpenDLL over a missing COM200");
    CHECK(FN(OpenDLL)("Admin", "0", "COM1", 0) == 0, "OpenDLL over COM1: %ld",
          (long)FN(GetLastDllError)());
    CHECK(FN(OpenDLL)("Admin", "0", "COM1", 0) == NORVEX_ERR_ALREADY_OPENED, "a second OpenDLL");
    /* The library reports its own fixed version, apart from the package's (FileVersion above). */
    CHECK(strcmp(FN(GetDllVer)(buffer), "1.1.6.204") == 0, "GetDllVer: %s", buffer);

    CHECK(FN(GetStatus)() == 0, "GetStatus");
    CHECK(FN(GetFldsCount)() >= 5, "fields after GetStatus: %ld", (long)FN(GetFldsCount)());
    CHECK(strcmp(FN(GetFldStr)(0, buffer), "00") == 0, "field 0 of GetStatus: %s", buffer);
    /* Field 4: status bytes 2 to 6 as hexadecimal digits. */
    FN(GetFldStr)(4, buffer);
    CHECK(strlen(buffer) == 10, "field 4: %s", buffer);
    buffer[2] = 0;
    CHECK(strtoul(buffer, NULL, 16) == FN(GetStatusNum)(2), "status byte 2 %02X and field 4 %s",
          FN(GetStatusNum)(2), buffer);

    /* A sale of 2 x 45.50 paid with 100.00 in cash: 9.00 change. */
    CHECK(FN(StartReceipt)(NORVEX_RECEIPT_SALE, 0, 0, 0, 0) == 0, "StartReceipt");
    CHECK(FN(ItemReceipt)(cp1251(L"Хлеб", name, sizeof name), 0, 0, 0, 4550, 2000, 0) == 0, "ItemReceipt");
    CHECK(FN(GetFldFloat)(6) == 91.0, "receipt total %f", FN(GetFldFloat)(6));
    CHECK(FN(TenderReceipt)(NORVEX_PAYMENT_CASH, 10000, 0) == 0, "TenderReceipt");
    CHECK(strcmp(FN(GetFldStr)(6, buffer), "9.000000") == 0, "change: %s", buffer);
    CHECK(FN(GetFldFloat)(6) == 9.0, "change %f", FN(GetFldFloat)(6));
    /* The register's answer to this close is lost on the line (the emulator runs with
     * "lose-answers 1 4A"): the library asks the register's counters and reports the receipt
     * it printed, so the host does not ring it again. */
    CHECK(FN(GetNumbers)() == 0, "GetNumbers before the close");
    snprintf(before, sizeof before, "%s", FN(GetFldStr)(5, buffer));
    CHECK(FN(CloseReceipt)() == 0, "CloseReceipt whose answer was lost: %ld", (long)FN(GetLastDllError)());
    CHECK(FN(GetNumbers)() == 0, "GetNumbers after the close");
    CHECK(strcmp(FN(GetFldStr)(5, buffer), before) != 0, "the receipt number moved on from %s", before);

    CHECK(FN(ToCash)(50000) == 0, "ToCash");
    CHECK(FN(XReport)() == 0, "XReport");
    CHECK(FN(EJNoDoc)(1) == 0, "control-tape copy of document 1");
    CHECK(FN(ShiftClose)() == 0, "ShiftClose");
    CHECK(FN(CloseDLL)() == 0, "CloseDLL");
    CHECK(FN(XReport)() == NORVEX_ERR_NOT_OPENED, "XReport after CloseDLL");
}

/* The failed open of COM200 is logged with its path, the reason's word and the reason as text,
 * not a bare number: "serial: <text>: \\.\COM200: missing: no such device". */
static void checkSystemErrorText(const char* data, size_t size) {
    static const char head[] = "\\\\.\\COM200: ";
    static const char* const words[] = {"missing: ", "not-permitted: ", "in-use: ", "failed: "};
    const size_t n = sizeof head - 1;
    size_t i, w, k = 0;
    for (i = 0; i + n < size; ++i)
        if (memcmp(data + i, head, n) == 0) break;
    CHECK(i + n < size, "the failed open in the log");
    if (i + n >= size) return;
    for (w = 0; w < sizeof words / sizeof words[0]; ++w) {
        k = strlen(words[w]);
        if (i + n + k < size && memcmp(data + i + n, words[w], k) == 0) break;
    }
    CHECK(w < sizeof words / sizeof words[0], "the failed open's reason word: %.40s", data + i + n);
    if (w < sizeof words / sizeof words[0])
        CHECK(isalpha((unsigned char)data[i + n + k]) && memcmp(data + i + n + k, "system error", 12) != 0,
              "the failed open's reason as text: %.60s", data + i + n);
}

static void checkFilesBesideHost(void) {
    wchar_t path[MAX_PATH];
    char bread[32];
    size_t size = 0;
    char* data;

    besideHost(L"norvex_log.txt", path);
    data = readFile(path, &size);
    CHECK(data != NULL, "no norvex_log.txt beside the host (%ls)", path);
    if (data) {
        CHECK(contains(data, size, "D T:") && contains(data, size, ">> OpenDLL()"), "entry lines in the log");
        CHECK(contains(data, size, ">> ShiftClose()"), "ShiftClose in the log");
        CHECK(contains(data, size, "command 4A (closeCheque): answer lost, the register's counters show it performed"),
              "the lost close settled in the log");
        checkSystemErrorText(data, size);
        free(data);
    }

    besideHost(L"norvex_tavro.db", path);
    data = readFile(path, &size);
    CHECK(data != NULL, "no norvex_tavro.db beside the host (%ls)", path);
    if (data) {
        /* SQLite keeps the document texts as UTF-8 in its pages. */
        WideCharToMultiByte(CP_UTF8, 0, L"Хлеб", -1, bread, sizeof bread, NULL, NULL);
        CHECK(contains(data, size, "SQLite format 3"), "the journal is an SQLite file");
        CHECK(contains(data, size, bread), "the sale is in the journal");
        free(data);
    }
}

int main(void) {
    wchar_t path[MAX_PATH];
    wchar_t* sep;
    DWORD n = GetModuleFileNameW(NULL, hostDir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || !(sep = wcsrchr(hostDir, L'\\'))) {
        printf("FAIL: cannot read the host's own path\n");
        return 2;
    }
    sep[1] = 0;
    besideHost(L"norvex_log.txt", path);
    DeleteFileW(path);
    besideHost(L"norvex_tavro.db", path);
    DeleteFileW(path);
    SetEnvironmentVariableW(L"QLM9_LOG_LVL", L"3");
    SetEnvironmentVariableW(L"NORVEX_COM", NULL);

    load();
    checkVersionResource();
    beforeOpen();
    /* Its OpenDLL calls leave the OEM code page selected until the next OpenDLL. */
    checkCallingConvention();
    tillDay();

    /* Unloaded and loaded again: a fresh library that opens again. */
    CHECK(FreeLibrary(lib), "FreeLibrary");
    load();
    CHECK(FN(GetLastDllError)() == 0, "last error after a fresh load: %ld", (long)FN(GetLastDllError)());
    CHECK(FN(OpenDLL)("Admin", "0", "COM1", 0) == 0, "OpenDLL after reloading");
    CHECK(FN(GetStatus)() == 0, "GetStatus after reloading");
    CHECK(FN(CloseDLL)() == 0, "CloseDLL after reloading");
    FreeLibrary(lib);

    checkFilesBesideHost();
    printf("%s: %d failed checks\n", failures ? "FAILED" : "passed", failures);
    return failures ? 1 : 0;
}
