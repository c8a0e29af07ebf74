#pragma once

// The line-level half of the Claude log tally: reading a file in aligned pieces, the rules of one
// line, and the fixed-size records that stand for de-duplication keys. Internal to the tally.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Providers/Claude/ClaudeLogAggregator.h"

namespace meterlark::claude_log {

// A 128-bit digest of a de-duplication key, kept instead of the key's text so that a record has
// one size whatever the ids hold. All zero marks an empty slot of a KeyTable.
struct KeyDigest {
    uint64_t low = 0;
    uint64_t high = 0;
    friend bool operator==(const KeyDigest&, const KeyDigest&) = default;
};

// An open-addressing table of one record per key: the per-field maximum of its counts and one
// more number (a file's latest line of the key, or the owning file's index).
class KeyTable {
  public:
    struct Slot {
        KeyDigest key;
        ClaudeTokenTotals counts;
        int64_t value = 0;
    };

    // The key's slot, and whether it was added just now (then counts and value are zero).
    std::pair<Slot*, bool> insert(KeyDigest key);

    template <typename Visit>
    void forEach(Visit&& visit) const {
        for (const Slot& slot : slots_) {
            if (!(slot.key == KeyDigest{})) visit(slot);
        }
    }

  private:
    void grow();

    std::vector<Slot> slots_;
    size_t used_ = 0;
};

// Raises each of `counts`' fields to the one in `other`.
void raiseToMaximum(ClaudeTokenTotals& counts, const ClaudeTokenTotals& other);

// What one file contributes to the tally before it is merged with the files before it.
struct FileTally {
    bool readable = false;
    int64_t malformedLines = 0;
    std::optional<int64_t> latestTimestamp;  // of any line with a valid timestamp, counted or not
    ClaudeTokenTotals plainTotals;           // lines without a message id
    std::optional<int64_t> plainLastActivity;
    KeyTable keyed;  // value: the key's latest line in this file, Unix seconds
};

// A reusable read buffer. Pieces of a file are read into page-aligned memory, since the kernel
// copies into a misaligned destination several times slower; the unfinished line at the end of a
// piece is moved in front of the next piece. A line longer than a piece makes the room after it
// grow (by remapping, not copying), so the buffer grows with the longest line, never with the
// file. simdjson's padding always follows what is handed out.
class LineBuffer {
  public:
    static constexpr size_t kDefaultChunk = size_t{1} << 20;

    explicit LineBuffer(size_t chunkBytes = kDefaultChunk);
    ~LineBuffer();
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

    // Calls `read(destination, capacity)` (which returns the bytes read, 0 at the end, -1 on an
    // error) until the end, and `lines(data, size)` with runs of whole lines; the last run may
    // lack its line feed. False on a read error or when memory runs out.
    template <typename Read, typename Lines>
    bool readLines(Read&& read, Lines&& lines);

  private:
    // Makes room for a piece after `end`, keeping the content; rebases the two pointers.
    bool makeRoom(char*& begin, char*& end);
    char* area() const { return base_ + headroom_; }

    size_t chunk_;
    size_t headroom_;  // in front of the read area: room for an unfinished line, shorter than a piece
    char* base_ = nullptr;
    size_t areaSize_ = 0;
    size_t mapped_ = 0;
};

// Applies the rules of one line to a run of lines, with one reusable parser.
class LineTallier {
  public:
    explicit LineTallier(Date windowStart);
    ~LineTallier();
    // `data` must be followed by simdjson's padding.
    void tally(const char* data, size_t size, FileTally& file);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Whether a Unix-seconds timestamp is inside the window that starts at `windowStart`.
bool insideWindow(int64_t unixSeconds, Date windowStart);

template <typename Read, typename Lines>
bool LineBuffer::readLines(Read&& read, Lines&& lines) {
    char* begin = area();  // the unfinished line starts here and runs to `end`
    char* end = begin;
    for (;;) {
        if (!makeRoom(begin, end)) return false;
        long got = read(end, chunk_);
        if (got < 0) return false;
        if (got == 0) {
            if (end > begin) lines(begin, static_cast<size_t>(end - begin));
            return true;
        }
        auto* lastNewline = static_cast<char*>(memrchr(end, '\n', static_cast<size_t>(got)));
        end += got;
        if (lastNewline == nullptr) continue;
        lines(begin, static_cast<size_t>(lastNewline + 1 - begin));
        size_t carry = static_cast<size_t>(end - (lastNewline + 1));
        std::memmove(area() - carry, lastNewline + 1, carry);
        begin = area() - carry;
        end = area();
    }
}

}  // namespace meterlark::claude_log
