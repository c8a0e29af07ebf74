#pragma once

#include <optional>
#include <string_view>

namespace meterlark {

// Decodes the UTF-8 scalar at `i` and advances `i` past it. An invalid or truncated sequence
// gives nothing and advances `i` by one byte.
std::optional<char32_t> nextScalar(std::string_view text, size_t& i);

// Whether `text` is well-formed UTF-8 throughout (no overlong forms, surrogates or values past
// U+10FFFF).
bool isValidUTF8(std::string_view text);

// U+000A...U+000D, U+0085, U+2028 and U+2029.
bool isLineBreak(char32_t c);

// Unicode white space: tab, the line breaks above, and the space separators (Zs).
bool isWhiteSpaceOrNewline(char32_t c);

// `text` without white space and line breaks at either end. Trimming stops at an invalid
// UTF-8 sequence, which counts as content.
std::string_view trimWhiteSpaceAndNewlines(std::string_view text);

}  // namespace meterlark
