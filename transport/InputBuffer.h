#pragma once
// What one system read brought in and the caller has not taken yet: a serial port reads
// everything waiting at once and hands it out from here, so single-byte reads cost no system call.
#include <cstddef>
#include <cstdint>
#include <cstring>

class InputBuffer {
public:
    static constexpr size_t kCapacity = 4096;

    bool empty() const { return head_ == tail_; }
    void clear() { head_ = tail_ = 0; }
    // The next byte; only while not empty.
    uint8_t next() { return bytes_[head_++]; }
    // Moves up to count buffered bytes to `to`; how many it moved. The link reads byte by byte.
    int take(uint8_t* to, int count)
    {
        if (count <= 0 || empty())
            return 0;
        if (count == 1) {
            *to = next();
            return 1;
        }
        const size_t n = tail_ - head_ < static_cast<size_t>(count) ? tail_ - head_ : static_cast<size_t>(count);
        std::memcpy(to, bytes_ + head_, n);
        head_ += n;
        return static_cast<int>(n);
    }
    // Room for the next system read; only while empty. filled() records what it brought.
    uint8_t* room() { return bytes_; }
    void filled(size_t n) { head_ = 0; tail_ = n < kCapacity ? n : kCapacity; }
    const uint8_t* data() const { return bytes_ + head_; }

private:
    uint8_t bytes_[kCapacity];
    size_t head_ = 0;
    size_t tail_ = 0;
};
