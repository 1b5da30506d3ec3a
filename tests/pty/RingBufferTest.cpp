/*
 * Checks that PTYRingBuffer keeps exactly the newest bytes, up to its capacity, and returns them
 * oldest first however the input was cut into chunks. A table with a capacity of four covers each
 * edge by hand; the longer runs compare the buffer with a plain string of everything written.
 */
#include "TovakCore/pty/PTYRingBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovak {
namespace {

TEST(PTYRingBuffer, SmallCapacityCases) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::string content;
        std::int64_t next;
    };
    // next is the index where the following byte will go. With \"abc\" then \"de\", d takes index
    // 3 and e wraps to 0, so next is 1 and reading from there gives \"bcde\". A chunk at least as
    // long as the capacity replaces everything and starts again at index 0, wherever next stood
    // before.
    std::vector<Case> cases = {
        {"new buffer", {}, "", 0},
        {"fills exactly", {"ab", "cd"}, "abcd", 0},
        {"one past full", {"ab", "cd", "e"}, "bcde", 1},
        {"chunk as long as the capacity", {"abc", "defg"}, "defg", 0},
        {"chunk longer than the capacity", {"abc", "defg", "abcdefgh"}, "efgh", 0},
        {"chunk wraps", {"abc", "de"}, "bcde", 1},
        {"empty chunk on a full buffer", {"abc", "de", ""}, "bcde", 1},
        {"empty chunk on a new buffer", {""}, "", 0},
        {"wraps twice", {"abc", "de", "fgh"}, "efgh", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PTYRingBuffer ring(4);
        for (const auto& chunk : c.chunks) ring.append(chunk);
        EXPECT_EQ(ring.data(), c.content);
        EXPECT_EQ(ring.next(), c.next);
    }
}

TEST(PTYRingBuffer, ThreeMebibytesInChunksKeepExactlyTheLastMebibyte) {
    const size_t capacity = 1'048'576;
    PTYRingBuffer ring(static_cast<std::int64_t>(capacity));
    std::string written;
    // Chunks of 32 KiB whose bytes differ from chunk to chunk and within a chunk, so a wrong
    // offset or a stale chunk cannot pass.
    for (size_t i = 0; i < 96; ++i) {
        std::string chunk(32 * 1024, '\0');
        for (size_t j = 0; j < chunk.size(); ++j) chunk[j] = static_cast<char>((i * 7 + j * 13 + j / 251) & 0xFF);
        ring.append(chunk);
        written += chunk;
    }
    ASSERT_EQ(written.size(), 3u * capacity);
    // The size stops at the capacity; 32 chunks fill the buffer once, so the 96 chunks go round it
    // three times.
    EXPECT_EQ(ring.size(), static_cast<std::int64_t>(capacity));
    EXPECT_TRUE(ring.data() == written.substr(written.size() - capacity));
}

TEST(PTYRingBuffer, ChunksThatDoNotDivideTheCapacity) {
    PTYRingBuffer ring(1000);
    std::string written;
    for (int i = 0; i < 50; ++i) {
        // Lengths run from 97 to 109, so the wrap falls at changing places inside a chunk. The
        // first comes with the tenth, which raises the total from 909 to 1015.
        std::string chunk(97 + i % 13, static_cast<char>('a' + i % 26));
        ring.append(chunk);
        written += chunk;
        // Until 1000 bytes have been written, the buffer must return all of them.
        size_t keep = std::min<size_t>(1000, written.size());
        ASSERT_EQ(ring.data(), written.substr(written.size() - keep)) << i;
    }
}

} // namespace
} // namespace tovak
