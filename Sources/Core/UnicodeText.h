#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace meterlark {

// Decodes the UTF-8 scalar at `i` and advances `i` past it. An invalid or truncated sequence
// gives nothing and advances `i` by one byte.
std::optional<char32_t> nextScalar(std::string_view text, size_t& i);

// Whether `text` is well-formed UTF-8 throughout (no overlong forms, surrogates or values past
// U+10FFFF).
bool isValidUTF8(std::string_view text);

// `bytes` as well-formed UTF-8: every maximal ill-formed subsequence becomes one U+FFFD, as a
// lenient UTF-8 decoder replaces it.
std::string replacingInvalidUTF8(std::string_view bytes);

// U+000A...U+000D, U+0085, U+2028 and U+2029.
bool isLineBreak(char32_t c);

// Unicode white space: tab, the line breaks above, and the space separators (Zs).
bool isWhiteSpaceOrNewline(char32_t c);

// `text` without white space and line breaks at either end. Trimming stops at an invalid
// UTF-8 sequence, which counts as content.
std::string_view trimWhiteSpaceAndNewlines(std::string_view text);

}  // namespace meterlark

namespace meterlark {

// Lengths in user-perceived characters: extended grapheme clusters (UAX #29), so an emoji built from
// several code points counts once and is never split. An invalid UTF-8 byte counts as one character.

// The number of characters in `text`, counting no further than `limit` + 1: a caller that only
// asks "at most `limit`?" pays for no more of a long text than that.
size_t graphemeCount(std::string_view text, size_t limit = static_cast<size_t>(-1));
// The first `count` characters of `text` (all of it when it has fewer).
std::string_view graphemePrefix(std::string_view text, size_t count);
// The last `count` characters of `text` (all of it when it has fewer).
std::string_view graphemeSuffix(std::string_view text, size_t count);

}  // namespace meterlark
