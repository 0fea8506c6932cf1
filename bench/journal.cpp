// The journal's costs, side by side in one run:
//  1. the Z report after many documents with the journal writable and not writable (the
//     store's share of the Z report), through the built library against norvex-emu;
//  2. the syncs each journal update asks of the disk, counted by a shim below SQLite;
//  3. a control-tape copy by shift (EJPrint) and by number (EJNoDoc) and the trim of old rows
//     on a year of journal, as an earlier version left the file and after OpenDLL prepared it.
//
// Usage: bench_journal [--documents N] [--library PATH] [--beside-exe]
//   --beside-exe  the library keeps its journal beside the host executable (libraries that
//                 do not read NORVEX_DATA_DIR); the bench then blocks that place instead.
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "adapter/JournalStore.h"
#include "core/Platform.h"
#include "host/NorvexHost.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace Store = Orn::Fptr::Norvex;

// Fractional milliseconds on the steady clock, so sub-millisecond selections still show.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// --- a VFS that counts the syncs every SQLite user of the process asks for -----------------

std::atomic<long> syncs{0};
// The VFS that was the default before installSyncCounter. countingOpen and every forwarding method
// reach the real file through it, so it must be set before any database opens.
sqlite3_vfs* realVfs = nullptr;

// base must come first, because SQLite hands back a sqlite3_file* that is cast to this struct. The
// real VFS's own file object sits directly after it in the same allocation.
struct CountingFile {
    sqlite3_file base;
    sqlite3_file* real;
};

// Recovers the inner file that countingOpen placed just past the CountingFile.
sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<CountingFile*>(f)->real; }
const sqlite3_io_methods& realMethods(sqlite3_file* f) { return *real(f)->pMethods; }

int fClose(sqlite3_file* f) { return realMethods(f).xClose(real(f)); }
int fRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return realMethods(f).xRead(real(f), b, n, o); }
int fWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) { return realMethods(f).xWrite(real(f), b, n, o); }
int fTruncate(sqlite3_file* f, sqlite3_int64 s) { return realMethods(f).xTruncate(real(f), s); }
// Each sync request is counted before it is forwarded, including any that fail. The counter is
// atomic because any SQLite user in the process may call this.
int fSync(sqlite3_file* f, int flags) {
    ++syncs;
    return realMethods(f).xSync(real(f), flags);
}
int fFileSize(sqlite3_file* f, sqlite3_int64* s) { return realMethods(f).xFileSize(real(f), s); }
int fLock(sqlite3_file* f, int l) { return realMethods(f).xLock(real(f), l); }
int fUnlock(sqlite3_file* f, int l) { return realMethods(f).xUnlock(real(f), l); }
int fCheckReserved(sqlite3_file* f, int* r) { return realMethods(f).xCheckReservedLock(real(f), r); }
int fControl(sqlite3_file* f, int op, void* a) { return realMethods(f).xFileControl(real(f), op, a); }
int fSectorSize(sqlite3_file* f) { return realMethods(f).xSectorSize(real(f)); }
int fDevice(sqlite3_file* f) { return realMethods(f).xDeviceCharacteristics(real(f)); }
int fShmMap(sqlite3_file* f, int r, int s, int e, void volatile** p) { return realMethods(f).xShmMap(real(f), r, s, e, p); }
int fShmLock(sqlite3_file* f, int o, int n, int fl) { return realMethods(f).xShmLock(real(f), o, n, fl); }
void fShmBarrier(sqlite3_file* f) { realMethods(f).xShmBarrier(real(f)); }
int fShmUnmap(sqlite3_file* f, int d) { return realMethods(f).xShmUnmap(real(f), d); }
int fFetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return realMethods(f).xFetch(real(f), o, n, p); }
int fUnfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return realMethods(f).xUnfetch(real(f), o, p); }

// Version 3 tells SQLite that every slot through xUnfetch is filled. Each entry forwards to the
// real file's own method, in the field order of sqlite3_io_methods.
const sqlite3_io_methods countingMethods = {
    3,        fClose,   fRead,      fWrite,     fTruncate, fSync,   fFileSize, fLock,     fUnlock,
    fCheckReserved, fControl, fSectorSize, fDevice, fShmMap, fShmLock, fShmBarrier, fShmUnmap, fFetch,
    fUnfetch,
};

// The inner file lives at f + 1, inside the szOsFile bytes reserved in installSyncCounter.
int countingOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    CountingFile* f = reinterpret_cast<CountingFile*>(file);
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    const int rc = realVfs->xOpen(realVfs, name, f->real, flags, outFlags);
    // The counting table is installed only when the real open set its methods. If it did not,
    // pMethods stays null, and SQLite then does not call xClose on the file.
    f->base.pMethods = f->real->pMethods ? &countingMethods : nullptr;
    return rc;
}

// Registered as the default, so a library loaded afterwards uses it too (one shared SQLite).
void installSyncCounter() {
    // Static, because SQLite keeps the registered pointer for the rest of the process.
    static sqlite3_vfs vfs;
    realVfs = sqlite3_vfs_find(nullptr);
    vfs = *realVfs;
    vfs.zName = "norvex-bench-counting";
    // Room for the wrapper plus the real VFS's file, so each open gets both in one block.
    vfs.szOsFile = static_cast<int>(sizeof(CountingFile)) + realVfs->szOsFile;
    vfs.xOpen = countingOpen;
    // The second argument, 1, makes this VFS the default for later opens.
    sqlite3_vfs_register(&vfs, 1);
}

// --- the Z report through the library ---------------------------------------------------------

std::string exeDirectory() { return Platform::toUtf8(Platform::executableDirectory()); }

// A value of -1 marks a figure that was not taken: the child failed, OpenDLL refused, or (for
// rows) the journal was not writable.
struct ZResult {
    double ms = -1;
    long syncs = -1;
    long rows = -1;
};

// Answers -1 when the file cannot be opened read-only or the count query fails. Finalizing or
// closing a null handle is a no-op in SQLite.
long countRows(const std::string& path) {
    sqlite3* db = nullptr;
    long n = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM EJ", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

// One shift of `documents` sales in a fresh emulator, then OpenDLL and a timed ShiftClose in a
// child that loads the library afresh.
ZResult zReport(const std::string& library, int documents, bool writable, bool besideExe) {
    char dirTemplate[] = "/tmp/norvex-bench-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    const std::string script = dir + "/day.txt";
    {
        std::ofstream out(script);
        // The emulator's script is one "sale 1.00" line per document.
        for (int i = 0; i < documents; ++i) out << "sale 1.00\n";
    }
    const std::string journalDir = besideExe ? exeDirectory() : dir + "/";
    const std::string journal = journalDir + "norvex_tavro.db";
    // A file left by an earlier run would add rows or block the directory.
    std::remove(journal.c_str());
    // A directory in the journal's place: even root cannot open it as a database.
    if (!writable) mkdir(journal.c_str(), 0755);

    // If pipe fails, every field keeps -1.
    ZResult result;
    {
        Orn::Host::Emulator emu(NORVEX_EMU_PATH, {"--script", script});
        int pipeFd[2];
        if (pipe(pipeFd) != 0) return result;
        // Flushing before fork keeps buffered output from being written twice, once by each
        // process.
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            close(pipeFd[0]);
            // The counter is installed before the library loads, so the library's journal opens
            // through it. The environment variables are likewise set before OpenDLL reads them.
            installSyncCounter();
            setenv("NORVEX_TTY", emu.path().c_str(), 1);
            setenv("NORVEX_DATA_DIR", dir.c_str(), 1);
            unsetenv("QLM9_LOG_LVL");
            ZResult r;
            {
                Orn::Host::Library lib(library);
                if (lib.call<int32_t>("OpenDLL", "Admin", "0", "COM1", int32_t{0}) == 0) {
                    // The counter is reset after OpenDLL, so only ShiftClose's syncs are reported.
                    syncs = 0;
                    const Clock::time_point start = Clock::now();
                    const int32_t rc = lib.call<int32_t>("ShiftClose");
                    r.ms = msSince(start);
                    r.syncs = syncs;
                    if (rc != 0) std::fprintf(stderr, "ShiftClose answered %d\n", rc);
                    lib.call<int32_t>("CloseDLL");
                }
            }
            // The struct goes through the pipe as raw bytes. _exit leaves without unwinding, so
            // the child's copy of emu is never destroyed; only the parent's is.
            if (write(pipeFd[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(1);
            _exit(0);
        }
        close(pipeFd[1]);
        // A short read or a child that died leaves every figure at -1.
        if (read(pipeFd[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) result = ZResult();
        close(pipeFd[0]);
        int status = 0;
        // The child is reaped before emu leaves scope.
        waitpid(pid, &status, 0);
    }
    // In the not-writable case, the blocking directory is removed instead of counting rows.
    if (writable) result.rows = countRows(journal);
    else rmdir(journal.c_str());
    std::remove(journal.c_str());
    std::remove(script.c_str());
    rmdir(dir.c_str());
    return result;
}

// --- a year of journal ------------------------------------------------------------------------

constexpr int kShifts = 365;
// 365 × 500 gives 182,500 rows.
constexpr int kPerShift = 500;

// The file as an earlier version left it: the tables and their primary key, nothing more.
void writeYear(const std::string& path) {
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // Journaling and syncs are off, and a single BEGIN…COMMIT wraps all rows, to keep the build of
    // the year quick.
    sqlite3_exec(db,
                 "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"
                 "CREATE TABLE EJ(NUMBER INTEGER,SHIFT INTEGER,DATA TEXT,TS DATETIME,PRIMARY KEY(NUMBER, SHIFT));"
                 "CREATE TABLE INFO(NAME TEXT,VALUE TEXT,PRIMARY KEY(NAME));"
                 "INSERT INTO INFO VALUES('VERSION', 1); BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    // TS is the start of today, minus (kShifts - shift) days, plus `number` minutes. For example,
    // shift 365, number 1 gives today at 00:01; shift 1, number 500 gives 364 days ago at 08:20.
    sqlite3_prepare_v2(db,
                       "INSERT INTO EJ VALUES(?, ?, ?, DATETIME('now', 'localtime', 'start of day', "
                       "printf('-%d days', ?), printf('+%d minutes', ?)))",
                       -1, &st, nullptr);
    // A sale receipt of about the size the register prints (some 280 bytes of UTF-8).
    const std::string text =
        u8"ЧЕК ПРОДАЖИ\nТОВАР                              1.000 X 100.00\n"
        u8"                                          =100.00\nИТОГ                 =100.00\n"
        u8"НАЛИЧНЫМИ            =100.00\n";
    for (int shift = 1; shift <= kShifts; ++shift) {
        for (int number = 1; number <= kPerShift; ++number) {
            // The trailing "#number" makes each row's text distinct.
            const std::string data = text + "#" + std::to_string(number) + "\n";
            sqlite3_bind_int(st, 1, number);
            sqlite3_bind_int(st, 2, shift);
            sqlite3_bind_text(st, 3, data.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(st, 4, kShifts - shift);
            sqlite3_bind_int(st, 5, number);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Median milliseconds of one operation that opens the journal, does its work and closes it.
template <typename Work>
double median(int runs, Work work) {
    // Opening and closing the connection are inside the timed span, since db is destroyed before
    // msSince.
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const Clock::time_point start = Clock::now();
        {
            Store::JournalConnection db = Store::openJournalConnection();
            work(db.get(), i);
        }
        ms.push_back(msSince(start));
    }
    std::sort(ms.begin(), ms.end());
    // With 21 runs this is index 10, the true middle. For an even count it takes the upper middle.
    return ms[ms.size() / 2];
}

struct YearFigures {
    double byShift, byNumber, trim;
};

YearFigures measureYear() {
    const int runs = 21;
    YearFigures f{};
    // Each run picks a different shift, spread over the year. For example, i = 1 gives shift 38,
    // and i = 10 gives 1 + 370 % 365 = 6.
    f.byShift = median(runs, [](sqlite3* db, int i) { Store::selectByShift(db, 1 + (i * 37) % kShifts); });
    // Document numbers step by 23 modulo 500: 1, 24, 47, and so on. The -1 matches EJNoDoc's call
    // with no last number.
    f.byNumber = median(runs, [](sqlite3* db, int i) { Store::selectByNumber(db, 1 + (i * 23) % kPerShift, -1); });
    f.trim = median(runs, [](sqlite3* db, int) { Store::purgeJournal(db); });
    return f;
}

} // namespace

int main(int argc, char** argv) {
    std::string library = NORVEX_LIBRARY_PATH;
    int documents = 5000;
    bool besideExe = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // std::atoi does not validate, so a non-number gives 0 documents.
        if (a == "--documents" && i + 1 < argc) documents = std::atoi(argv[++i]);
        else if (a == "--library" && i + 1 < argc) library = argv[++i];
        else if (a == "--beside-exe") besideExe = true;
        else {
            std::fprintf(stderr, "usage: %s [--documents N] [--library PATH] [--beside-exe]\n", argv[0]);
            return 2;
        }
    }

    std::printf("== journal: Z report after %d documents (%s)\n", documents, library.c_str());
    // The writable and not-writable runs differ only in the directory placed where the journal
    // goes.
    const ZResult on = zReport(library, documents, true, besideExe);
    const ZResult off = zReport(library, documents, false, besideExe);
    std::printf("%-28s %12s %12s\n", "", "writable", "not writable");
    std::printf("%-28s %12.0f %12.0f\n", "Z report, ms", on.ms, off.ms);
    std::printf("%-28s %12ld %12s\n", "rows stored", on.rows, "-");
    std::printf("%-28s %11.1f%%   (goal <= 5 %%)\n", "store's share of the Z report",
                on.ms > 0 ? 100.0 * (on.ms - off.ms) / on.ms : 0.0);

    // One fiftieth of the documents, at least 1: 5000 gives 100, and 30 gives 1.
    const int small = std::max(1, documents / 50);
    const ZResult few = zReport(library, small, true, besideExe);
    std::printf("%-28s %d docs: %ld   %d docs: %ld   (goal: a constant)\n", "syncs of a Z report's update", small,
                few.syncs, documents, on.syncs);

    std::printf("\n== journal: a year of %d shifts x %d documents (%d rows), median ms\n", kShifts, kPerShift,
                kShifts * kPerShift);
    char dirTemplate[] = "/tmp/norvex-bench-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    const std::string path = dir + "/norvex_tavro.db";
    writeYear(path);
    // Points every openJournalConnection in this process at the year file.
    Store::setJournalPathForTests(Platform::fromUtf8(path));
    // Measured on the file exactly as writeYear left it, before initJournal has touched it.
    const YearFigures before = measureYear();
    const Clock::time_point start = Clock::now();
    {
        Store::JournalConnection db = Store::openJournalConnection();
        // initJournal runs once, and its duration is reported as the one-time preparation cost.
        Store::initJournal(db.get());
    }
    const double prepareMs = msSince(start);
    const YearFigures after = measureYear();
    std::printf("%-28s %14s %14s\n", "", "earlier file", "after OpenDLL");
    std::printf("%-28s %14.2f %14.2f\n", "EJPrint's selection (shift)", before.byShift, after.byShift);
    std::printf("%-28s %14.2f %14.2f\n", "EJNoDoc's selection (number)", before.byNumber, after.byNumber);
    std::printf("%-28s %14.2f %14.2f\n", "trim of rows over a year", before.trim, after.trim);
    std::printf("%-28s %14s %14.0f   (once, the first OpenDLL)\n", "preparing the file", "", prepareMs);
    std::printf("(goal <= 2 ms each)\n");
    // Only the database file and its directory are removed here.
    std::remove(path.c_str());
    rmdir(dir.c_str());
    return 0;
}
