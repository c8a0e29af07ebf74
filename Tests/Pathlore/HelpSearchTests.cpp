/*
 * Tests help search and the help view model. HelpBodyText turns markdown into readable plain text.
 * HelpSearch finds case-insensitive, accent-sensitive matches over whole characters, trims
 * queries, and cuts snippets around the first match. HelpViewModel combines these to filter
 * topics, build per-topic hits, keep the selection on a visible topic, and emit change signals
 * only for real changes. Most checks are parameter tables named after the rule each row shows.
 */
#include <gtest/gtest.h>

#include "QStringPrinter.h"

#include <QSignalSpy>

#include "Pathlore/Search/HelpSearch.h"
#include "Pathlore/ViewModel/HelpViewModel.h"

namespace pathlore {
namespace {

QString q(const char* text) {
    return QString::fromUtf8(text);
}

struct TextCase {
    const char* name;
    const char* input;
    const char* expected;
};

class ReadablePlainText : public ::testing::TestWithParam<TextCase> {};

// Lines are processed one by one: heading and quote marks go, emphasis and link or image syntax
// reduce to their text, bullets become "•" and a tab, and ordered markers keep the number before a
// tab. Fenced blocks pass through verbatim without their fence lines.
TEST_P(ReadablePlainText, DropsMarkdownMarks) {
    EXPECT_EQ(HelpBodyText::readablePlainText(q(GetParam().input)), q(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ReadablePlainText,
    ::testing::Values(TextCase{"heading", "## The **bold** part", "The bold part"},
                      TextCase{"bulletWithLink", "- See [the guide](https://example.com/guide) now",
                               "•\tSee the guide now"},
                      TextCase{"starAndPlusBullets", "* one\n+ two", "•\tone\n•\ttwo"},
                      TextCase{"orderedItem", "12. Open `Settings`", "12.\tOpen Settings"},
                      TextCase{"decimalIsNoMarker", "3.5 litres", "3.5 litres"},
                      TextCase{"letterBeforeNumber", "a1. item", "a1. item"},
                      TextCase{"dashWithoutSpace", "-word", "-word"},
                      TextCase{"inlineMarksButUnderscores", "~~gone~~ *a* `b` snake_case",
                               "gone a b snake_case"},
                      TextCase{"image", "![Panel](panel.png)", "Panel"},
                      TextCase{"quote", ">  quoted *text*", "quoted text"},
                      TextCase{"nestedQuoteKeepsSecondMark", "> > deep", "> deep"},
                      TextCase{"fencedVerbatim", "```sh\n  a *b*\n```\nafter", "  a *b*\nafter"},
                      TextCase{"tildeFence", "~~~\n# not a heading\n~~~", "# not a heading"},
                      TextCase{"blankAndIndented", "one\n\n    two", "one\n\ntwo"},
                      TextCase{"commentLineOnly", "<!-- hidden\nshown -->", "shown -->"},
                      TextCase{"tableRowKeepsBars", "| a | b |", "| a | b |"}),
    [](const auto& info) { return std::string(info.param.name); });

struct MatchCase {
    const char* name;
    const char* query;
    const char* text;
    std::vector<TextRange> ranges;
};

class MatchRanges : public ::testing::TestWithParam<MatchCase> {};

// Ranges are start and end offsets in UTF-16 units into the text, such as 4 to 9 for "PANEL". Case
// is ignored but accents are not, so "resume" misses "résumé" while "RÉSUMÉ" matches at 3 to 9.
TEST_P(MatchRanges, FindsEveryMatchIgnoringCaseButNotAccents) {
    EXPECT_EQ(HelpSearch::matchRanges(q(GetParam().query), q(GetParam().text)), GetParam().ranges);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MatchRanges,
    ::testing::Values(MatchCase{"ignoresCase", "Panel", "the PANEL and the panel", {{4, 9}, {18, 23}}},
                      MatchCase{"accentsCount", "resume", "my résumé", {}},
                      MatchCase{"accentedQuery", "RÉSUMÉ", "my résumé", {{3, 9}}},
                      // "e" followed by a combining acute accent is one character, "é".
                      MatchCase{"neverInsideACharacter", "re", "re\u0301sume\u0301", {}},
                      MatchCase{"wholeCombinedCharacter", "re\u0301", "re\u0301sume\u0301", {{0, 3}}},
                      MatchCase{"noOverlap", "aa", "aaaaa", {{0, 2}, {2, 4}}},
                      MatchCase{"emptyQuery", "", "text", {}}, MatchCase{"emptyText", "a", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Leading and trailing spaces, tabs and newlines are trimmed. Highlighting returns the full text
// with ranges for the trimmed query: "tray" matches "Tray" at 0–4 and "tray" at 14–18. A blank
// query gives no ranges.
TEST(HelpSearch, QueryAndHighlightingTrimTheSearchText) {
    EXPECT_EQ(HelpSearch::query(q(" \t\n shortcut \n")), QStringLiteral("shortcut"));
    EXPECT_TRUE(HelpSearch::query(q("  \n\t")).isEmpty());
    EXPECT_EQ(HelpSearch::highlighting(q("  tray "), q("Tray item and tray")),
              (HighlightedText{q("Tray item and tray"), {{0, 4}, {14, 18}}}));
    EXPECT_EQ(HelpSearch::highlighting(q("   "), q("Tray")), (HighlightedText{q("Tray"), {}}));
}

// plainText joins lines and tabs into single spaces and drops emphasis and link syntax, but keeps
// "#" and "-". stripLeadingMarkers removes only the run of marks at the start, so the later "#"
// stays.
TEST(HelpSearch, PlainTextIsOneLine) {
    EXPECT_EQ(HelpSearch::plainText(q("# Title\n\nSome **bold**\ttext\n- [link](x.md)\n")),
              q("# Title Some bold text - link"));
    EXPECT_EQ(HelpSearch::stripLeadingMarkers(q("## > - | text # kept")), q("text # kept"));
}

struct SnippetCase {
    const char* name;
    const char* query;
    std::string markdown;
    std::optional<QString> snippet;
};

class Snippet : public ::testing::TestWithParam<SnippetCase> {};

// The excerpt keeps up to 20 characters before the first match, adding "…" when text was cut
// there. It is taken from the readable plain text, not the raw markdown.
TEST_P(Snippet, ExcerptsAroundTheFirstMatch) {
    EXPECT_EQ(HelpSearch::snippet(q(GetParam().query), QString::fromStdString(GetParam().markdown)),
              GetParam().snippet);
}

// Two copies give exactly 20 characters, the most kept before a match.
const std::string kDigits = "0123456789";

INSTANTIATE_TEST_SUITE_P(
    Pages, Snippet,
    ::testing::Values(
        SnippetCase{"matchNearStart", "match", "01234match rest", q("01234match rest")},
        // Starting at character 21 leaves 20 before it: the excerpt starts at character 1.
        SnippetCase{"matchAtTwentyOne", "match", "x" + kDigits + kDigits + "match end",
                    q("…") + QString::fromStdString(kDigits + kDigits) + q("match end")},
        SnippetCase{"longTail", "match", "match " + std::string(200, 'y'),
                    q("match ") + QString(129, QLatin1Char('y')) + q("…")},
        SnippetCase{"tailJustFits", "match", "match" + std::string(129, 'y'),
                    q("match") + QString(129, QLatin1Char('y'))},
        SnippetCase{"leadingMarkersGo", "word", "## > - | word", q("word")},
        // Twenty characters before the match, each a letter with a combining mark: counted as one each.
        SnippetCase{"countsCharactersNotUnits", "match",
                    [] {
                        std::string s;
                        for (int i = 0; i < 21; ++i)
                            s += "e\xcc\x81";
                        return s + "match";
                    }(),
                    [] {
                        QString s = q("…");
                        for (int i = 0; i < 20; ++i)
                            s += q("e\u0301");
                        return s + q("match");
                    }()},
        SnippetCase{"onlyInLinkTarget", "guide", "Read [this](guide.md) first", std::nullopt},
        SnippetCase{"noMatch", "absent", "present", std::nullopt},
        SnippetCase{"blankQuery", "  ", "anything", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

HelpTopic topic(const char* id, const char* title, const char* markdown,
                std::optional<QString> group = std::nullopt) {
    return HelpTopic{q(id), q(title), q(markdown), std::move(group)};
}

// "Shared word" appears in a and c, the link target "guide.md" only in b's markdown, and "résumé"
// only in c. Only c has a group, "More".
HelpContent threeTopics() {
    return HelpContent{{topic("a", "Alpha", "Shared word and apples."),
                        topic("b", "Beta", "Only bananas. See [the guide](guide.md)."),
                        topic("c", "Gamma", "Shared word, my résumé.", QStringLiteral("More"))},
                       QStringLiteral("Help"),
                       std::nullopt};
}

std::vector<QString> ids(const std::vector<HelpTopic>& topics) {
    std::vector<QString> result;
    for (const HelpTopic& t : topics)
        result.push_back(t.id);
    return result;
}

// The first topic is selected at the start. With no content there is no selection, and
// hasNoSearchResults stays false because no search is running.
TEST(HelpViewModel, StartsOnTheFirstTopicWithNoSearch) {
    HelpViewModel model(threeTopics());
    EXPECT_EQ(model.selection(), QStringLiteral("a"));
    EXPECT_FALSE(model.isSearching());
    EXPECT_EQ(ids(model.filteredTopics()), (std::vector<QString>{"a", "b", "c"}));
    EXPECT_TRUE(model.searchHits().empty());

    HelpViewModel empty(HelpContent{{}, QStringLiteral("Help"), std::nullopt});
    EXPECT_EQ(empty.selection(), std::nullopt);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.hasNoSearchResults());
}

struct FilterCase {
    const char* name;
    const char* searchText;
    std::vector<QString> filtered;
};

class Filter : public ::testing::TestWithParam<FilterCase> {};

// Filtering looks at titles and raw markdown, so the link target "guide.md" still finds b.
// hasNoSearchResults is true only while searching with nothing matched.
TEST_P(Filter, MatchesTitlesAndMarkdown) {
    HelpViewModel model(threeTopics());
    model.setSearchText(q(GetParam().searchText));
    EXPECT_EQ(ids(model.filteredTopics()), GetParam().filtered);
    EXPECT_EQ(model.hasNoSearchResults(), model.isSearching() && GetParam().filtered.empty());
}

INSTANTIATE_TEST_SUITE_P(Queries, Filter,
                         ::testing::Values(FilterCase{"title", "beta", {"b"}},
                                           FilterCase{"body", "SHARED WORD", {"a", "c"}},
                                           FilterCase{"spacesAround", "  apples \n", {"a"}},
                                           FilterCase{"linkTarget", "guide.md", {"b"}},
                                           FilterCase{"accentsCount", "resume", {}},
                                           FilterCase{"accented", "Résumé", {"c"}},
                                           FilterCase{"blankIsNoSearch", "   ", {"a", "b", "c"}},
                                           FilterCase{"nothing", "zebra", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// "a" matches all three titles: Alpha, Beta and Gamma.
TEST(HelpViewModel, HitsMarkTitlesAndSnippets) {
    HelpViewModel model(threeTopics());
    model.setSearchText(QStringLiteral("a"));
    ASSERT_EQ(model.searchHits().size(), 3u);

    model.setSearchText(QStringLiteral("guide"));
    const std::optional<HelpSearchHit> linkOnly = model.hit(QStringLiteral("b"));
    ASSERT_TRUE(linkOnly.has_value());
    // The bracketed text "the guide" matches in the plain text.
    ASSERT_TRUE(linkOnly->snippet.has_value());
    // The plain text is "Only bananas. See the guide." with "guide" at 22, so the excerpt starts
    // at 2 behind "…". The match then sits at 21–26, counting the "…".
    EXPECT_EQ(linkOnly->snippet->text, q("…ly bananas. See the guide."));
    EXPECT_EQ(linkOnly->snippet->ranges, (std::vector<TextRange>{{21, 26}}));

    model.setSearchText(QStringLiteral("guide.md"));
    ASSERT_TRUE(model.hit(QStringLiteral("b")).has_value());
    // "guide.md" matches only b's raw markdown, so b is a hit without a snippet, and a is not a
    // hit.
    EXPECT_EQ(model.hit(QStringLiteral("b"))->snippet, std::nullopt);
    EXPECT_EQ(model.hit(QStringLiteral("a")), std::nullopt);

    model.setSearchText(QStringLiteral("gamma"));
    const std::optional<HelpSearchHit> titleOnly = model.hit(QStringLiteral("c"));
    ASSERT_TRUE(titleOnly.has_value());
    EXPECT_EQ(titleOnly->highlightedTitle, (HighlightedText{q("Gamma"), {{0, 5}}}));
    EXPECT_EQ(titleOnly->snippet, std::nullopt);
    // Only c matches, so only its group "More" remains after filtering.
    EXPECT_EQ(model.filteredGroups().size(), 1u);
    EXPECT_EQ(model.filteredGroups().front().name, QStringLiteral("More"));
}

struct ReconcileCase {
    const char* name;
    std::optional<QString> selection;
    const char* searchText;
    std::optional<QString> after;
};

class Reconcile : public ::testing::TestWithParam<ReconcileCase> {};

// A selection hidden by the filter moves to the first filtered topic, and a visible one stays.
// When nothing matches, the selection is kept. A missing or unknown selection falls back to the
// first topic.
TEST_P(Reconcile, KeepsAVisibleSelection) {
    HelpViewModel model(threeTopics());
    model.setSelection(GetParam().selection);
    model.setSearchText(q(GetParam().searchText));
    model.reconcileSelectionWithFilter();
    EXPECT_EQ(model.selection(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Selections, Reconcile,
    ::testing::Values(ReconcileCase{"hiddenMovesToFirst", QStringLiteral("b"), "shared", QStringLiteral("a")},
                      ReconcileCase{"visibleStays", QStringLiteral("c"), "shared", QStringLiteral("c")},
                      ReconcileCase{"noMatchKeeps", QStringLiteral("b"), "zebra", QStringLiteral("b")},
                      ReconcileCase{"noneGetsFirst", std::nullopt, "", QStringLiteral("a")},
                      ReconcileCase{"unknownGetsFirst", QStringLiteral("gone"), "", QStringLiteral("a")}),
    [](const auto& info) { return std::string(info.param.name); });

// selectedTopic looks up all topics regardless of the filter; an unknown id gives std::nullopt.
TEST(HelpViewModel, SelectedTopicIgnoresTheFilter) {
    HelpViewModel model(threeTopics());
    model.setSelection(QStringLiteral("b"));
    model.setSearchText(QStringLiteral("shared"));
    ASSERT_TRUE(model.selectedTopic().has_value());
    EXPECT_EQ(model.selectedTopic()->id, QStringLiteral("b"));
    model.setSelection(QStringLiteral("gone"));
    EXPECT_EQ(model.selectedTopic(), std::nullopt);
}

// The model starts with selection "a" and empty search text, so writing those same values emits
// nothing. Each real change emits exactly one signal.
TEST(HelpViewModel, WritingTheSameValueNotifiesNobody) {
    HelpViewModel model(threeTopics());
    QSignalSpy selection(&model, &HelpViewModel::selectionChanged);
    QSignalSpy search(&model, &HelpViewModel::searchTextChanged);
    model.setSelection(QStringLiteral("a"));
    model.setSearchText(QString());
    EXPECT_EQ(selection.count(), 0);
    EXPECT_EQ(search.count(), 0);
    model.setSelection(QStringLiteral("b"));
    model.setSearchText(QStringLiteral("x"));
    EXPECT_EQ(selection.count(), 1);
    EXPECT_EQ(search.count(), 1);
}

}  // namespace
}  // namespace pathlore
