#include "TovakCore/pty/PTYRingBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tovak {

PTYRingBuffer::PTYRingBuffer(std::int64_t capacity) : capacity_(capacity) {
    if (capacity < 1) std::abort(); // a caller's contract violation, not a runtime condition
}

void PTYRingBuffer::append(std::string_view chunk) {
    const size_t n = chunk.size();
    const size_t cap = static_cast<size_t>(capacity_);
    if (n == 0) return;
    if (n >= cap) {
        storage_.assign(chunk.end() - cap, chunk.end());
        storage_.shrink_to_fit();
        next_ = 0;
        return;
    }
    size_t next = static_cast<size_t>(next_);
    size_t first = std::min(n, cap - next);
    if (next + first > storage_.size()) {
        // A quiet terminal keeps a small buffer; past 64 KiB it takes the whole capacity at once,
        // so a full buffer costs its capacity and leaves no trail of freed halves behind.
        size_t wanted = next + first;
        if (wanted > storage_.capacity()) {
            size_t grown = std::max(wanted, storage_.capacity() * 2);
            storage_.reserve(grown > 65536 ? cap : std::min(cap, grown));
        }
        storage_.resize(wanted);
    }
    std::memcpy(storage_.data() + next, chunk.data(), first);
    size_t rest = n - first;
    if (rest > 0) std::memcpy(storage_.data(), chunk.data() + first, rest);
    next_ = static_cast<std::int64_t>((next + n) % cap);
}

std::string PTYRingBuffer::data() const {
    if (static_cast<std::int64_t>(storage_.size()) == capacity_ && next_ != 0) {
        std::string out;
        out.reserve(storage_.size());
        out.append(storage_.data() + next_, storage_.size() - static_cast<size_t>(next_));
        out.append(storage_.data(), static_cast<size_t>(next_));
        return out;
    }
    return std::string(storage_.data(), storage_.size());
}

} // namespace tovak
