#pragma once
// Line parameters and timeouts shared by the per-platform serial ports.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "transport/AbstractIODevice.h"
#include "transport/DeviceAccess.h"
#include "transport/InputBuffer.h"

class SerialPort : public AbstractIODevice {
public:
    // The line's settings; their numbers are those of the settings ("Parity", "StopBits",
    // "FlowControl") and of the Windows device-control block.
    enum class Parity : int { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };
    enum class StopBits : int { One = 0, OneAndHalf = 1, Two = 2 };
    enum class FlowControl : int { None = 0, RtsCts = 1, DtrDsr = 2 };

    int type() const override { return 1; }
    int configure(const Orn::Settings& settings) override;   // setSettings, re-opens an open port
    int setTimeouts(int timeout, int intervalTimeout, int multiplier) override;
    InputBuffer* keptInput() override { return &input_; }
    std::wstring openFailure() const override;
    // Why the last open failed; null when it succeeded (or before the first).
    const DeviceAccess::Problem* openProblem() const { return problem_ ? &*problem_ : nullptr; }
    virtual int applyTimeouts() = 0;
    virtual int setSettings(const Orn::Settings& settings);
    // The device the next open will use.
    virtual std::wstring devicePath() const = 0;

    int baudRate() const { return baudRate_; }
    int dataBits() const { return dataBits_; }
    // As the settings number them.
    int stopBits() const { return static_cast<int>(stopBits_); }
    int parity() const { return static_cast<int>(parity_); }
    int flowControl() const { return static_cast<int>(flowControl_); }
    int timeout() const { return timeout_; }
    int intervalTimeout() const { return intervalTimeout_; }
    int timeoutMultiplier() const { return timeoutMultiplier_; }
    int portNumber() const { return portNumber_; }
    const std::wstring& ttySuffix() const { return ttySuffix_; }

    static int snapBaudRate(int rate);

    // Reads with a negative total timeout return as soon as anything arrived, waiting at most this.
    static constexpr int kAnyDataWaitMs = 120000;
    static constexpr int kQueueSize = 16384;

protected:
    // The start of every read on an open port: an empty request is recorded and ends with 0;
    // buffered bytes are served. True when the read is complete with `got` bytes.
    bool serveBuffered(uint8_t* buffer, int count, int& got);
    // Records what one system read brought (n of `requested` bytes) and hands out up to `want`.
    int acceptRead(size_t n, int requested, uint8_t* to, int want);
    // The end of a refused open: keeps the problem, logs its text and returns its error code.
    int refuse(const DeviceAccess::Problem& problem);
    // The start of every open: nothing refused yet.
    void clearProblem() { problem_.reset(); }

    InputBuffer input_;
    std::optional<DeviceAccess::Problem> problem_;
    int baudRate_ = 115200;
    int dataBits_ = 8;
    StopBits stopBits_ = StopBits::One;
    Parity parity_ = Parity::None;
    FlowControl flowControl_ = FlowControl::None;
    int timeout_ = 20;
    int intervalTimeout_ = 0;
    int timeoutMultiplier_ = 0;
    int portNumber_ = 1;
    std::wstring ttySuffix_ = L"ttyACM0";
};
