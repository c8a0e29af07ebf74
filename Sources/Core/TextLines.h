#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

namespace meterlark {

// The lines of a text for a range-for loop, each without its line feed. Carriage returns and other
// blanks stay where they are: each format trims them by its own rules. The text must outlive the
// loop.
class TextLines {
  public:
    enum class LastLine {
        // The text after the last line feed is a line of its own unless it is empty.
        kept,
        // Only lines that a line feed ends count: what follows the last one may still be being
        // written.
        droppedUnlessEnded,
    };

    class Iterator {
      public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;

        Iterator(std::string_view text, LastLine last) : text_(text), last_(last) { seek(0); }

        std::string_view operator*() const { return line_; }
        Iterator& operator++() {
            seek(next_);
            return *this;
        }
        bool operator==(std::default_sentinel_t) const { return done_; }

      private:
        void seek(size_t start) {
            size_t end = start < text_.size() ? text_.find('\n', start) : std::string_view::npos;
            if (end == std::string_view::npos) {
                if (start >= text_.size() || last_ == LastLine::droppedUnlessEnded) {
                    done_ = true;
                    return;
                }
                end = text_.size();
            }
            line_ = text_.substr(start, end - start);
            next_ = end + 1;
        }

        std::string_view text_;
        LastLine last_;
        std::string_view line_;
        size_t next_ = 0;
        bool done_ = false;
    };

    explicit TextLines(std::string_view text, LastLine last = LastLine::kept) : text_(text), last_(last) {}

    Iterator begin() const { return Iterator(text_, last_); }
    std::default_sentinel_t end() const { return {}; }

  private:
    std::string_view text_;
    LastLine last_;
};

}  // namespace meterlark
