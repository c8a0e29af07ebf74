#include "System/RepeatedFailureFilter.h"

#include <array>

namespace meterlark {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The failure with the numbers that only measure it (durations, byte counts) taken out, as curl
// words them: "after 15001 milliseconds with 0 out of 10 bytes received", "after 2 ms".
std::string withoutMeasures(std::string_view text) {
    constexpr std::array<std::string_view, 4> kMeasures = {" ms", " millisecond", " bytes", " out of "};
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (!isDigit(text[i])) {
            out += text[i++];
            continue;
        }
        size_t end = i;
        while (end < text.size() && isDigit(text[end]))
            ++end;
        const std::string_view rest = text.substr(end);
        bool measure = false;
        for (const std::string_view word : kMeasures)
            measure = measure || rest.starts_with(word);
        out += measure ? std::string_view("#") : text.substr(i, end - i);
        i = end;
    }
    return out;
}

}  // namespace

bool RepeatedFailureFilter::isNew(std::string_view failure) {
    std::string key = withoutMeasures(failure);
    std::lock_guard lock(mutex_);
    if (last_ == key) return false;
    last_ = std::move(key);
    return true;
}

void RepeatedFailureFilter::reset() {
    std::lock_guard lock(mutex_);
    last_.reset();
}

}  // namespace meterlark
