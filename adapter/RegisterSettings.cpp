// Programming the register: its captions (the operator's name, the access password, the
// header lines), its values, and its clock.
#include "adapter/RegisterSettings.h"

#include "adapter/Norvex.h"
#include "adapter/RegisterModes.h"
#include "core/ErrorCatalogue.h"
#include "core/Logger.h"
#include "core/StringUtils.h"

namespace Orn::Fptr::Norvex {

namespace Str = Orn::Utils::String;

namespace {

// The link sends the access password as up to four decimal digits; a caption holding anything
// else would leave the register expecting one password and the link sending another.
bool isAccessPassword(const std::wstring& text) {
    if (text.empty() || text.size() > 4) return false;
    for (wchar_t c : text)
        if (c < L'0' || c > L'9') return false;
    return true;
}

// The integer of two characters from pos; what lies beyond the text's end is not there.
int32_t twoDigitsAt(const std::wstring& text, size_t pos) {
    if (pos >= text.size()) return 0;
    return Str::parseInt(text.substr(pos, 2));
}

} // namespace

int32_t RegisterSettings::setAdminName(const std::wstring& name) { return setCaption(kCaptionAdminName, name); }

int32_t RegisterSettings::setAccessPassword(const std::wstring& password) {
    core_.prepareAnswerFields(kAnswerSetPassword);
    return setCaption(kCaptionAccessPassword, password);
}

int32_t RegisterSettings::setHeaderLine(int32_t n, const std::wstring& text) {
    return setCaption(kCaptionFirstHeaderLine + n, text);
}

int32_t RegisterSettings::setCaption(int32_t number, const std::wstring& text) {
    Logger::instance().logCall(3, L"setCaption", L"%d %ls", number, text.c_str());
    return core_.run([&] {
        if (number == kCaptionAccessPassword && !isAccessPassword(text))
            raiseError(kErrorInvalidValue, kBadAccessPassword,
                       parameterErrorText(kBadAccessPassword) +
                           L": от одной до четырёх десятичных цифр");
        core_.enterMode(kModeProgramming);
        core_.updateMode(false);
        core_.drv().setCaption(number, text);
        try {
            core_.drv().resetMode();
        } catch (const Orn::Exception& e) {
            // A register that takes a new access password at once refuses the very next
            // command sent with the old one; keep talking to it with the new password instead
            // of losing the connection and reporting the successful write as a failure.
            if (number != kCaptionAccessPassword || e.code() != kErrorWrongPassword) throw;
            core_.useAccessPassword(text);
            core_.drv().resetMode();
        }
        core_.updateMode(false);
    });
}

int32_t RegisterSettings::setValue(int32_t number, double value) {
    Logger::instance().logCall(3, L"setValue", L"%d %lf", number, value);
    return core_.run([&] {
        core_.enterMode(kModeProgramming);
        core_.updateMode(false);
        core_.drv().setValue(number, value);
        core_.enterMode(kModeSelect);
        core_.updateMode(false);
    });
}

int32_t RegisterSettings::dateTime() {
    Logger::instance().logCall(3, L"dateTime");
    return core_.run([&] {
        const Readings& readings = core_.registerReadings();
        // The status query reads the register's clock.
        core_.prepareAnswerFields(kAnswerClock);
        core_.setAnswerField(Field::ClockDate, Str::format(L"%02d%02d%02d", readings.day.toInt(), readings.month.toInt(),
                                      readings.year.toInt() % 100));
        core_.setAnswerField(Field::ClockTime, Str::format(L"%02d%02d", readings.hour.toInt(), readings.minute.toInt()));
    });
}

int32_t RegisterSettings::setDateTime(const std::wstring& date, const std::wstring& time) {
    Logger::instance().logCall(3, L"setDateTime", L"\"%ls\" \"%ls\"", date.c_str(), time.c_str());
    return core_.run([&] {
        // Without day and month, or without the hour, there is no clock setting to make.
        if (date.size() < 4) raiseError(kErrorInvalidValue, kBadDay);
        if (time.size() < 2) raiseError(kErrorInvalidValue, kBadHour);
        writeClock(twoDigitsAt(date, 0), twoDigitsAt(date, 2), twoDigitsAt(date, 4), twoDigitsAt(time, 0),
                   twoDigitsAt(time, 2));
    });
}

int32_t RegisterSettings::setDateTime(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute) {
    year %= 100;
    Logger::instance().logCall(3, L"setDateTime", L"\"%02d%02d%02d\" \"%02d%02d\"", day, month, year, hour, minute);
    return core_.run([&] { writeClock(day, month, year, hour, minute); });
}

void RegisterSettings::writeClock(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute) {
    core_.drv().setDate(day, month, year);
    core_.drv().setTime(hour, minute, 0);
}

} // namespace Orn::Fptr::Norvex
