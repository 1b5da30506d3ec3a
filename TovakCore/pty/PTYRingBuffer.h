#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

// The newest bytes of a terminal's output up to a fixed capacity: what a client that attaches
// later is replayed. A plain value: no lock, no input or output.
class PTYRingBuffer {
public:
    // `capacity` must be at least 1.
    explicit PTYRingBuffer(std::int64_t capacity);

    // Keeps only the newest `capacity` bytes overall; writes in place, never shifts kept bytes.
    void append(std::string_view chunk);
    // The kept bytes, oldest first.
    std::string data() const;

    std::int64_t capacity() const { return capacity_; }
    std::int64_t size() const { return static_cast<std::int64_t>(storage_.size()); }
    // Index where the next byte goes; once full, the index of the oldest byte.
    std::int64_t next() const { return next_; }

private:
    std::int64_t capacity_;
    std::vector<char> storage_;
    std::int64_t next_ = 0;
};

} // namespace tovak
