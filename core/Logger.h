#pragma once
// Process-wide diagnostic log: "norvex_log.txt" in the data directory (NORVEX_DATA_DIR, or
// beside the host executable), level from QLM9_LOG_LVL, the file opened and closed around
// every record.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

class Logger {
public:
    // Inline: every serial transfer asks for it before its level check.
    static Logger& instance() {
        static Logger logger;
        return logger;
    }

    int level() const { return level_; }
    bool enabled(int lvl) const { return lvl <= level_ && lvl > 0; }

    void write(int lvl, const wchar_t* fmt, ...);
    void vwrite(int lvl, const wchar_t* fmt, va_list ap);
    // Every serial transfer calls this: the disabled case costs one comparison, here.
    void dump(int lvl, const wchar_t* label, const uint8_t* bytes, int count, int total)
    {
        if (enabled(lvl))
            dumpRecord(lvl, label, bytes, count, total);
    }
    void debug(const wchar_t* fmt, ...);
    void debugDump(const wchar_t* label, const uint8_t* bytes, int count, int total);
    // Entry record: ">> name()" or ">> name() text", text cut at 2047 characters.
    void logCall(int lvl, const wchar_t* method, const wchar_t* fmt = nullptr, ...);

    static const size_t kCallTextLimit = 2047;   // longest argument text of an entry record

    const std::wstring& path() const { return path_; }

    // Tests only: re-read the level and path (the level is otherwise fixed at first use).
    void reloadForTests();

private:
    Logger();
    void dumpRecord(int lvl, const wchar_t* label, const uint8_t* bytes, int count, int total);
    void record(int lvl, const wchar_t* text, size_t n);

    int level_ = 0;
    std::wstring path_;
};

// The entry record a driver operation writes: its bare name at level 4.
inline void logDriverEntry(const wchar_t* name) { Logger::instance().logCall(4, name); }
