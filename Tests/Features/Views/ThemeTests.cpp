#include "Features/Meterlark/Views/Theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

#include "Features/Meterlark/Views/ProviderSectionView.h"
#include "TempDir.h"
#include "ViewsTestSupport.h"

namespace meterlark {
namespace {

using testing::DesktopFonts;
using theme::TextStyle;

TEST(TextStyles, FollowTheDesktopFontWithTheirRatiosAndTheSmallFloor) {
    struct Case {
        TextStyle style;
        double at10;  // desktop 10 pt, small font 8 pt
        double at14;  // desktop 14 pt, no small font named (9 pt stands in)
    };
    const Case cases[] = {
        {TextStyle::title2, 10 * 17 / 13.0, 14 * 17 / 13.0},
        {TextStyle::title3, 10 * 15 / 13.0, 14 * 15 / 13.0},
        {TextStyle::headline, 10, 14},
        {TextStyle::body, 10, 14},
        {TextStyle::subheadline, 10 * 11 / 13.0, 14 * 11 / 13.0},
        {TextStyle::tip, 10 * 11 / 13.0, 14 * 11 / 13.0},
        // 7.7 pt would fall below the desktop's small 8 pt.
        {TextStyle::caption, 8, 14 * 10 / 13.0},
        {TextStyle::caption2, 8, 14 * 10 / 13.0},
    };
    for (const Case& c : cases) {
        {
            DesktopFonts desktop(10, 8);
            EXPECT_NEAR(theme::font(c.style).pointSizeF(), c.at10, 0.01) << static_cast<int>(c.style);
        }
        {
            DesktopFonts desktop(14);
            EXPECT_NEAR(theme::font(c.style).pointSizeF(), c.at14, 0.01) << static_cast<int>(c.style);
        }
    }
}

TEST(TextStyles, WithoutANamedSmallFontNineIsTheFloor) {
    DesktopFonts desktop(10);
    EXPECT_NEAR(theme::font(TextStyle::caption).pointSizeF(), 9, 0.01);
    EXPECT_NEAR(theme::font(TextStyle::subheadline).pointSizeF(), 9, 0.01);
    EXPECT_NEAR(theme::font(TextStyle::title2).pointSizeF(), 10 * 17 / 13.0, 0.01);
    DesktopFonts tiny(7);
    EXPECT_NEAR(theme::font(TextStyle::caption).pointSizeF(), 7, 0.01) << "never above body";
}

TEST(TextStyles, KeepTheDesktopFamilyAndTheAskedWeight) {
    DesktopFonts desktop(12, 9);
    const QFont caption = theme::font(TextStyle::caption, QFont::DemiBold);
    EXPECT_EQ(caption.family(), QApplication::font().family());
    EXPECT_EQ(caption.weight(), QFont::DemiBold);
    EXPECT_EQ(theme::font(TextStyle::headline).weight(), QFont::DemiBold);
    EXPECT_NEAR(caption.pointSizeF(), 12 * 10 / 13.0, 0.01);
}

TEST(TextStyles, SizeTable) {
    struct Case {
        double body;
        double small;
        TextStyle style;
        double expected;
    };
    const Case cases[] = {
        {13, 11, TextStyle::caption, 11},   // the floor
        {26, 11, TextStyle::caption, 20},   // the ratio, above the floor
        {13, 13, TextStyle::title2, 17},    // larger styles never floor down
        {13, 20, TextStyle::caption, 13},   // a small size above body stops at body
        {16, 16, TextStyle::caption2, 16},  // no small size: body is the smallest
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(theme::textSize(c.style, c.body, c.small), c.expected)
            << c.body << " " << c.small << " " << static_cast<int>(c.style);
    }
}

}  // namespace
}  // namespace meterlark

namespace meterlark {
namespace {

// One unit per character, so the cases read as they break.
int characters(const QString& text) {
    return static_cast<int>(text.size());
}

TEST(LineBreaking, BetweenPartsFirstThenWordsNeverInsideAFigure) {
    struct Case {
        const char* text;
        int width;
        QStringList lines;
    };
    const Case cases[] = {
        {"≈ $0.45+ · 220K tokens · 24 hours", 40, {"≈ $0.45+ · 220K tokens · 24 hours"}},
        // Not "… · 24" / "hours".
        {"≈ $0.45+ · 220K tokens · 24 hours", 26, {"≈ $0.45+ · 220K tokens ·", "24 hours"}},
        {"≈ $0.45+ · 220K tokens · 24 hours", 22, {"≈ $0.45+ ·", "220K tokens · 24 hours"}},
        // Not "… 58/" / "day est.".
        {"≈ 8.33 credits/hour · 58/day est.", 27, {"≈ 8.33 credits/hour ·", "58/day est."}},
        // Not "… 1426 min" / "observed".
        {"≈ 12.5 · 1426 min observed", 20, {"≈ 12.5 ·", "1426 min observed"}},
        // A part too wide for a line of its own breaks between words, keeping figures whole.
        {"Resets in 3d 12h 0m", 12, {"Resets in", "3d 12h 0m"}},
        // A month name stays with the day after it, abbreviated or in full: not "… Dec" / "17, …".
        {"Last updated Dec 17, 2026, 8:38:15\u202fAM", 24, {"Last updated", "Dec 17, 2026, 8:38:15\u202fAM"}},
        {"Last updated December 17, 2026", 21, {"Last updated", "December 17, 2026"}},
        // ... but only with a number: a month before a word still breaks after it.
        {"Usage since May began", 9, {"Usage", "since May", "began"}},
        // A date too wide for a line breaks after its month all the same.
        {"Dec 17, 2026", 6, {"Dec", "17,", "2026"}},
        {"Balance changes between refreshes; top-ups can hide spending.",
         20,
         {"Balance changes", "between refreshes;", "top-ups can hide", "spending."}},
        {"Update failed · showing previous values", 20, {"Update failed ·", "showing previous", "values"}},
        // A figure too wide for a line breaks after its symbol first, then at its spaces, and a
        // word at its characters.
        {"≈ 8.33 credits/hour · 58/day est.", 20, {"≈", "8.33 credits/hour ·", "58/day est."}},
        {"≈ 1234567 tokens", 10, {"≈", "1234567", "tokens"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"first\nsecond line", 6, {"first", "second", "line"}},
        {"", 10, {""}},
        {"ab", 0, {"a", "b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(theme::breakLines(QString::fromUtf8(c.text), c.width, characters), c.lines)
            << c.text << " at " << c.width;
    }
}

// Month names come from the user's locale, as the dates do.
TEST(LineBreaking, KeepsAMonthWithItsNumberInTheUsersLocale) {
    struct Case {
        const char* locale;
        const char* text;
        int width;
        QStringList lines;
    };
    const Case cases[] = {
        // Day first: not "… 17 déc." / "2026, …".
        {"fr_FR.UTF-8",
         "Last updated 17 déc. 2026, 08:38:15",
         22,
         {"Last updated", "17 déc. 2026, 08:38:15"}},
        {"de_DE.UTF-8", "Zuletzt 17. Dez. 2026", 16, {"Zuletzt", "17. Dez. 2026"}},
        {"de_DE.UTF-8", "Zuletzt 17. Dezember 2026", 20, {"Zuletzt", "17. Dezember 2026"}},
        // Another language's month is a word like any other.
        {"de_DE.UTF-8", "Last updated Dec 17, 2026", 16, {"Last updated Dec", "17, 2026"}},
    };
    for (const Case& c : cases) {
        testing::ScopedEnv locale("LC_ALL", c.locale);
        EXPECT_EQ(theme::breakLines(QString::fromUtf8(c.text), c.width, characters), c.lines)
            << c.locale << ": " << c.text << " at " << c.width;
    }
}

TEST(LineBreaking, TheCardFooterBreaksOnlyBeforeItsDate) {
    const auto lastUpdated = Date::fromUnix(1797496695);  // Dec 17, 2026, 8:38:15 AM UTC
    for (const char* locale : {"en_US.UTF-8", "en_GB.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8"}) {
        testing::ScopedEnv env("LC_ALL", locale);
        const QString footer = ProviderSectionView::refreshLine(false, lastUpdated).value_or(QString());
        const QString date = footer.mid(QStringLiteral("Last updated ").size());
        EXPECT_EQ(theme::breakLines(footer, static_cast<int>(date.size()), characters),
                  QStringList({"Last updated", date}))
            << locale;
    }
}

}  // namespace
}  // namespace meterlark
