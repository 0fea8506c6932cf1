#pragma once
// The journal's documents as the sqlite3 program would show them, read straight from the file.
#include <sqlite3.h>

#include <ostream>
#include <string>
#include <vector>

namespace Orn::Test {

struct JournalRow {
    int number;
    int shift;
    std::string data;   // UTF-8
    std::string ts;     // "NULL" for a NULL timestamp
    bool operator==(const JournalRow& o) const {
        return number == o.number && shift == o.shift && data == o.data && ts == o.ts;
    }
};

inline std::ostream& operator<<(std::ostream& os, const JournalRow& r) {
    return os << "{" << r.number << ", " << r.shift << ", \"" << r.data << "\", " << r.ts << "}";
}

// Every row of EJ by shift and number; none when the file cannot be read.
inline std::vector<JournalRow> readJournalRows(const std::string& path) {
    std::vector<JournalRow> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT NUMBER, SHIFT, DATA, TS FROM EJ ORDER BY SHIFT, NUMBER", -1, &st,
                               nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                auto text = [&](int c) {
                    const unsigned char* t = sqlite3_column_text(st, c);
                    return t ? std::string(reinterpret_cast<const char*>(t)) : std::string("NULL");
                };
                out.push_back({sqlite3_column_int(st, 0), sqlite3_column_int(st, 1), text(2), text(3)});
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

} // namespace Orn::Test
