/*
 * Tests TextLines, which a range-for walks to yield each line as a string_view split at '\n'.
 * LastLine::kept also yields text after the last line feed, while droppedUnlessEnded leaves that
 * text out.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "Core/TextLines.h"

namespace meterlark {
namespace {

// Each yielded view is copied into a std::string so the lines can be compared as a vector.
std::vector<std::string> linesOf(std::string_view text, TextLines::LastLine last) {
    std::vector<std::string> lines;
    for (std::string_view line : TextLines(text, last))
        lines.emplace_back(line);
    return lines;
}

// Empty text yields no lines, a lone line feed yields one empty line, and carriage returns and NUL
// bytes are kept as ordinary content; the NUL case needs an explicit length of 5.
TEST(TextLines, SplitAtLineFeedsAndKeepOrDropTheUnendedLastLine) {
    using Lines = std::vector<std::string>;
    struct Case {
        std::string_view text;
        Lines kept;
        Lines endedOnly;
    } cases[] = {
        {"", {}, {}},
        {"\n", {""}, {""}},
        {"a", {"a"}, {}},
        {"a\n", {"a"}, {"a"}},
        {"a\nb", {"a", "b"}, {"a"}},
        {"a\n\nb\n", {"a", "", "b"}, {"a", "", "b"}},
        {"a\r\nb\r\n", {"a\r", "b\r"}, {"a\r", "b\r"}},  // carriage returns stay for the caller
        {std::string_view("a\0b\nc", 5), {std::string("a\0b", 3), "c"}, {std::string("a\0b", 3)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linesOf(c.text, TextLines::LastLine::kept), c.kept) << c.text;
        EXPECT_EQ(linesOf(c.text, TextLines::LastLine::droppedUnlessEnded), c.endedOnly) << c.text;
    }
}

}  // namespace
}  // namespace meterlark
