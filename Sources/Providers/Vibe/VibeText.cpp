/*
 * Validates and normalises the numbers and text read from the Vibe store: counting numbers, plain
 * file names, the fixed recovery-journal path form, and ASCII lower-casing.
 */
#include "Providers/Vibe/VibeText.h"

#include <string>

#include "Core/JsonValue.h"

namespace meterlark::vibe_detail {
std::optional<int64_t> nonnegativeInt(const JsonValue* value) {
    if (value == nullptr || !value->isIntegerLiteral()) return std::nullopt;
    std::optional<int64_t> number = value->asInt64();
    // A literal that asInt64 cannot represent gives nullopt, and so does a negative one.
    if (!number || *number < 0) return std::nullopt;
    return number;
}

bool isStoreName(std::string_view text) {
    // "." and ".." pass the character test below, so they are rejected here.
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
    // The length 8 + 16 + 6 = 30 is checked first, which keeps the substr calls below in range.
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
        // Only A to Z change; every other byte, including non-ASCII ones, is copied as it is.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

}  // namespace meterlark::vibe_detail
