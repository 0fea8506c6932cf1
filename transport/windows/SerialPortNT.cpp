/*
 * Serial port on a Windows COM handle, where handle_ equal to INVALID_HANDLE_VALUE means closed
 * and most methods then return -1. The constructor and setSettings derive the device path from
 * portNumber_; open drops any earlier handle, opens the device exclusively, then applies line
 * parameters and timeouts and empties both queues. A read first drains whatever the driver already
 * has queued through input_, and only then makes a blocking ReadFile bounded by the COMMTIMEOUTS
 * that applyTimeouts installed.
 */
#include "transport/windows/SerialPortNT.h"

#include "core/Error.h"
#include "core/Logger.h"
#include "core/Platform.h"

SerialPortNT::SerialPortNT()
{
    buildDevicePath();
}

SerialPortNT::~SerialPortNT()
{
    close();
}

void SerialPortNT::buildDevicePath()
{
    // Port 3 gives \\.\COM3; the device-namespace prefix is the form Windows needs for COM10 and
    // above.
    devicePath_ = L"\\\\.\\COM" + std::to_wstring(portNumber_);
}

int SerialPortNT::setSettings(const Orn::Settings& settings)
{
    // The base applies the settings first, so the path is rebuilt from the new portNumber_.
    SerialPort::setSettings(settings);
    buildDevicePath();
    return 0;
}

int SerialPortNT::open()
{
    // Reopening releases the old handle instead of leaking it.
    close();
    clearProblem();
    // Through the virtual: a port opened by its name (norvex detect's) overrides the path.
    const std::wstring path = devicePath();
    // Share mode 0 makes the open exclusive, so a second opener is refused with access denied,
    // which DeviceAccess::refused reports as in use.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return refuse(DeviceAccess::refused(path, GetLastError()));
    handle_ = h;
    // The outcome of these steps does not decide the open.
    SetupComm(handle_, kQueueSize, kQueueSize);
    applyLineParameters();
    applyTimeouts();
    purgeInput(false);
    purgeOutput(false);
    return 0;
}

int SerialPortNT::close()
{
    if (handle_ != INVALID_HANDLE_VALUE) {
        CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
    return 0;
}

int SerialPortNT::applyLineParameters()
{
    if (handle_ == INVALID_HANDLE_VALUE)
        return -1;
    DCB dcb;
    ZeroMemory(&dcb, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = static_cast<DWORD>(baudRate_);
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.ByteSize = static_cast<BYTE>(dataBits_);
    dcb.Parity = static_cast<BYTE>(parity_);       // NOPARITY..SPACEPARITY share the field's codes
    dcb.StopBits = static_cast<BYTE>(stopBits_);   // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS
    // ZeroMemory left every other flow flag off, so only the chosen mode's handshake is enabled.
    switch (flowControl_) {
    case FlowControl::RtsCts:
        dcb.fOutxCtsFlow = TRUE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        break;
    case FlowControl::DtrDsr:
        dcb.fOutxDsrFlow = TRUE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        break;
    case FlowControl::None:
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        break;
    }
    if (!SetCommState(handle_, &dcb)) {
        const std::wstring why = Platform::systemErrorText(GetLastError());
        Logger::instance().write(2, L"serial: line parameters refused: %ls", why.c_str());
        return -1;
    }
    return 0;
}

int SerialPortNT::setParity(int parity)
{
    parity_ = static_cast<Parity>(parity);
    if (handle_ == INVALID_HANDLE_VALUE)
        return -1;
    return applyLineParameters();
}

int SerialPortNT::applyTimeouts()
{
    COMMTIMEOUTS t;
    ZeroMemory(&t, sizeof t);
    if (timeout_ < 0) {
        // Any-data mode: return with the first bytes, wait for them at most two minutes.
        t.ReadIntervalTimeout = MAXDWORD;
        t.ReadTotalTimeoutMultiplier = MAXDWORD;
        t.ReadTotalTimeoutConstant = kAnyDataWaitMs;
        t.WriteTotalTimeoutMultiplier = 0;
        t.WriteTotalTimeoutConstant = kAnyDataWaitMs;
    } else {
        // The total read wait is multiplier times bytes plus constant: timeout_ 1000 and
        // multiplier 10 give 1500 ms for 50 bytes.
        t.ReadIntervalTimeout = intervalTimeout_ == 0 ? MAXDWORD : static_cast<DWORD>(intervalTimeout_);
        t.ReadTotalTimeoutMultiplier = static_cast<DWORD>(timeoutMultiplier_);
        t.ReadTotalTimeoutConstant = static_cast<DWORD>(timeout_);
        t.WriteTotalTimeoutMultiplier = static_cast<DWORD>(timeoutMultiplier_);
        t.WriteTotalTimeoutConstant = static_cast<DWORD>(timeout_);
    }
    return SetCommTimeouts(handle_, &t) ? 0 : -1;
}

int SerialPortNT::purgeInput(bool abort)
{
    // Buffered bytes are dropped even when the port is closed, so none survive a purge.
    input_.clear();
    if (handle_ == INVALID_HANDLE_VALUE)
        return -1;
    // With abort set, a pending read is cancelled as well as the queue being cleared.
    return PurgeComm(handle_, PURGE_RXCLEAR | (abort ? PURGE_RXABORT : 0)) ? 0 : -1;
}

int SerialPortNT::purgeOutput(bool abort)
{
    if (handle_ == INVALID_HANDLE_VALUE)
        return -1;
    return PurgeComm(handle_, PURGE_TXCLEAR | (abort ? PURGE_TXABORT : 0)) ? 0 : -1;
}

int SerialPortNT::read(uint8_t* buffer, int count)
{
    if (handle_ == INVALID_HANDLE_VALUE)
        return -1;
    int got = 0;
    if (serveBuffered(buffer, count, got))
        return got;

    // Everything the driver has queued comes in one ReadFile, which returns at once: the bytes are there.
    DWORD errors = 0;
    COMSTAT stat;
    ZeroMemory(&stat, sizeof stat);
    // ClearCommError also reports cbInQue, the bytes the driver already holds, so this ReadFile
    // asks for no more than are there and does not wait.
    if (ClearCommError(handle_, &errors, &stat) && stat.cbInQue > 0) {
        // Capped at the buffer's capacity; anything beyond stays queued for the next read.
        const DWORD want = stat.cbInQue < InputBuffer::kCapacity ? stat.cbInQue : static_cast<DWORD>(InputBuffer::kCapacity);
        DWORD n = 0;
        (void)ReadFile(handle_, input_.room(), want, &n, nullptr);
        if (n > 0) {
            got += acceptRead(n, static_cast<int>(want), buffer + got, count - got);
            // In any-data mode the first bytes end the read.
            if (got >= count || timeout_ < 0)
                return got;
        }
    }
    // Nothing (more) queued: the rest is read with the device's timeouts. A device error reads
    // as a short transfer: the count says what arrived.
    DWORD more = 0;
    (void)ReadFile(handle_, buffer + got, static_cast<DWORD>(count - got), &more, nullptr);
    // Bytes that came through input_ are not dumped here; an empty read is still logged once.
    if (more > 0 || got == 0)
        Logger::instance().dump(4, L"serial read:", buffer + got, static_cast<int>(more), count - got);
    return got + static_cast<int>(more);
}

int SerialPortNT::write(const uint8_t* bytes, int count)
{
    if (handle_ == INVALID_HANDLE_VALUE)
        return -1;
    DWORD done = 0;
    // A zero or negative count, or null bytes, writes nothing and returns 0, but is still logged.
    if (count > 0 && bytes)
        (void)WriteFile(handle_, bytes, static_cast<DWORD>(count), &done, nullptr);
    Logger::instance().dump(4, L"serial write:", bytes, static_cast<int>(done), count);
    return static_cast<int>(done);
}

std::unique_ptr<AbstractIODevice> createIODevice(int kind)
{
    // Only kind 1 makes a device; any other kind yields null.
    if (kind == 1)
        return std::unique_ptr<AbstractIODevice>(new SerialPortNT());
    return nullptr;
}
