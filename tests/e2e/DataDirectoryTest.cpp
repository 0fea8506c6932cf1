// NORVEX_DATA_DIR: the journal and the log go there and nothing beside the host program; and a
// data directory that the host (not root: root may write anywhere) cannot write leaves every
// operation working, with the reason on the standard error stream.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "DayFixture.h"

namespace e2e_test {
namespace {

namespace fs = std::filesystem;

std::string makeTempDir() {
    char pattern[] = "/tmp/norvex-data-XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir ? dir : "";
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A copy of the library in `dir`: loaded from there it is a fresh instance, which reads the
// environment anew even while another test keeps the usual one loaded, and any user can load it.
std::string copyLibrary(const std::string& dir) {
    const std::string library = dir + "/libnorvex.so";
    fs::copy_file(NORVEX_LIBRARY_PATH, library);
    return library;
}

const std::string kBesideHost = utf8(Platform::executableDirectory());

class DataDirectory : public DayTest {
protected:
    void SetUp() override {
        dir_ = makeTempDir();
        ASSERT_FALSE(dir_.empty());
        std::remove((kBesideHost + "norvex_log.txt").c_str());
        DayTest::SetUp();
        // Read when the library loads.
        setenv("NORVEX_DATA_DIR", dir_.c_str(), 1);
        setenv("QLM9_LOG_LVL", "3", 1);
        lib_ = std::make_unique<Orn::Test::Library>(copyLibrary(dir_).c_str());
        journal_ = dir_ + "/norvex_tavro.db";
    }
    void TearDown() override {
        DayTest::TearDown();
        unsetenv("NORVEX_DATA_DIR");
        unsetenv("QLM9_LOG_LVL");
        fs::remove_all(dir_);
    }
    std::string dir_;
};

TEST_F(DataDirectory, HoldsTheJournalAndTheLogAndNothingGoesBesideTheHost) {
    ASSERT_EQ(open(), 0);
    sale(L"ХЛЕБ", 4550);
    EXPECT_EQ(call<int32_t>("ShiftClose"), 0);

    const std::vector<JournalRow> rows = journal();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].data.find(utf8(L"ХЛЕБ")), std::string::npos);
    EXPECT_NE(slurp(dir_ + "/norvex_log.txt").find(">> OpenDLL()"), std::string::npos);
    EXPECT_FALSE(exists(kBesideHost + "norvex_tavro.db"));
    EXPECT_FALSE(exists(kBesideHost + "norvex_log.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3)
        << "the journal, the log and the library's copy, no journal file left over";
}

constexpr uid_t kNobody = 65534;

// The calls of a short day; each must answer 0.
void runDay(const Orn::Test::Library& lib) {
    const std::string bread = cp1251(L"ХЛЕБ");
    EXPECT_EQ(lib.call<int32_t>("OpenDLL", "Admin", "0", "COM1", int32_t{0}), 0);
    EXPECT_EQ((lib.call<int32_t, uint8_t, int32_t, int32_t, int32_t, int32_t>("StartReceipt", 0, 0, 0, 0, 0)), 0);
    EXPECT_EQ((lib.call<int32_t, const char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>(
                  "ItemReceipt", bread.c_str(), 0, 0, 0, 4550, 1000, 0)),
              0);
    EXPECT_EQ((lib.call<int32_t, uint8_t, int32_t, int32_t>("TenderReceipt", 0, 4550, 0)), 0);
    EXPECT_EQ(lib.call<int32_t>("CloseReceipt"), 0);
    EXPECT_EQ((lib.call<int32_t, int32_t>("ToCash", 10000)), 0);
    EXPECT_EQ(lib.call<int32_t>("XReport"), 0);
    EXPECT_EQ((lib.call<int32_t, int32_t>("EJNoDoc", 1)), 0);
    EXPECT_EQ(lib.call<int32_t>("EJPrint"), 0);
    EXPECT_EQ(lib.call<int32_t>("ShiftClose"), 0);
    EXPECT_EQ(lib.call<int32_t>("CloseDLL"), 0);
}

// Runs the day as another user with the data directory unwritable for it; what the library
// wrote to the standard error stream.
std::string dayInUnwritableDirectory(bool journalExists, const std::string& dir, const std::string& data) {
    const std::string library = copyLibrary(dir);
    const std::string errors = dir + "/stderr.txt";
    if (journalExists) {
        // A complete file that this user may write, in a directory it may not (so no rollback
        // journal can be made beside it).
        sqlite3* db = nullptr;
        sqlite3_open((data + "/norvex_tavro.db").c_str(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE EJ(NUMBER INTEGER,SHIFT INTEGER,DATA TEXT,TS DATETIME,PRIMARY KEY(NUMBER, SHIFT));"
                     "CREATE TABLE INFO(NAME TEXT,VALUE TEXT,PRIMARY KEY(NAME));"
                     "CREATE INDEX EJ_SHIFT ON EJ(SHIFT); CREATE INDEX EJ_TS ON EJ(TS);"
                     "INSERT INTO INFO VALUES('VERSION', '1');",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
        chmod((data + "/norvex_tavro.db").c_str(), 0666);
    }
    chmod(data.c_str(), 0555);

    Orn::Test::EmulatorProcess emu;
    if (geteuid() == 0) {
        EXPECT_EQ(chown(emu.path().c_str(), kNobody, kNobody), 0);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 2) < 0) _exit(3);
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(4);
        if (access(data.c_str(), W_OK) == 0) _exit(5);   // this host must not be able to write there
        setenv("NORVEX_DATA_DIR", data.c_str(), 1);
        setenv("QLM9_LOG_LVL", "2", 1);
        setenv("NORVEX_TTY", emu.path().c_str(), 1);
        {
            Orn::Test::Library lib(library.c_str());
            runDay(lib);
        }
        std::fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the day as another user failed, status " << status;
    return slurp(errors);
}

TEST(UnwritableDataDirectory, EveryOperationWorksAndStandardErrorSaysWhy) {
    struct Case {
        bool journalExists;
        const char* said;
    };
    const Case cases[] = {
        {false, "cannot be opened: unable to open database file"},
        {true, "cannot be written: attempt to write a readonly database"},
    };
    for (const Case& c : cases) {
        const std::string dir = makeTempDir();
        ASSERT_FALSE(dir.empty());
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        const std::string data = dir + "/data";
        ASSERT_EQ(mkdir(data.c_str(), 0755), 0);

        const std::string said = dayInUnwritableDirectory(c.journalExists, dir, data);
        EXPECT_NE(said.find("journal " + data + "/norvex_tavro.db " + c.said), std::string::npos) << said;
        EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), c.journalExists ? 1 : 0);
        fs::remove_all(dir);
    }
}

} // namespace
} // namespace e2e_test
