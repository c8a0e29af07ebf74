/*
 * Decodes, validates, repairs and trims UTF-8 text. nextScalar reads one code point at a time, and
 * the trimmer uses it from both ends of the text. Validation goes to simdjson, and
 * replacingInvalidUTF8 rebuilds only text that fails it, turning bad bytes and cut sequences into
 * U+FFFD. Blank and line-break tests compare against fixed lists of code points.
 */
#include "Core/UnicodeText.h"

#include <simdjson.h>

namespace meterlark {

// Requires i < text.size(). It always advances i by at least one byte, so a loop over it ends; a
// bad lead or continuation byte skips just one byte. Example: E2 82 AC has length 3, lead bits
// 0x2, then 0x82, then 0x20AC.
std::optional<char32_t> nextScalar(std::string_view text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    // Continuation bytes 0x80 to 0xBF and leads from 0xF8 up give length 0.
    const size_t length = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > text.size()) {
        ++i;
        return std::nullopt;
    }
    // 0x7F >> length keeps the lead's payload bits: 5 for a two-byte lead, 4 for three bytes, 3
    // for four.
    char32_t scalar = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return std::nullopt;
        }
        scalar = (scalar << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return scalar;
}

bool isValidUTF8(std::string_view text) {
    return simdjson::validate_utf8(text.data(), text.size());
}

// Byte ranges follow the UTF-8 table. The second-byte limits reject overlong forms after E0 and
// F0, surrogates after ED and code points past U+10FFFF after F4. A cut sequence becomes one
// U+FFFD, and scanning resumes at the byte that broke it: E2 82 41 gives U+FFFD then "A". C0, C1,
// F5 to FF and stray continuation bytes have need 0, so each becomes its own U+FFFD.
std::string replacingInvalidUTF8(std::string_view bytes) {
    if (isValidUTF8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 16);
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = byte(i);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        size_t length = 1;
        bool complete = need > 0;
        for (size_t k = 1; k <= need; ++k) {
            // A sequence cut off by the end of the text counts as incomplete.
            if (i + k >= bytes.size()) {
                complete = false;
                break;
            }
            unsigned char next = byte(i + k);
            unsigned char low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
            if (next < low || next > high) {
                complete = false;
                break;
            }
            ++length;
        }
        if (complete) {
            out.append(bytes.substr(i, length));
        } else {
            out.append("\xEF\xBF\xBD");
        }
        i += length;
    }
    return out;
}

// LF, VT, FF and CR, plus NEL, the line separator and the paragraph separator.
bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhiteSpaceOrNewline(char32_t c) {
    if (c == 0x09 || isLineBreak(c)) return true;
    switch (c) {
        case 0x20:
        case 0xA0:
        case 0x1680:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// From the front, trimming stops at the first non-blank or undecodable scalar. From the back, it
// steps over up to three continuation bytes to find a lead, then requires the decoded scalar to
// end exactly at `end`; a broken tail stops it. Example: "ab" C2 A0 steps back to C2, decodes
// U+00A0, and gives "ab".
std::string_view trimWhiteSpaceAndNewlines(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t next = start;
        const auto c = nextScalar(text, next);
        if (!c || !isWhiteSpaceOrNewline(*c)) break;
        start = next;
    }
    // From the end, step back to the start of each last scalar (at most four bytes) so a long
    // text costs only its trailing blanks.
    size_t end = text.size();
    while (end > start) {
        size_t lead = end - 1;
        while (lead > start && end - lead < 4 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80)
            --lead;
        size_t next = lead;
        const auto c = nextScalar(text, next);
        if (!c || next != end || !isWhiteSpaceOrNewline(*c)) break;
        end = lead;
    }
    return text.substr(start, end - start);
}

}  // namespace meterlark
