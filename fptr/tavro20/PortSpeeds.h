#pragma once
// The speeds the register's serial port can be set to, with their codes in the register's
// value 34 ("Скорость обмена с портом 1"). There is no 19200 among them.
namespace Orn::Fptr::Tavro20 {

struct PortSpeed {
    int rate;   // bit/s
    int code;   // value 34
};
constexpr PortSpeed kPortSpeeds[] = {
    {1200, 1}, {2400, 2}, {4800, 3}, {9600, 4}, {14400, 5}, {38400, 6}, {57600, 7}, {115200, 8},
};
constexpr int kPortSpeedCodeUnlisted = 3;   // what a rate the table lacks selects
// The host's "BaudRate" unless OpenDLLPlus gives another: the register's fastest.
constexpr int kDefaultPortSpeed = 115200;
constexpr int kValuePortSpeed = 34;

} // namespace Orn::Fptr::Tavro20
