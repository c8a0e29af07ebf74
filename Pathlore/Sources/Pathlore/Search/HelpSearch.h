#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace pathlore {

// A span of a text in UTF-16 offsets, as QString indexes it.
struct TextRange {
    qsizetype start = 0;
    qsizetype end = 0;
    bool operator==(const TextRange&) const = default;
};

// A text with the spans that match a search. Kept apart from any markup: views style the spans
// themselves, so nothing in a topic's text is ever read as markup.
struct HighlightedText {
    QString text;
    std::vector<TextRange> ranges;
    bool operator==(const HighlightedText&) const = default;
};

// Turns a topic's Markdown into text for reading and searching.
namespace HelpBodyText {

// Multi-line plain text: headings, quotes and list items lose their marks (bullets become "•"
// and a tab), inline links become their text, emphasis and code marks vanish; fenced blocks stay
// verbatim without their fences.
QString readablePlainText(const QString& markdown);
// Inline links and images become their bracketed text; asterisks, backquotes and tildes go.
QString stripInlineMarkers(const QString& text);
// The ordered-list marker ("12.") that starts a trimmed line, if any.
std::optional<QString> orderedListMarker(const QString& line);

}  // namespace HelpBodyText

// Plain-text search over help topics. Matching ignores case but not accents ("resume" does not
// find "résumé"), and a match never starts or ends inside a user-perceived character.
namespace HelpSearch {

// The search text trimmed of whitespace and line breaks; empty means no search.
QString query(const QString& searchText);
// Whether `text` holds `query` (untrimmed), ignoring case.
bool contains(const QString& text, const QString& query);
// Every match of `query` in `text`, in order, never overlapping.
std::vector<TextRange> matchRanges(const QString& query, const QString& text);
// `text` with the matches of the trimmed query marked.
HighlightedText highlighting(const QString& query, const QString& text);
// One line of plain text for snippets: inline marks stripped, every run of whitespace one space.
QString plainText(const QString& markdown);
// The text without leading "#", ">", "-", "|" and spaces.
QString stripLeadingMarkers(const QString& text);
// An excerpt of the page's plain text around the first match: 20 characters before it and 130
// after it, with "…" where text was cut off. None without a match.
std::optional<QString> snippet(const QString& query, const QString& markdown);

}  // namespace HelpSearch

}  // namespace pathlore
