// The host's session, the register's clock and the cash drawer.
#include "adapter/Norvex.h"
#include "core/Logger.h"
#include "core/StringUtils.h"

namespace Orn::Fptr::Norvex {

namespace Str = Orn::Utils::String;

namespace {

// The integer of two characters from pos; what lies beyond the text's end is not there.
int32_t twoDigitsAt(const std::wstring& text, size_t pos) {
    if (pos >= text.size()) return 0;
    return Str::parseInt(text.substr(pos, 2));
}

} // namespace

int32_t Norvex::setSeanceState(bool started) {
    log().logCall(3, L"setSeanceState", L"%d", started ? 1 : 0);
    return run([&] {
        seanceStarted = started;
        prepareAnswerFields(kAnswerStartSeans);
    });
}

int32_t Norvex::dateTime() {
    log().logCall(3, L"dateTime");
    return run([&] {
        // The status query reads the register's clock.
        prepareAnswerFields(kAnswerClock);
        setAnswerField(Field::ClockDate, Str::format(L"%02d%02d%02d", readings.day.toInt(), readings.month.toInt(),
                                      readings.year.toInt() % 100));
        setAnswerField(Field::ClockTime, Str::format(L"%02d%02d", readings.hour.toInt(), readings.minute.toInt()));
    });
}

int32_t Norvex::setDateTime(const std::wstring& date, const std::wstring& time) {
    log().logCall(3, L"setDateTime", L"\"%ls\" \"%ls\"", date.c_str(), time.c_str());
    return run([&] {
        // Without day and month, or without the hour, there is no clock setting to make.
        if (date.size() < 4) raiseError(kErrorInvalidValue, kBadDay);
        if (time.size() < 2) raiseError(kErrorInvalidValue, kBadHour);
        writeClock(twoDigitsAt(date, 0), twoDigitsAt(date, 2), twoDigitsAt(date, 4), twoDigitsAt(time, 0),
                   twoDigitsAt(time, 2));
    });
}

int32_t Norvex::setDateTime(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute) {
    year %= 100;
    log().logCall(3, L"setDateTime", L"\"%02d%02d%02d\" \"%02d%02d\"", day, month, year, hour, minute);
    return run([&] { writeClock(day, month, year, hour, minute); });
}

void Norvex::writeClock(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute) {
    drv().setDate(day, month, year);
    drv().setTime(hour, minute, 0);
}

int32_t Norvex::openDrawer() {
    log().logCall(3, L"openDrawer");
    return run([&] { drv().openDrawer(); });
}

} // namespace Orn::Fptr::Norvex
