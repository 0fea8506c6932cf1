#pragma once
// A register on a pseudo-terminal: the link protocol's register side served on its own thread,
// commands executed by a Register, faults injected on request for tests.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "emulator/Register.h"

namespace Orn::Emu {

// One exchange on the link as the trace keeps it.
struct TraceEntry {
    uint64_t number = 0;    // counts every traced exchange from 1
    std::time_t time = 0;
    Bytes command;          // command code first, without the access password
    Bytes answer;           // empty when none was sent
    std::string fault;      // the injected fault that hit the exchange, if any
};

// Faults still pending, and the answer delay. lineDead: the exchanges before the line dies, the
// one it dies in included.
struct Faults {
    int ignoreEnq = 0, nakEnq = 0, nakBlocks = 0, dropAnswers = 0, loseAnswers = 0, corruptAnswers = 0, delayMs = 0,
        lineDead = 0;
};

class Emulator {
public:
    explicit Emulator(int model = 53);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Opens the pseudo-terminal and starts serving. False (with a reason) when it cannot.
    bool start(std::string* error = nullptr);
    void stop();
    bool running() const { return thread_.joinable(); }

    // The device the host opens (the pseudo-terminal's slave side); while unplugged, the one
    // the line had.
    const std::string& devicePath() const { return path_; }
    // Makes path a symbolic link to the device (replacing an existing link); removed by stop().
    bool createLink(const std::string& path, std::string* error = nullptr);

    // The line taken away, as a USB adapter pulled out: the pseudo-terminal is closed (the
    // host's reads end in an error, its device is gone) and the link removed; the register
    // keeps its state, and a report it prints goes on. False when the line is not plugged in.
    bool unplug(std::string* error = nullptr);
    // The line back: served on a new pseudo-terminal, the link made again at its path. False
    // (with a reason) when it cannot be opened; true at once when it is plugged in already.
    bool plug(std::string* error = nullptr);
    bool plugged() const { return running(); }
    // The register's memory kept in a file, as a register keeps its counters and fiscal memory
    // through a power cut: saved now and each time it writes its memory (Register::memoryWrites)
    // with no receipt open, so the file always holds the state after the last document that
    // ended. False (with a reason) when it cannot be written now.
    bool keepState(const std::string& path, std::string* error = nullptr);
    // The power cut: the line goes as unplug() takes it, and the register comes back with what
    // its kept state holds (a receipt open at the cut is gone, as at the last document's end);
    // the paper printed stays. plug() powers it on again. False (changing nothing) without a
    // kept state, or when its file does not read.
    bool powerCut(std::string* error = nullptr);

    // Faults, each counted down by the exchanges it hits.
    void ignoreEnq(int n) { ignoreEnq_ = n; changed(); }          // the line request goes unanswered
    void nakEnq(int n) { nakEnq_ = n; changed(); }                // the line request is refused with NAK
    void nakBlocks(int n) { nakBlocks_ = n; changed(); }          // a well-formed host block is refused with NAK
    void corruptAnswers(int n) { corruptAnswers_ = n; changed(); } // the answer's check byte is wrong once per answer
    // Pause before announcing each answer; given a command code (0..255), only the answers of the
    // exchanges that perform that command (not its check-only passes).
    void setAnswerDelay(int ms, int command = -1) {
        delayCommand_ = command;
        delayMs_ = ms;
        changed();
    }
    // The two answer faults hit any exchange when command is -1; given a command code (0..255)
    // they hit only the exchanges that perform that command, and let its check-only passes by.
    // n = 0 clears the fault with its command.
    //
    // dropAnswers: the block is taken, but neither executed nor answered.
    void dropAnswers(int n, int command = -1);
    // loseAnswers: the command is executed and its answer announced, but once the host accepts
    // the line the answer block is lost on it. With unplugAfter the line goes dead after the n-th
    // loss and `exchangesFirst` more exchanges: line requests are ignored until ignoreEnq(0).
    // Commands without an answer pass untouched.
    void loseAnswers(int n, int command = -1, bool unplugAfter = false, int exchangesFirst = 0);
    // The line dies in the middle of an exchange and comes back: the block of the `exchange`-th
    // exchange from now (1: the next) reaches the register, which performs it, but nothing goes
    // back (no ACK, no answer), and the next `requests` line requests go unanswered. 0 clears it.
    void lineDead(int exchange, int requests);
    Faults faults() const;

    // Grows whenever the register or the link changed: commands, faults, changed() calls.
    uint64_t changes() const { return changes_; }
    // Tells watchers that the register changed outside the link (scripts, controls).
    void changed();
    // Waits until changes() is no longer `seen` or the timeout has passed, and returns changes()
    // then. Returns nothing, at once, once stop() was called (until start()) or quit is set;
    // whoever sets quit calls wakeWaiters() after it.
    std::optional<uint64_t> waitForChange(uint64_t seen, std::chrono::milliseconds timeout,
                                          const std::atomic<bool>* quit = nullptr) const;
    // Has every waitForChange look again whether it should end.
    void wakeWaiters() const;
    // The last exchanges, newest first, at most max of them (the trace keeps kTraceSize).
    static constexpr size_t kTraceSize = 500;
    std::vector<TraceEntry> trace(size_t max = kTraceSize) const;
    // Paces the line like a UART at this rate, 10 bits a byte both ways; 0 (the default) does not.
    void setLineRate(int baud) { byteNs_ = baud > 0 ? 10'000'000'000LL / baud : 0; }
    // Holds the line at this rate: bytes the host sends while its side of the pseudo-terminal
    // is set to another speed are garbage to the register and go unanswered. 0 (the default)
    // takes bytes at any speed. False, holding nothing, for a rate a terminal cannot be set to.
    bool holdSpeed(int baud);

    // Runs f on the register under the emulator's lock.
    template <typename F> auto withRegister(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Whoever looks sees a report whose printing time is over as printed.
        if (register_->tick()) changed();
        // What f did to the register's memory is kept when f returns.
        struct Keep {
            Emulator& emu;
            ~Keep() { emu.keepLocked(); }
        } keep{*this};
        return f(*register_);
    }
    // Commands executed so far, and the last one (command code first, without the password).
    uint64_t commandCount() const { return commands_; }
    Bytes lastCommand() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_;
    }

private:
    // The pseudo-terminal and the serving thread, opened by start() and plug().
    bool openLine(std::string* error);
    // Ends the serving thread and closes the pseudo-terminal; the link removed with it.
    void closeLine();
    // Whether the serving thread must end: the emulator stops or the line is taken away.
    bool ending() const { return stop_ || unplugging_; }
    // Saves the register to the kept state when its memory was written since the last save and
    // no receipt is open; the caller holds mutex_.
    void keepLocked();
    void serve();
    // Sleeps until the line has carried one more byte after `from` (steady clock, ns).
    int64_t paceByte(int64_t& lineFree, int64_t from);
    int readByte(int timeoutMs);
    void writeBytes(const Bytes& b);
    void writeRaw(const uint8_t* data, size_t size);
    void writeByte(uint8_t b) { writeBytes(Bytes{b}); }
    // Reads one host block after the STX; false when it is malformed or its check byte is wrong.
    enum class Block { Good, Bad, Lost };
    Block readBlock(Bytes& data);
    void handleExchange();
    // Offers the answer with ENQ until the host takes the line; false when it did not.
    bool announce();
    void answer(const Bytes& data);
    // Ends a report whose time is up while nothing else happens on the line.
    void tick();

    // A fault on the answers and the exchanges it hits; guarded by faultMutex_.
    struct AnswerFault {
        int count = 0;
        int command = -1;   // -1: any exchange
        bool unplugAfter = false;
        int exchangesFirst = 0;   // exchanges the line still carries after the last loss
    };
    void setAnswerFault(AnswerFault& fault, const AnswerFault& set);
    // Counts the fault down when it hits the command; true when it did. unplugIn: the exchanges
    // before the line goes dead when this was the last hit of an unplugging fault, else -1.
    bool hits(AnswerFault& fault, const Bytes& command, int* unplugIn = nullptr);
    // Counts an exchange down towards the unplugged line.
    void towardsUnplug();
    // Counts a block down towards the line's death; true for the block it dies after.
    bool diesNow();
    // Adds an exchange to the trace; the caller holds mutex_.
    void traceLocked(const Bytes& command, const Bytes& answer, const char* fault);
    // A fault that hit the line before any command arrived.
    void traceFault(const char* fault);

    mutable std::mutex mutex_;
    std::unique_ptr<Register> register_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> unplugging_{false};
    std::mutex lineMutex_;           // one of start, stop, unplug, plug and powerCut at a time
    std::string stateFile_;          // the kept state; guarded by mutex_
    uint64_t savedWrites_ = 0;       // the register's memoryWrites() at the last save
    int master_ = -1;
    int slave_ = -1;
    int wake_[2] = {-1, -1};
    std::string path_;
    std::string link_;   // the link to the device, made again when the line is plugged back in
    int pending_ = -1;   // a byte read ahead that starts the next exchange
    int64_t byteNs_ = 0;     // time of one byte on the paced line, 0 when not paced
    int64_t rxFree_ = 0;     // when the last byte taken from the host was through the line
    int64_t txFree_ = 0;     // when the last byte sent to the host will be through the line
    std::atomic<unsigned> heldSpeed_{0};   // the termios speed code the line is held at, 0 for any
    // Whether the host's side is set to the held speed (always, when none is held).
    bool atHeldSpeed() const;

    std::atomic<int> ignoreEnq_{0}, nakEnq_{0}, nakBlocks_{0}, corruptAnswers_{0}, delayMs_{0}, delayCommand_{-1};
    mutable std::mutex faultMutex_;   // taken after mutex_ where both are held
    AnswerFault drop_, lose_;
    std::atomic<int> unplugIn_{-1};   // exchanges before the line goes dead, -1 when it stays
    std::atomic<int> deadIn_{-1};     // lineDead: exchanges it still carries, -1 when none
    std::atomic<int> deadFor_{0};     // lineDead: the line requests it then ignores
    std::atomic<uint64_t> commands_{0};
    // Grows under changeMutex_, which waitForChange holds while it looks: no change slips in
    // between its look and its wait. Taken last, after mutex_ or alone.
    std::atomic<uint64_t> changes_{0};
    mutable std::mutex changeMutex_;
    mutable std::condition_variable changeCv_;
    Bytes last_;
    std::deque<TraceEntry> trace_;
    uint64_t traced_ = 0;
};

// A fault by the name scripts and the web console give it.
struct FaultControl {
    const char* name;
    void (*set)(Emulator&, int value, int command);   // command: a code 0..255, or -1 for any exchange
    int Faults::*pending;
    const char* argument;   // what the value counts, for messages: "N" exchanges or "MS"
    int max;
    bool takesCommand;      // may be limited to one command code
    const char* second = nullptr;   // the name of a second count it takes (0..max) in the command's place
};
const FaultControl* faultControls(size_t* count);
const FaultControl* findFault(const std::string& name);

} // namespace Orn::Emu
