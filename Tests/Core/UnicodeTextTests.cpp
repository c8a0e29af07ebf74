#include <gtest/gtest.h>

#include "Core/UnicodeText.h"

namespace meterlark {
namespace {

TEST(TrimWhiteSpaceAndNewlines, Table) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    } cases[] = {
        {"", ""},
        {"  \t\r\n", ""},
        {" token ", "token"},
        {"\u3000\u00a0token\u2028\u0085", "token"},
        {"a b", "a b"},
        {"\u00e9\u00e9 ", "\u00e9\u00e9"},
        {" \xff ", "\xff"},                // an invalid byte is content
        {"x\xe2\x80", "x\xe2\x80"},        // so is a truncated sequence at the end
        {"\xe2\x80\x8b", "\xe2\x80\x8b"},  // U+200B is not white space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimWhiteSpaceAndNewlines(c.input), c.expected) << c.input;
    }
}

TEST(NextScalar, DecodesAndRejects) {
    std::string_view text = "a\u00e9\u20ac\U0001F600\x80\xc3";
    size_t i = 0;
    EXPECT_EQ(nextScalar(text, i), U'a');
    EXPECT_EQ(nextScalar(text, i), U'\u00e9');
    EXPECT_EQ(nextScalar(text, i), U'\u20ac');
    EXPECT_EQ(nextScalar(text, i), U'\U0001F600');
    EXPECT_EQ(nextScalar(text, i), std::nullopt);  // a lone continuation byte
    EXPECT_EQ(nextScalar(text, i), std::nullopt);  // a truncated lead byte
    EXPECT_EQ(i, text.size());
}

TEST(ReplacingInvalidUTF8, EachMaximalIllFormedSubsequenceBecomesOneReplacementCharacter) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    } cases[] = {
        {"", ""},
        {"plain \u00e9\U0001F600", "plain \u00e9\U0001F600"},
        {"a\xff"
         "b",
         "a\uFFFD"
         "b"},
        {"\xe2\x82", "\uFFFD"},  // a truncated sequence is one subsequence
        {"\xe2\x82x", "\uFFFDx"},
        {"\xc0\xaf", "\uFFFD\uFFFD"},                      // an overlong lead byte is never the start of one
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},            // nor is a surrogate's second byte a valid one
        {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\xf0\x9f\x98", "\uFFFD"},
        {"\xf0\x9f\x98\xf0\x9f\x98\x80", "\uFFFD\U0001F600"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replacingInvalidUTF8(c.input), c.expected) << c.input;
    }
}

TEST(Graphemes, CountPrefixAndSuffixByUserPerceivedCharacters) {
    const std::string_view family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character
    const std::string text = "a" + std::string(family) + "e\u0301\r\nz";           // a, family, é, CRLF, z
    EXPECT_EQ(graphemeCount(text), 5u);
    EXPECT_EQ(graphemeCount(""), 0u);
    EXPECT_EQ(graphemeCount("\xff\xfe"), 2u) << "an invalid byte is one character";
    EXPECT_EQ(graphemeCount(text, 2), 3u) << "counting stops one past the limit";

    EXPECT_EQ(graphemePrefix(text, 2), "a" + std::string(family));
    EXPECT_EQ(graphemePrefix(text, 0), "");
    EXPECT_EQ(graphemePrefix(text, 99), text);
    EXPECT_EQ(graphemeSuffix(text, 2), "\r\nz");
    EXPECT_EQ(graphemeSuffix(text, 4), std::string(family) + "e\u0301\r\nz");
    EXPECT_EQ(graphemeSuffix(text, 0), "");
    EXPECT_EQ(graphemeSuffix(text, 99), text);
}

}  // namespace
}  // namespace meterlark
