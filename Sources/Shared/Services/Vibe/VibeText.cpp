/*
 * Helpers for checking and normalizing text: a UTF-8 trim that removes Unicode space characters
 * from both ends, a check that a JSON value is a non-negative integer literal, validators for a
 * plain store name and for a journal path of one fixed shape, and an ASCII-only lowercase. The
 * trim decodes each end scalar with decodeAt and stops at the first byte sequence that does not
 * decode, so malformed UTF-8 is kept as content.
 */
#include "Services/Vibe/VibeText.h"

#include <string>

#include "Support/JsonValue.h"

namespace meterlark::vibe_detail {
namespace {

bool isSpaceScalar(uint32_t c) {
    // ASCII white space is the space plus tab through carriage return (0x09 to 0x0D); above ASCII,
    // the listed scalars and the range U+2000 to U+200A count.
    if (c <= 0x7F) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    switch (c) {
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x202F:
        case 0x205F:
        case 0x2028:
        case 0x2029:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// The scalar starting at `i` and its length; 0 length for an invalid or truncated sequence.
uint32_t decodeAt(std::string_view s, size_t i, size_t& length) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    length = 0;
    if (c < 0x80) {
        length = 1;
        return c;
    }
    // A continuation byte (0x80 to 0xBF) as lead gives n of 0 and so an invalid result; the mask
    // 0x7F >> n keeps the payload bits of the lead byte, so C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    uint32_t value = c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (b(i + k) & 0x3F);
    }
    length = n;
    return value;
}

}  // namespace

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
    while (!text.empty()) {
        size_t length = 0;
        uint32_t c = decodeAt(text, 0, length);
        if (length == 0 || !isSpaceScalar(c)) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        // Step back to the start of the last scalar (at most four bytes).
        size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        size_t length = 0;
        uint32_t c = decodeAt(text, start, length);
        if (length == 0 || start + length != text.size() || !isSpaceScalar(c)) break;
        text.remove_suffix(length);
    }
    return text;
}

std::optional<int64_t> nonnegativeInt(const JsonValue* value) {
    if (value == nullptr || !value->isIntegerLiteral()) return std::nullopt;
    std::optional<int64_t> number = value->asInt64();
    if (!number || *number < 0) return std::nullopt;
    return number;
}

bool isStoreName(std::string_view text) {
    if (text.empty() || text == "." || text == "..") return false;
    for (char c : text) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool isRecoveryJournalPath(std::string_view text) {
    constexpr std::string_view prefix = "journal/";
    constexpr std::string_view suffix = ".jsonl";
    // The only accepted form is 30 bytes long, such as journal/0000000000000042.jsonl.
    if (text.size() != prefix.size() + 16 + suffix.size()) return false;
    if (text.substr(0, prefix.size()) != prefix || text.substr(prefix.size() + 16) != suffix) return false;
    for (char c : text.substr(prefix.size(), 16)) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

}  // namespace meterlark::vibe_detail
