#include "Features/Meterlark/Views/Theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

#include <optional>
#include <string>

#include "Features/Meterlark/Views/ProviderSectionView.h"
#include "TempDir.h"
#include "ViewsTestSupport.h"

namespace meterlark {
namespace {

using testing::DesktopFonts;
using theme::TextStyle;

// Every style at the desktop sizes users have, with no small font named (the bare window manager,
// GNOME, a KDE theme without one) and with KDE's usual 8 pt one.
TEST(TextStyles, SizeTableKeepsTheHierarchyAtEveryDesktopSize) {
    struct Case {
        double body;
        std::optional<double> small;
        double title2, title3, subheadline, caption;
    };
    const Case cases[] = {
        // The bare session's 9 pt: captions at the legible 7 pt, not lifted to body.
        {9, std::nullopt, 9 * 17 / 13.0, 9 * 15 / 13.0, 9 * 11 / 13.0, 7},
        {10, std::nullopt, 10 * 17 / 13.0, 10 * 15 / 13.0, 10 * 11 / 13.0, 10 * 10 / 13.0},
        {11, std::nullopt, 11 * 17 / 13.0, 11 * 15 / 13.0, 11 * 11 / 13.0, 11 * 10 / 13.0},
        {14, std::nullopt, 14 * 17 / 13.0, 14 * 15 / 13.0, 14 * 11 / 13.0, 14 * 10 / 13.0},
        // A named small font is the floor where the ratio falls below it.
        {9, 8, 9 * 17 / 13.0, 9 * 15 / 13.0, 8, 8},
        {10, 8, 10 * 17 / 13.0, 10 * 15 / 13.0, 10 * 11 / 13.0, 8},
        {11, 8, 11 * 17 / 13.0, 11 * 15 / 13.0, 11 * 11 / 13.0, 11 * 10 / 13.0},
        {14, 8, 14 * 17 / 13.0, 14 * 15 / 13.0, 14 * 11 / 13.0, 14 * 10 / 13.0},
        // A small font as large as body, or larger, still leaves captions a step below it.
        {9, 9, 9 * 17 / 13.0, 9 * 15 / 13.0, 9 * 12 / 13.0, 9 * 12 / 13.0},
        {10, 12, 10 * 17 / 13.0, 10 * 15 / 13.0, 10 * 12 / 13.0, 10 * 12 / 13.0},
        // Below the legible size body decides: captions stay smaller still.
        {7, std::nullopt, 7 * 17 / 13.0, 7 * 15 / 13.0, 7 * 12 / 13.0, 7 * 12 / 13.0},
    };
    for (const Case& c : cases) {
        const std::string where = std::to_string(c.body) + " pt, small " +
                                  (c.small ? std::to_string(*c.small) : std::string("none"));
        const auto size = [&](TextStyle style) { return theme::textSize(style, c.body, c.small); };
        EXPECT_NEAR(size(TextStyle::title2), c.title2, 1e-9) << where;
        EXPECT_NEAR(size(TextStyle::title3), c.title3, 1e-9) << where;
        EXPECT_NEAR(size(TextStyle::headline), c.body, 1e-9) << where;
        EXPECT_NEAR(size(TextStyle::body), c.body, 1e-9) << where;
        EXPECT_NEAR(size(TextStyle::subheadline), c.subheadline, 1e-9) << where;
        EXPECT_NEAR(size(TextStyle::tip), c.subheadline, 1e-9) << where;
        EXPECT_NEAR(size(TextStyle::caption), c.caption, 1e-9) << where;
        EXPECT_NEAR(size(TextStyle::caption2), c.caption, 1e-9) << where;
        // The order the card's lines rely on, whatever the floor did.
        EXPECT_GT(size(TextStyle::title2), size(TextStyle::title3)) << where;
        EXPECT_GT(size(TextStyle::title3), c.body) << where;
        EXPECT_LT(size(TextStyle::subheadline), c.body) << where;
        EXPECT_LE(size(TextStyle::caption), size(TextStyle::subheadline)) << where;
    }
}

// The sizes reach the fonts: the desktop's default and small fonts as Qt holds them.
TEST(TextStyles, FontsFollowTheDesktopsFonts) {
    {
        DesktopFonts bare(9);
        EXPECT_NEAR(theme::font(TextStyle::body).pointSizeF(), 9, 0.01);
        EXPECT_NEAR(theme::font(TextStyle::caption).pointSizeF(), 7, 0.01);
        EXPECT_NEAR(theme::font(TextStyle::subheadline).pointSizeF(), 9 * 11 / 13.0, 0.01);
        EXPECT_NEAR(theme::font(TextStyle::title3).pointSizeF(), 9 * 15 / 13.0, 0.01);
    }
    {
        DesktopFonts named(9, 8);
        EXPECT_NEAR(theme::font(TextStyle::caption).pointSizeF(), 8, 0.01);
        EXPECT_NEAR(theme::font(TextStyle::body).pointSizeF(), 9, 0.01);
    }
    {
        DesktopFonts large(14);
        EXPECT_NEAR(theme::font(TextStyle::caption2).pointSizeF(), 14 * 10 / 13.0, 0.01);
        EXPECT_NEAR(theme::font(TextStyle::title2).pointSizeF(), 14 * 17 / 13.0, 0.01);
    }
    // A desktop font given in pixels keeps its unit: 12 px is 9 pt.
    QFont pixels = QApplication::font();
    const QFont saved = pixels;
    pixels.setPixelSize(12);
    QApplication::setFont(pixels);
    EXPECT_EQ(theme::font(TextStyle::body).pixelSize(), 12);
    EXPECT_EQ(theme::font(TextStyle::caption).pixelSize(), 9);  // 7 pt
    EXPECT_EQ(theme::font(TextStyle::title2).pixelSize(), 16);
    QApplication::setFont(saved);
}

TEST(TextStyles, KeepTheDesktopFamilyAndTheAskedWeight) {
    DesktopFonts desktop(12, 9);
    const QFont caption = theme::font(TextStyle::caption, QFont::DemiBold);
    EXPECT_EQ(caption.family(), QApplication::font().family());
    EXPECT_EQ(caption.weight(), QFont::DemiBold);
    EXPECT_EQ(theme::font(TextStyle::headline).weight(), QFont::DemiBold);
    EXPECT_NEAR(caption.pointSizeF(), 12 * 10 / 13.0, 0.01);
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
