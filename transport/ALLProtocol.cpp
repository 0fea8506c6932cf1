#include "transport/ALLProtocol.h"

#include <cwctype>
#include <utility>

#include "core/Error.h"
#include "core/LinkBytes.h"
#include "core/Logger.h"
#include "core/Platform.h"
#include "core/StringUtils.h"
#include "transport/InputBuffer.h"

namespace Orn::Fptr {

namespace {

using namespace Orn::Link;

const uint8_t kCommandNoAnswer = 0x47;      // the register sends nothing back
const uint8_t kCommandUnchecked = 0x45;     // its answer is never taken for an error
const uint8_t kErrorAnswer = 0x55;

const int kDefaultTimeouts[8] = {500, 2000, 500, 500, 10000, 500, 500, 1000};

// Where an exchange failed, as the log tells it.
enum Failure : int {
    kFailNotTaken = 355,                 // no ACK to the line request or to the block
    kFailNoAnnouncement = 247,           // no byte within the answer timeout
    kFailStrayBeforeAnnouncement = 244,  // 100 bytes without the announcing ENQ
    kFailNoStx = 265,                    // no byte within T2 while waiting for STX
    kFailStrayBeforeStx = 262,           // 100 bytes without STX
    kFailRepeatedEnq = 338,              // more than 10 repeated ENQs
    kFailBadBlocks = 344,                // more than 10 failed blocks
    kFailRepeatedBlocks = 350,           // more than 10 repeated blocks after the host's ACK
};

const int kEnqTries = 5;
const int kLineCycles = 101;
const int kBlockSends = 10;
const int kIgnoredBytes = 100;
const int kReceiveRetries = 10;

void appendEscaped(ByteBuffer& out, uint8_t b)
{
    if (b == ETX || b == DLE)
        out.append(DLE);
    out.append(b);
}

// The access password as typed: decimal digits only (a leading zero is a digit, not an octal
// prefix). Only the four lowest digits fit the two password bytes. false when nothing parses.
bool parseDecimalPassword(const std::wstring& text, int32_t& bcd)
{
    size_t i = 0;
    while (i < text.size() && std::iswspace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+'))
        negative = text[i++] == L'-';
    int32_t lowDigits = 0;
    bool anyDigit = false;
    bool nonZero = false;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        const int d = text[i] - L'0';
        lowDigits = (lowDigits * 10 + d) % 10000;
        anyDigit = true;
        nonZero = nonZero || d != 0;
    }
    if (!anyDigit)
        return false;
    if (negative && nonZero) {
        bcd = -1;   // no password bytes at all
        return true;
    }
    bcd = static_cast<int32_t>(Utils::String::toBcd(lowDigits));
    return true;
}

} // namespace

// ---- ProtocolBase ----

void ProtocolBase::setDevice(std::unique_ptr<AbstractIODevice> device)
{
    if (device.get() == device_.get())
        (void)device.release();   // already owned: keep it, and do not let the argument delete it
    else
        device_ = std::move(device);
}

bool ProtocolBase::open()
{
    if (!device_)
        raiseError(kErrorOutOfMemory);
    // A refused open carries the device's own word on why (DeviceAccess).
    const int result = device_->open();
    if (result != 0)
        raiseError(result, 0, device_->openFailure());
    return true;
}

bool ProtocolBase::close()
{
    if (!device_)
        raiseError(kErrorOutOfMemory);
    raiseError(device_->close());
    return true;
}

bool ProtocolBase::isOpen() const
{
    return device_ && device_->isOpen();
}

int ProtocolBase::writeBytes(const uint8_t* bytes, int count, int timeout, int interval)
{
    if (!device_)
        raiseError(kErrorOutOfMemory);
    if (timeout >= 0)
        device_->setTimeouts(timeout, interval, 0);
    return device_->write(bytes, count);
}

int ProtocolBase::writeByte(uint8_t byte, int timeout, int interval)
{
    if (!device_)
        raiseError(kErrorOutOfMemory);
    device_->setTimeouts(timeout, interval, 0);
    return device_->write(&byte, 1);
}

int ProtocolBase::readByte(uint8_t* buffer, int timeout, int interval)
{
    if (!device_)
        raiseError(kErrorOutOfMemory);
    if (timeout >= 0)
        device_->setTimeouts(timeout, interval, 0);
    return device_->read(buffer, 1);
}

int ProtocolBase::readBytes(uint8_t* buffer, int count, int timeout, int interval)
{
    if (!device_)
        raiseError(kErrorOutOfMemory);
    if (timeout >= 0)
        device_->setTimeouts(timeout, interval, 0);
    return device_->read(buffer, count);
}

// ---- ALLProtocol ----

ALLProtocol::ALLProtocol()
    : lock_(createCriticalSection()),
      password_(static_cast<int32_t>(Utils::String::toBcd(kFactoryAccessPassword)))
{
    device_ = createIODevice(1);
    resetTimeouts();
}

ALLProtocol::~ALLProtocol()
{
    lock_.reset();
    device_.reset();
}

int ALLProtocol::configure(const Settings& settings)
{
    int32_t bcd = 0;
    if (!parseDecimalPassword(settings.find(L"AccessPassword").toText(), bcd))
        bcd = static_cast<int32_t>(Utils::String::toBcd(kFactoryAccessPassword));
    password_ = bcd;
    if (!device_)
        raiseError(kErrorInitFailed);
    raiseError(device_->configure(settings));
    return 0;
}

void ALLProtocol::setTimeout(int index, int ms)
{
    if (index >= 1 && index <= 8)
        t_[index - 1] = ms;
}

void ALLProtocol::resetTimeouts()
{
    for (int i = 0; i < 8; ++i)
        t_[i] = kDefaultTimeouts[i];
}

int ALLProtocol::timeoutValue(int index) const
{
    return (index >= 1 && index <= 8) ? t_[index - 1] : 0;
}

ByteBuffer ALLProtocol::buildBlock(const ByteBuffer& command) const
{
    ByteBuffer block;
    block.reserve(2 * (command.size() + 2) + 3);   // every byte escaped at worst
    block.append(STX);
    if (password_ >= 0) {
        appendEscaped(block, static_cast<uint8_t>((password_ >> 8) & 0xFF));
        appendEscaped(block, static_cast<uint8_t>(password_ & 0xFF));
    }
    for (size_t i = 0; i < command.size(); ++i)
        appendEscaped(block, command[i]);
    block.append(ETX);
    uint8_t check = 0;
    for (size_t i = 1; i < block.size(); ++i)
        check ^= block[i];
    block.append(check);
    return block;
}

namespace {

// One exchange on a held line; reports where it failed instead of raising, so the caller can
// leave the lock first.
class Exchange {
public:
    // The device is there and open: the caller checked it.
    Exchange(ProtocolBase& link, const int* t) : link_(link), t_(t), kept_(link.device()->keptInput()) {}

    struct Outcome {
        int failure = 0;        // failure number for the log, 0 when the exchange completed
        int code = 0;           // error to raise with it
        bool answered = false;  // false: the command has no answer
        bool taken = false;     // the register acknowledged the block (or announced its answer)
        bool maybeTaken = false;   // a send of the block was met by anything but NAK: its ACK may be lost
        ByteBuffer answer;      // the register's block between STX and ETX, escapes removed
    };

    Outcome run(const ByteBuffer& block, uint8_t commandCode, int answerTimeout)
    {
        Outcome out;
        steps(out, block, commandCode, answerTimeout);
        settleTimeout();
        return out;
    }

private:
    int T(int n) const { return t_[n - 1]; }

    Outcome& steps(Outcome& out, const ByteBuffer& block, uint8_t commandCode, int answerTimeout)
    {
        if (!requestLine())
            return fail(out, kFailNotTaken, kErrorNoLink);

        bool announced = false;
        for (int attempt = 1; ; ++attempt) {
            if (attempt > kBlockSends) {
                send(EOT);
                return fail(out, kFailNotTaken, kErrorNoLink);
            }
            beforeDevice(T(6));
            link_.writeBytes(block.data(), static_cast<int>(block.size()), T(6), -1);
            int b = wait(T(3));
            // Only a NAK says the block was not taken; silence or a stray byte may be an ACK lost.
            out.maybeTaken = out.maybeTaken || b != NAK;
            if (b == ACK) {
                out.taken = true;
                break;
            }
            if (b == ENQ && attempt >= 2) {
                // The block got through and its ACK was lost: the register already announces the answer.
                out.taken = true;
                announced = true;
                break;
            }
        }

        if (!announced) {
            send(EOT);
            if (commandCode == kCommandNoAnswer)
                return out;
            for (int ignored = 0; !announced; ) {
                int b = wait(answerTimeout);
                if (b < 0)
                    return fail(out, kFailNoAnnouncement, kErrorNoAnswer);
                if (b == ENQ)
                    announced = true;
                else if (++ignored >= kIgnoredBytes)
                    return fail(out, kFailStrayBeforeAnnouncement, kErrorNoAnswer);
            }
        }
        return receive(out);
    }

    // A single byte's write sets the timeouts whatever they are.
    void send(uint8_t b)
    {
        pendingTimeout_ = -1;
        link_.writeByte(b, T(6), -1);
    }

    // A pause of 0 ms is no pause: no system call. A negative one must not wrap into weeks.
    static void pause(int ms)
    {
        if (ms > 0)
            Platform::sleepMs(static_cast<uint32_t>(ms));
    }

    int wait(int timeout)
    {
        if (kept_ && !kept_->empty()) {
            // What readByte would give, without the calls; the timeout it would have set waits
            // for the device's next use.
            if (timeout >= 0)
                pendingTimeout_ = timeout;
            return kept_->next();
        }
        beforeDevice(timeout);
        uint8_t b = 0;
        return link_.readByte(&b, timeout, -1) == 1 ? b : -1;
    }

    // Before a transfer that sets the timeouts only when `timeout` is not negative: one a kept
    // byte left pending is set first when the transfer does not replace it, so the device
    // waits exactly as if every byte had been read through it.
    void beforeDevice(int timeout)
    {
        if (timeout < 0)
            settleTimeout();
        pendingTimeout_ = -1;
    }

    void settleTimeout()
    {
        if (pendingTimeout_ >= 0)
            link_.device()->setTimeouts(pendingTimeout_, -1, 0);
        pendingTimeout_ = -1;
    }

    static Outcome& fail(Outcome& out, int failure, int code)
    {
        out.failure = failure;
        out.code = code;
        return out;
    }

    bool requestLine()
    {
        for (int cycle = 0; cycle < kLineCycles; ++cycle) {
            int b = -1;
            int tries = 0;
            for (; tries < kEnqTries; ++tries) {
                send(ENQ);
                b = wait(T(1));
                if (b < 0)
                    continue;
                if (b == NAK) {
                    pause(T(1));
                    continue;
                }
                break;
            }
            if (tries == kEnqTries)
                break;
            if (b == ACK)
                return true;
            if (b == ENQ)
                pause(T(7));
        }
        send(EOT);
        return false;
    }

    enum class Block { Good, Bad };

    // Reads after STX up to ETX and the check byte; acknowledges a good block, NAKs a corrupt one.
    // The answer keeps the bytes without their escapes; the check covers the bytes as they came.
    Block readBlock(ByteBuffer& answer)
    {
        answer.clear();
        answer.reserve(ALLProtocol::kMaxBlock);
        int received = 0;
        uint8_t expected = ETX;
        bool escaped = false;
        for (;;) {
            int b = wait(T(6));
            if (b < 0)
                return Block::Bad;
            if (!escaped && b == ETX)
                break;
            if (received >= ALLProtocol::kMaxBlock)
                return Block::Bad;
            ++received;
            expected ^= static_cast<uint8_t>(b);
            escaped = !escaped && b == DLE;
            if (!escaped)
                answer.append(static_cast<uint8_t>(b));
        }
        int check = wait(T(6));
        if (check < 0)
            return Block::Bad;
        if (check != expected) {
            send(NAK);
            return Block::Bad;
        }
        send(ACK);
        return Block::Good;
    }

    Outcome& receive(Outcome& out)
    {
        int retries = 0;
        bool ack = true;
        for (;;) {
            if (ack)
                send(ACK);
            ack = false;

            // Wait for the start of the register's block.
            bool start = false;
            for (int ignored = 0; !start; ) {
                int b = wait(T(2));
                if (b < 0)
                    return fail(out, kFailNoStx, kErrorNoAnswer);
                if (b == ENQ) {
                    if (++retries > kReceiveRetries)
                        return fail(out, kFailRepeatedEnq, kErrorNoAnswer);
                    ack = true;
                    break;
                }
                if (b == STX)
                    start = true;
                else if (++ignored >= kIgnoredBytes)
                    return fail(out, kFailStrayBeforeStx, kErrorNoAnswer);
            }
            if (!start)
                continue;

            for (;;) {
                if (readBlock(out.answer) == Block::Good) {
                    int b = wait(T(4));
                    if (b < 0 || b == EOT) {
                        out.answered = true;
                        return out;
                    }
                    if (b == STX) {
                        // The register did not hear our ACK and repeats the block.
                        if (++retries > kReceiveRetries)
                            return fail(out, kFailRepeatedBlocks, kErrorNoAnswer);
                        continue;
                    }
                    if (wait(T(6)) < 0) {
                        out.answered = true;
                        return out;
                    }
                }
                if (++retries > kReceiveRetries)
                    return fail(out, kFailBadBlocks, kErrorNoAnswer);
                break;   // wait for the repeated block without a new ACK
            }
        }
    }

    ProtocolBase& link_;
    const int* t_;
    InputBuffer* kept_;
    int pendingTimeout_ = -1;
};

} // namespace

int32_t ALLProtocol::answerError(const ByteBuffer& answer) {
    if (answer.empty() || answer[0] != kErrorAnswer) return 0;
    // An error answer without its code byte is malformed, not a success.
    return answer.size() < 2 ? kErrorBadAnswer : errorFromRegisterCode(answer[1]);
}

ByteBuffer ALLProtocol::transact(const ByteBuffer& command, bool checkError, int answerTimeout)
{
    Logger& log = Logger::instance();
    if (log.level() >= 3)
        log.debugDump(L"send", command.data(), static_cast<int>(command.size()), -1);
    if (!isOpen())
        raiseError(kErrorNotEnabled);
    if (command.empty())
        raiseError(kErrorInvalidValue, 0, L"Пустая команда");
    const ByteBuffer block = buildBlock(command);
    if (block.size() > static_cast<size_t>(kMaxBlock))
        raiseError(kErrorInvalidValue, 0, Utils::String::format(L"Кадр команды длиннее %d байт", kMaxBlock));
    if (answerTimeout < 0)
        answerTimeout = t_[4];
    const uint8_t commandCode = command[0];

    Exchange::Outcome outcome;
    {
        CriticalSectionGuard guard(*lock_);
        outcome = Exchange(*this, t_).run(block, commandCode, answerTimeout);
    }
    if (outcome.failure != 0) {
        log.debug(L"failed for some reason @ %d", outcome.failure);
        const ExchangeEnd end = outcome.taken        ? ExchangeEnd::AnswerLost
                                : outcome.maybeTaken ? ExchangeEnd::Unacknowledged
                                                     : ExchangeEnd::NotTaken;
        raise(ExchangeError(outcome.code, end));
    }
    if (!outcome.answered)
        return ByteBuffer();

    ByteBuffer answer = std::move(outcome.answer);
    if (checkError && commandCode != kCommandUnchecked)
        raiseError(answerError(answer));
    if (log.level() >= 3)
        log.debugDump(L"reply", answer.data(), static_cast<int>(answer.size()), -1);
    return answer;
}

} // namespace Orn::Fptr
