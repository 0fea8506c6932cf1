#include "transport/posix/SerialPortPosix.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "core/Error.h"
#include "core/Logger.h"
#include "core/Platform.h"

namespace {

using Clock = std::chrono::steady_clock;

std::wstring errnoText(int err) { return Platform::systemErrorText(static_cast<unsigned long>(err)); }

struct SpeedCode {
    int rate;
    speed_t code;
};
// 14400 has no termios constant; such a rate is refused like a device would refuse it.
const SpeedCode kSpeeds[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

const tcflag_t kCharSize[] = {CS5, CS6, CS7, CS8};   // 5..8 data bits

const SpeedCode* speedCode(int rate)
{
    for (const SpeedCode& s : kSpeeds)
        if (s.rate == rate)
            return &s;
    return nullptr;
}

// The parity bits of the control flags; false when this platform has no such parity.
bool setParityFlags(termios& tio, SerialPort::Parity parity)
{
    using Parity = SerialPort::Parity;
    switch (parity) {
    case Parity::Odd: tio.c_cflag |= PARENB | PARODD; break;
    case Parity::Even: tio.c_cflag |= PARENB; break;
    case Parity::Mark:
    case Parity::Space:
#ifdef CMSPAR
        tio.c_cflag |= PARENB | CMSPAR | (parity == Parity::Mark ? PARODD : 0);
        break;
#else
        Logger::instance().write(2, L"serial: mark and space parity are not available here");
        return false;
#endif
    case Parity::None: break;
    }
    return true;
}

// A raw line of the character size, parity, stop bits and flow control; false when this
// platform cannot run it.
bool setLineFlags(termios& tio, int dataBits, SerialPort::Parity parity, SerialPort::StopBits stopBits,
                  SerialPort::FlowControl flow)
{
    cfmakeraw(&tio);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
#ifdef CMSPAR
    tio.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
#ifdef CRTSCTS
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
    tio.c_cflag |= kCharSize[dataBits - 5];
    if (!setParityFlags(tio, parity))
        return false;
    // One and a half stop bits do not exist here; two is the nearest.
    if (stopBits != SerialPort::StopBits::One)
        tio.c_cflag |= CSTOPB;
    if (flow == SerialPort::FlowControl::RtsCts) {
#ifdef CRTSCTS
        tio.c_cflag |= CRTSCTS;
#else
        Logger::instance().write(2, L"serial: RTS/CTS flow control is not available here");
#endif
    } else if (flow == SerialPort::FlowControl::DtrDsr) {
        Logger::instance().write(2, L"serial: DTR/DSR flow control is not available here, line runs without it");
    }
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return true;
}

int64_t msLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? left : 0;
}

// Milliseconds for one poll: bounded so the int argument never overflows.
int pollSlice(int64_t ms)
{
    return static_cast<int>(std::min<int64_t>(ms, 60000));
}

std::string narrowPath(const std::wstring& path)
{
    return Platform::toUtf8(path);
}

} // namespace

SerialPortPosix::~SerialPortPosix()
{
    close();
}

bool SerialPortPosix::supportsRate(int rate)
{
    return speedCode(rate) != nullptr;
}

std::wstring SerialPortPosix::devicePath() const
{
    std::wstring fromEnv = Platform::getEnv(L"NORVEX_TTY");
    if (!fromEnv.empty())
        return fromEnv;
    if (portNumber_ >= 1)
        return L"/dev/ttyS" + std::to_wstring(portNumber_ - 1);
    return L"/dev/" + ttySuffix_;
}

int SerialPortPosix::open()
{
    close();
    clearProblem();
    const std::wstring path = devicePath();
    const std::string narrow = narrowPath(path);
    int fd = ::open(narrow.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse(DeviceAccess::refused(path, static_cast<unsigned long>(errno)));
    if (!isatty(fd)) {
        ::close(fd);
        return refuse(DeviceAccess::notATerminal(path));
    }
    // TIOCEXCL keeps other programs out; flock also stops a second opener with privileges.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return refuse(err == EWOULDBLOCK ? DeviceAccess::inUse(path)
                                         : DeviceAccess::refused(path, static_cast<unsigned long>(err)));
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        const std::wstring why = errnoText(errno);
        Logger::instance().write(2, L"serial: exclusive mode not available on %ls: %ls", path.c_str(), why.c_str());
    }
    fd_ = fd;

    // As on the other platform, the outcome of these steps does not decide the open.
    applyLineParameters();
    applyTimeouts();
    purgeInput(false);
    purgeOutput(false);
    return 0;
}

int SerialPortPosix::close()
{
    if (fd_ >= 0) {
        // The exclusive mode belongs to the terminal, not to this descriptor: it outlives the
        // close while another end (a pseudo-terminal's master) stays open, and would then
        // refuse this very program's next open unless it runs as root.
        ioctl(fd_, TIOCNXCL);
        flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
    return 0;
}

void SerialPortPosix::setModemLine(int line, bool on)
{
    if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) != 0) {
        // A device without modem lines (a pseudo-terminal, some USB adapters) is no failure.
        const bool none = errno == ENOTTY || errno == EINVAL;
        const std::wstring why = errnoText(errno);
        Logger::instance().write(none ? 3 : 2, L"serial: modem line 0x%X cannot be %ls: %ls", line,
                                 on ? L"raised" : L"dropped", why.c_str());
    }
}

int SerialPortPosix::applyLineParameters()
{
    if (fd_ < 0)
        return -1;
    const SpeedCode* speed = speedCode(baudRate_);
    if (!speed) {
        Logger::instance().write(2, L"serial: baud rate %d is not available here", baudRate_);
        return -1;
    }
    if (dataBits_ < 5 || dataBits_ > 8) {
        Logger::instance().write(2, L"serial: %d data bits are not available here", dataBits_);
        return -1;
    }

    termios tio;
    if (tcgetattr(fd_, &tio) != 0) {
        const std::wstring why = errnoText(errno);
        Logger::instance().write(2, L"serial: tcgetattr failed: %ls", why.c_str());
        return -1;
    }
    if (!setLineFlags(tio, dataBits_, parity_, stopBits_, flowControl_))
        return -1;
    cfsetispeed(&tio, speed->code);
    cfsetospeed(&tio, speed->code);
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) {
        const std::wstring why = errnoText(errno);
        Logger::instance().write(2, L"serial: line parameters refused: %ls", why.c_str());
        return -1;
    }

    // The control lines follow the flow mode: held on for the mode that uses them, off otherwise.
    setModemLine(TIOCM_RTS, flowControl_ == FlowControl::RtsCts);
    setModemLine(TIOCM_DTR, flowControl_ == FlowControl::DtrDsr);
    return 0;
}

int SerialPortPosix::setParity(int parity)
{
    parity_ = static_cast<Parity>(parity);
    if (fd_ < 0)
        return -1;
    return applyLineParameters();
}

int SerialPortPosix::applyTimeouts()
{
    // Timeouts are applied by every read and write with poll; the device itself runs non-blocking.
    return fd_ >= 0 ? 0 : -1;
}

int SerialPortPosix::purgeInput(bool /*abort*/)
{
    // Transfers are synchronous, so there is never a pending read to abort.
    input_.clear();
    if (fd_ < 0)
        return -1;
    return tcflush(fd_, TCIFLUSH) == 0 ? 0 : -1;
}

int SerialPortPosix::purgeOutput(bool /*abort*/)
{
    if (fd_ < 0)
        return -1;
    return tcflush(fd_, TCOFLUSH) == 0 ? 0 : -1;
}

int SerialPortPosix::read(uint8_t* buffer, int count)
{
    if (fd_ < 0)
        return -1;
    int got = 0;
    if (serveBuffered(buffer, count, got))
        return got;   // no wait, no clock
    const bool anyData = timeout_ < 0;

    const int interval = anyData ? 0 : intervalTimeout_;   // 0 or less: no gap limit
    const int64_t total = anyData ? kAnyDataWaitMs
                                  : int64_t(timeout_) + int64_t(std::max(timeoutMultiplier_, 0)) * count;
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::milliseconds(total);
    Clock::time_point lastByte = start;
    for (bool polled = false;;) {
        // The buffer is empty here: wait until the device has something (or time is up), then
        // take everything it holds with one system read.
        int64_t wait = msLeft(deadline);
        if (interval > 0 && got > 0)
            wait = std::min<int64_t>(wait, msLeft(lastByte + std::chrono::milliseconds(interval)));
        if (wait <= 0 && polled)
            break;
        polled = true;
        pollfd p{fd_, POLLIN, 0};
        const int pr = ::poll(&p, 1, pollSlice(wait));
        if (pr < 0 && errno == EINTR)
            continue;
        if (pr < 0)
            break;
        if (pr == 0)
            continue;   // the top of the loop decides whether time is left
        const ssize_t n = ::read(fd_, input_.room(), InputBuffer::kCapacity);
        if (n > 0) {
            got += acceptRead(static_cast<size_t>(n), static_cast<int>(InputBuffer::kCapacity), buffer + got, count - got);
            if (got >= count || anyData)
                return got;
            if (interval > 0)
                lastByte = Clock::now();
            continue;
        }
        const bool hungUp = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        if (n < 0 && (errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) && !hungUp)))
            continue;
        break;   // the line is gone or the device failed: reported as a short read
    }
    // Bytes that did arrive were recorded as they came; a read that ends with nothing says so.
    if (got == 0)
        Logger::instance().dump(4, L"serial read:", buffer, 0, count);
    return got;
}

int SerialPortPosix::write(const uint8_t* bytes, int count)
{
    if (fd_ < 0)
        return -1;
    int done = 0;
    if (count > 0 && bytes) {
        const int64_t total = timeout_ < 0 ? kAnyDataWaitMs
                                           : int64_t(timeout_) + int64_t(std::max(timeoutMultiplier_, 0)) * count;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(total);
        while (done < count) {
            ssize_t n = ::write(fd_, bytes + done, static_cast<size_t>(count - done));
            if (n > 0) {
                done += static_cast<int>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                break;
            int64_t wait = msLeft(deadline);
            if (wait <= 0)
                break;
            pollfd p{fd_, POLLOUT, 0};
            int pr = ::poll(&p, 1, pollSlice(wait));
            if (pr < 0 && errno != EINTR)
                break;
            if (pr > 0 && !(p.revents & POLLOUT) && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
                break;
        }
    }
    Logger::instance().dump(4, L"serial write:", bytes, done, count);
    return done;
}

std::unique_ptr<AbstractIODevice> createIODevice(int kind)
{
    if (kind == 1)
        return std::unique_ptr<AbstractIODevice>(new SerialPortPosix());
    return nullptr;
}
