// What a child process is on every system: its output read line by line or to its end. Starting,
// waiting and ending it are the platform's (host/platform/<platform>/Process.cpp).
#include "host/NorvexHost.h"

namespace Orn::Host {

namespace {

std::string readAll(FILE* f) {
    std::string text;
    if (!f) return text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    return text;
}

} // namespace

Process::~Process() {
    stop();
    if (out_) std::fclose(out_);
    if (err_) std::fclose(err_);
}

std::string Process::line() {
    std::string s;
    char buf[512];
    while (out_ && std::fgets(buf, sizeof buf, out_)) {
        s += buf;
        if (!s.empty() && s.back() == '\n') break;
    }
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

std::string Process::rest() { return readAll(out_); }

std::string Process::errors() { return readAll(err_); }

Emulator::Emulator(const std::string& program, const std::vector<std::string>& args) : process_(program, args) {
    path_ = process_.line();
    if (path_.empty()) throw std::runtime_error("the emulator " + program + " did not start");
}

} // namespace Orn::Host
