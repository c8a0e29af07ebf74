#include <gtest/gtest.h>

#include "Support/UnicodeText.h"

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
        {" \xff ", "\xff"},            // an invalid byte is content
        {"x\xe2\x80", "x\xe2\x80"},     // so is a truncated sequence at the end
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

}  // namespace
}  // namespace meterlark
