#pragma once
// Programming the register as hosts do it: its captions (the operator's name, the access
// password, the header lines), its values and its clock. It keeps no state of its own: the
// settings live in the register, and the connection's in the adapter.
#include <cstdint>
#include <string>

namespace Orn::Fptr::Norvex {

class Norvex;

class RegisterSettings {
public:
    explicit RegisterSettings(Norvex& core) : core_(core) {}

    int32_t setValue(int32_t number, double value);
    int32_t setCaption(int32_t number, const std::wstring& text);
    int32_t setAdminName(const std::wstring& name);
    // Prepares the answer fields and writes the register's access password.
    int32_t setAccessPassword(const std::wstring& password);
    // Header line n (from 0) printed after each document.
    int32_t setHeaderLine(int32_t n, const std::wstring& text);
    int32_t dateTime();
    // Date "DDMMYY" and time "HHMM" as texts; seconds are 0.
    int32_t setDateTime(const std::wstring& date, const std::wstring& time);
    // The same from values (a four-digit year keeps its last two digits).
    int32_t setDateTime(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute);

private:
    void writeClock(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute);

    Norvex& core_;
};

} // namespace Orn::Fptr::Norvex
