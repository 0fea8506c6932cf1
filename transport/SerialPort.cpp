/*
 * Reads the line settings into the fields the platform ports share, keeps the timeouts and the
 * reason of the last refused open, and serves reads from the kept input. A platform read starts
 * with serveBuffered; only when that leaves it incomplete does a system read follow, whose bytes
 * acceptRead stores and hands out.
 */
#include "transport/SerialPort.h"

#include "core/Logger.h"

namespace {

// Upper bounds (exclusive) of each standard rate's catchment, lowest first.
struct RateBand {
    int below;
    int rate;
};
const RateBand kRateBands[] = {
    {1800, 1200},   {3600, 2400},   {7200, 4800},   {14400, 9600}, {19200, 14400},
    {28800, 19200}, {48000, 38400}, {86400, 57600},
};

int readRanged(const Orn::Settings& settings, const wchar_t* key, int def, int low, int high)
{
    int v = settings.find(key).toInt(def);
    // An out-of-range value falls back to the default rather than being clamped: Bits 9 gives 8.
    return (v < low || v > high) ? def : v;
}

} // namespace

int SerialPort::snapBaudRate(int rate)
{
    // The first band whose bound exceeds the rate wins: 10000 gives 9600, and anything from 86400
    // up gives 115200.
    for (const RateBand& band : kRateBands)
        if (rate < band.below)
            return band.rate;
    return 115200;
}

int SerialPort::setSettings(const Orn::Settings& settings)
{
    // The rate is snapped, not range-checked: 0 or a negative rate gives 1200.
    baudRate_ = snapBaudRate(settings.find(L"BaudRate").toInt(115200));
    dataBits_ = readRanged(settings, L"Bits", 8, 4, 8);
    parity_ = static_cast<Parity>(readRanged(settings, L"Parity", 0, 0, static_cast<int>(Parity::Space)));
    stopBits_ = static_cast<StopBits>(readRanged(settings, L"StopBits", 0, 0, static_cast<int>(StopBits::Two)));
    flowControl_ =
        static_cast<FlowControl>(readRanged(settings, L"FlowControl", 0, 0, static_cast<int>(FlowControl::DtrDsr)));
    portNumber_ = settings.find(L"Port").toInt(1);
    const Orn::Value& suffix = settings.find(L"TTYSuffix");
    ttySuffix_ = suffix.toText().empty() ? std::wstring(L"ttyACM0") : suffix.toText();
    return 0;
}

int SerialPort::configure(const Orn::Settings& settings)
{
    const bool wasOpen = isOpen();
    if (wasOpen)
        close();
    const int rc = setSettings(settings);
    if (rc == 0 && wasOpen)
        open();   // a port that fails to re-open simply stays closed
    return rc;
}

std::wstring SerialPort::openFailure() const
{
    return problem_ ? DeviceAccess::text(*problem_) : std::wstring();
}

int SerialPort::refuse(const DeviceAccess::Problem& problem)
{
    problem_ = problem;
    Logger::instance().write(2, L"serial: %ls", DeviceAccess::text(problem).c_str());
    return DeviceAccess::errorCode(problem);
}

int SerialPort::setTimeouts(int timeout, int intervalTimeout, int multiplier)
{
    // Unchanged values return 0 at once, even on a closed port.
    if (timeout == timeout_ && intervalTimeout == intervalTimeout_ && multiplier == timeoutMultiplier_)
        return 0;
    timeout_ = timeout;
    intervalTimeout_ = intervalTimeout;
    timeoutMultiplier_ = multiplier;
    // On a closed port the values wait for the next open.
    return isOpen() ? applyTimeouts() : -1;
}

bool SerialPort::serveBuffered(uint8_t* buffer, int count, int& got)
{
    got = 0;
    if (count <= 0 || !buffer) {
        Logger::instance().dump(4, L"serial read:", buffer, 0, count);
        return true;
    }
    got = input_.take(buffer, count);
    // Those bytes were recorded when the system read brought them.
    return got >= count || (timeout_ < 0 && got > 0);
}

int SerialPort::acceptRead(size_t n, int requested, uint8_t* to, int want)
{
    input_.filled(n);
    Logger::instance().dump(4, L"serial read:", input_.data(), static_cast<int>(n), requested);
    // Bytes beyond `want` stay buffered for the next reads.
    return input_.take(to, want);
}
