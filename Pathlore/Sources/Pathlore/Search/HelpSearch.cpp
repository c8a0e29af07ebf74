/*
 * Turns Markdown into plain text and finds case-insensitive matches in it. findFrom is the core:
 * it searches with QString::indexOf ignoring case and accepts a hit only when both ends lie on
 * grapheme boundaries reported by a shared QTextBoundaryFinder, otherwise retrying one code unit
 * later. contains, matchRanges and snippet all go through findFrom, and snippet also measures its
 * window in graphemes using graphemeBoundaries. HelpBodyText builds multi-line reading text, while
 * plainText builds the single line that excerpts are cut from.
 */
#include "Pathlore/Search/HelpSearch.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace pathlore {

namespace {

// Spaces and tabs, but not line breaks.
bool isWhitespace(QChar c) {
    // Separator_Space covers the ordinary and no-break spaces, while '\n' and '\r' are control
    // characters, so line breaks survive trimming.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Unlike QString::trimmed, this leaves line breaks at either end.
QString trimWhitespace(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isWhitespace(text.at(start)))
        ++start;
    while (end > start && isWhitespace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Offsets of every user-perceived character's start, then the text's end.
std::vector<qsizetype> graphemeBoundaries(const QString& text) {
    std::vector<qsizetype> boundaries{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // toNextBoundary returns -1 once past the end, which ends the loop. For "e" + U+0301 + "x" the
    // result is {0, 2, 3}.
    while (finder.toNextBoundary() > 0)
        boundaries.push_back(finder.position());
    // For empty text the list stays {0}, which already ends at the text's end.
    if (boundaries.back() != text.size()) boundaries.push_back(text.size());
    return boundaries;
}

// The first match at or after `from` whose ends fall between user-perceived characters.
std::optional<TextRange> findFrom(const QString& text, const QString& query, qsizetype from,
                                  QTextBoundaryFinder& finder) {
    while (from < text.size()) {
        const qsizetype at = text.indexOf(query, from, Qt::CaseInsensitive);
        if (at < 0) return std::nullopt;
        const qsizetype end = at + query.size();
        finder.setPosition(at);
        const bool startsClean = finder.isAtBoundary();
        finder.setPosition(end);
        // For "e" + U+0301 with query "e", the hit at 0 ends at offset 1, inside the accented
        // character, so it is rejected; this is why "resume" does not find "résumé".
        if (startsClean && finder.isAtBoundary()) return TextRange{at, end};
        // Advancing by one code unit, rather than past the rejected hit, lets a valid match that
        // overlaps it still be found.
        from = at + 1;
    }
    return std::nullopt;
}

qsizetype characterIndex(const std::vector<qsizetype>& boundaries, qsizetype offset) {
    // Maps a code-unit offset to a grapheme index. Offsets from findFrom lie on boundaries, so
    // lower_bound hits them exactly: offset 2 in the example above gives index 1.
    return std::lower_bound(boundaries.begin(), boundaries.end(), offset) - boundaries.begin();
}

}  // namespace

namespace HelpBodyText {

QString stripInlineMarkers(const QString& text) {
    // Matches "[text](target)" and the image form "![alt](target)", replacing each with its
    // bracketed text; marks are removed after this, so marks inside link text go too. "See
    // [Setup](setup.md) *now*" becomes "See Setup now".
    static const QRegularExpression inlineLink(QStringLiteral(R"(!?\[([^\]]*)\]\([^)]*\))"));
    static const QRegularExpression marks(QStringLiteral("[*`~]"));
    QString result = text;
    result.replace(inlineLink, QStringLiteral("\\1"));
    result.remove(marks);
    return result;
}

std::optional<QString> orderedListMarker(const QString& line) {
    // "12. Step" gives "12.". ".5" fails because the dot is at 0, "12.5" fails because no space
    // follows the dot, and "1." alone fails because nothing follows it.
    const qsizetype dot = line.indexOf(QLatin1Char('.'));
    if (dot < 1) return std::nullopt;
    for (qsizetype i = 0; i < dot; ++i) {
        if (!line.at(i).isNumber()) return std::nullopt;
    }
    if (dot + 1 >= line.size() || line.at(dot + 1) != QLatin1Char(' ')) return std::nullopt;
    return line.left(dot + 1);
}

QString readablePlainText(const QString& markdown) {
    QStringList output;
    bool fenced = false;
    for (const QString& line : markdown.split(QLatin1Char('\n'))) {
        const QString trimmed = trimWhitespace(line);
        // The fence test comes before the fenced test so a closing fence is recognised; the fence
        // lines themselves are never output.
        if (trimmed.startsWith(QLatin1String("```")) || trimmed.startsWith(QLatin1String("~~~"))) {
            fenced = !fenced;
        } else if (fenced) {
            // The untrimmed line keeps code indentation; comments and marks inside a fence are
            // left as they are.
            output.push_back(line);
        } else if (trimmed.startsWith(QLatin1String("<!--"))) {
            // Only this line goes: the rest of a longer comment reads as text.
        } else if (trimmed.isEmpty()) {
            // Blank lines are kept so paragraphs stay apart in the output.
            output.push_back(QString());
        } else if (trimmed.startsWith(QLatin1Char('#'))) {
            qsizetype marks = 0;
            while (marks < trimmed.size() && trimmed.at(marks) == QLatin1Char('#'))
                ++marks;
            output.push_back(stripInlineMarkers(trimWhitespace(trimmed.mid(marks))));
        } else if (trimmed.startsWith(QLatin1Char('>'))) {
            output.push_back(stripInlineMarkers(trimWhitespace(trimmed.mid(1))));
        } else if (trimmed.size() >= 2 && QStringLiteral("-*+").contains(trimmed.at(0)) &&
                   trimmed.at(1) == QLatin1Char(' ')) {
            output.push_back(QStringLiteral("•\t") + stripInlineMarkers(trimWhitespace(trimmed.mid(2))));
        } else if (const std::optional<QString> marker = orderedListMarker(trimmed)) {
            output.push_back(*marker + QLatin1Char('\t') +
                             stripInlineMarkers(trimWhitespace(trimmed.mid(marker->size()))));
        } else {
            output.push_back(stripInlineMarkers(trimmed));
        }
    }
    return output.join(QLatin1Char('\n'));
}

}  // namespace HelpBodyText

namespace HelpSearch {

QString query(const QString& searchText) {
    // QString::trimmed also removes line breaks, unlike trimWhitespace.
    return searchText.trimmed();
}

bool contains(const QString& text, const QString& query) {
    if (query.isEmpty() || text.isEmpty()) return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    return findFrom(text, query, 0, finder).has_value();
}

std::vector<TextRange> matchRanges(const QString& query, const QString& text) {
    std::vector<TextRange> ranges;
    // An empty query would match at every offset without moving `from` forward, so this guard
    // keeps the loop finite.
    if (query.isEmpty() || text.isEmpty()) return ranges;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    while (const std::optional<TextRange> match = findFrom(text, query, from, finder)) {
        ranges.push_back(*match);
        // Resuming at the match's end keeps matches from overlapping: "aa" in "aaaa" gives {0,2}
        // and {2,4}.
        from = match->end;
    }
    return ranges;
}

HighlightedText highlighting(const QString& query, const QString& text) {
    // The text is kept unchanged, so the ranges index into exactly the string the view shows.
    HighlightedText result{text, {}};
    const QString trimmed = HelpSearch::query(query);
    if (!trimmed.isEmpty()) result.ranges = matchRanges(trimmed, text);
    return result;
}

QString plainText(const QString& markdown) {
    // With Unicode properties, \s also matches line breaks and other Unicode spaces, so the whole
    // page becomes one line.
    static const QRegularExpression whitespaceRun(QStringLiteral("\\s+"),
                                                  QRegularExpression::UseUnicodePropertiesOption);
    QString text = HelpBodyText::stripInlineMarkers(markdown);
    text.replace(whitespaceRun, QStringLiteral(" "));
    return trimWhitespace(text);
}

QString stripLeadingMarkers(const QString& text) {
    qsizetype start = 0;
    // Stops at the first other character: "## Setup" gives "Setup" and "- item" gives "item".
    while (start < text.size() && QStringLiteral("#>-| ").contains(text.at(start)))
        ++start;
    return text.mid(start);
}

std::optional<QString> snippet(const QString& query, const QString& markdown) {
    constexpr qsizetype before = 20;
    constexpr qsizetype after = 130;
    const QString trimmed = HelpSearch::query(query);
    if (trimmed.isEmpty()) return std::nullopt;
    const QString plain = plainText(markdown);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, plain);
    const std::optional<TextRange> match = findFrom(plain, trimmed, 0, finder);
    if (!match) return std::nullopt;

    // The window is counted in graphemes, so the cut never splits an accented or combined
    // character.
    const std::vector<qsizetype> boundaries = graphemeBoundaries(plain);
    const qsizetype length = static_cast<qsizetype>(boundaries.size()) - 1;
    const qsizetype start = characterIndex(boundaries, match->start);
    const qsizetype end = characterIndex(boundaries, match->end);
    const qsizetype from = std::max<qsizetype>(start - before, 0);
    // For a 300-grapheme text with a match spanning graphemes 50 to 55, the window is 30 to 185.
    const qsizetype to = std::min(end + after, length);

    const QString excerpt = plain.mid(boundaries[from], boundaries[to] - boundaries[from]);
    QString result = stripLeadingMarkers(trimWhitespace(excerpt));
    // The tests use the unclamped values, so "…" appears only where text was actually cut: a match
    // at grapheme 20 or earlier gets no leading ellipsis.
    if (start - before > 0) result.prepend(QChar(0x2026));
    if (end + after < length) result.append(QChar(0x2026));
    return result;
}

}  // namespace HelpSearch

}  // namespace pathlore
