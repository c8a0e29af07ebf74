/*
 * Measures and cuts UTF-8 text by user-perceived characters (grapheme clusters) using ICU
 * character break iteration over the bytes in place. Each function builds a GraphemeCursor, walks
 * its break positions from the start or from the end, and turns the reached break into a byte
 * offset into the original view. When ICU cannot build an iterator, every function counts bytes
 * instead.
 */
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

#include "Core/UnicodeText.h"

namespace meterlark {

namespace {

struct UTextClose {
    void operator()(UText* text) const { utext_close(text); }
};

// A character break iterator over the UTF-8 bytes of `text`; its offsets are byte offsets.
// Nothing when ICU cannot make one (out of memory), and callers then count bytes.
class GraphemeCursor {
  public:
    // The UText reads `text` in place, so the cursor must not outlive the bytes it was given. Any
    // ICU failure leaves get() null.
    explicit GraphemeCursor(std::string_view text) {
        UErrorCode status = U_ZERO_ERROR;
        text_.reset(utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
        if (U_FAILURE(status)) return;
        iterator_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) {
            iterator_.reset();
            return;
        }
        iterator_->setText(text_.get(), status);
        if (U_FAILURE(status)) iterator_.reset();
    }

    icu::BreakIterator* get() const { return iterator_.get(); }

  private:
    // Declared before iterator_, so it is destroyed after the iterator that was set on it.
    std::unique_ptr<UText, UTextClose> text_;
    std::unique_ptr<icu::BreakIterator> iterator_;
};

}  // namespace

size_t graphemeCount(std::string_view text, size_t limit) {
    if (text.empty()) return 0;
    GraphemeCursor cursor(text);
    // The limit is kept in the fallback too, so callers get the same capped answer either way.
    if (!cursor.get()) return text.size() > limit ? limit + 1 : text.size();
    size_t count = 0;
    cursor.get()->first();
    // Counting stops at limit + 1, so a result above `limit` only means "more than limit".
    // Example: with a limit of 3 a five-grapheme text gives 4.
    while (cursor.get()->next() != icu::BreakIterator::DONE) {
        if (++count > limit) break;
    }
    return count;
}

std::string_view graphemePrefix(std::string_view text, size_t count) {
    if (text.empty() || count == 0) return text.substr(0, 0);
    GraphemeCursor cursor(text);
    if (!cursor.get()) return text.substr(0, count);
    cursor.get()->first();
    int32_t end = 0;
    for (size_t taken = 0; taken < count; ++taken) {
        const int32_t next = cursor.get()->next();
        // Fewer than `count` graphemes: the whole text is the prefix.
        if (next == icu::BreakIterator::DONE) return text;
        end = next;
    }
    return text.substr(0, static_cast<size_t>(end));
}

std::string_view graphemeSuffix(std::string_view text, size_t count) {
    // An empty view at the end, so it still points into `text`.
    if (text.empty() || count == 0) return text.substr(text.size());
    GraphemeCursor cursor(text);
    if (!cursor.get()) return count >= text.size() ? text : text.substr(text.size() - count);
    cursor.get()->last();
    int32_t start = static_cast<int32_t>(text.size());
    for (size_t taken = 0; taken < count; ++taken) {
        // Steps back one break at a time from the end; DONE means the start was passed, so the
        // whole text is returned.
        const int32_t previous = cursor.get()->previous();
        if (previous == icu::BreakIterator::DONE) return text;
        start = previous;
    }
    return text.substr(static_cast<size_t>(start));
}

}  // namespace meterlark
