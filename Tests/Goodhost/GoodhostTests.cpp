/*
 * Checks the host-side helpers: the URLs and feedback settings a GoodhostConfig derives, the About
 * window's credit links, markup and single dialog, the donate label, the menu actions the switches
 * add, and the URL opener. Each test starts from requiredOnly() and changes one thing. The opener
 * tests replace xdg-open with a shell script in a temporary folder that records its arguments, so
 * they read the exact argument list and exit status without starting a browser.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QUrlQuery>

#include <filesystem>

#include "Goodhost/GoodhostAbout.h"
#include "Goodhost/GoodhostConfig.h"
#include "Goodhost/UrlOpener.h"
#include "SpinUntil.h"
#include "TempDir.h"

namespace goodhost {
namespace {

using meterlark::testing::spinUntil;
using meterlark::testing::TempDir;

// Only the members the tests treat as required are set; website, privacy address, support email
// and log provider stay empty, so each test adds just what it checks.
GoodhostConfig requiredOnly() {
    GoodhostConfig config;
    config.appID = QStringLiteral("meterlark");
    config.appName = QStringLiteral("Meterlark");
    config.accent = QColor(10, 132, 255);
    config.feedbackEndpoint = GoodhostConfig::defaultFeedbackEndpoint(QStringLiteral("maker.invalid"));
    config.donateBaseURL = GoodhostConfig::defaultDonateBaseURL(QStringLiteral("maker.invalid"));
    return config;
}

TEST(GoodhostConfigTests, DefaultsLiveOnTheMakersHost) {
    EXPECT_EQ(GoodhostConfig::defaultFeedbackEndpoint(QStringLiteral("maker.invalid")).toString(),
              "https://maker.invalid/feedback-submit.php");
    EXPECT_EQ(GoodhostConfig::defaultDonateBaseURL(QStringLiteral("maker.invalid")).toString(),
              "https://maker.invalid/donate.html");
}

TEST(GoodhostConfigTests, DonateURLAppendsTheSlug) {
    struct Case {
        QString base;
        QString appID;
        QString expected;
    } cases[] = {
        {"https://maker.invalid/donate.html", "meterlark", "https://maker.invalid/donate.html?app=meterlark"},
        {"https://maker.invalid/donate.html?a=1", "meterlark",
         "https://maker.invalid/donate.html?a=1&app=meterlark"},
        {"https://maker.invalid/donate.html?app=old", "meterlark",
         "https://maker.invalid/donate.html?app=old&app=meterlark"},
        {"https://maker.invalid/donate.html", "", "https://maker.invalid/donate.html?app="},
        {"https://maker.invalid/donate.html", "a b&c=d",
         "https://maker.invalid/donate.html?app=a%20b%26c%3Dd"},
        {"https://maker.invalid/donate.html#top", "x", "https://maker.invalid/donate.html?app=x#top"},
    };
    // Each case shows one rule: app= goes after any query already there, even beside an existing
    // app parameter; an empty ID still adds app=; the ID is percent-encoded; a fragment stays
    // after the new query. FullyEncoded makes the comparison see the encoded form.
    for (const auto& c : cases) {
        GoodhostConfig config = requiredOnly();
        config.donateBaseURL = QUrl(c.base);
        config.appID = c.appID;
        EXPECT_EQ(config.donateURL().toString(QUrl::FullyEncoded), c.expected) << c.base.toStdString();
    }
    GoodhostConfig broken = requiredOnly();
    // The unclosed bracket makes the base invalid, and donateURL must hand it back unchanged.
    broken.donateBaseURL = QUrl(QStringLiteral("http://[::1"));
    ASSERT_FALSE(broken.donateBaseURL.isValid());
    EXPECT_EQ(broken.donateURL(), broken.donateBaseURL) << "an invalid base is returned unchanged";
}

TEST(GoodhostConfigTests, FeedbackConfigCarriesTheFourMembers) {
    GoodhostConfig config = requiredOnly();
    murmur::FeedbackConfig plain = config.feedbackConfig();
    EXPECT_EQ(plain.appID, "meterlark");
    EXPECT_EQ(plain.endpoint, "https://maker.invalid/feedback-submit.php");
    EXPECT_EQ(plain.accent, (murmur::AccentColor{10, 132, 255}));
    EXPECT_FALSE(plain.logProvider) << "no provider, so the form offers no log";

    config.logProvider = [] { return std::optional<std::string>("recent lines"); };
    const murmur::FeedbackConfig withLog = config.feedbackConfig();
    ASSERT_TRUE(withLog.logProvider);
    EXPECT_EQ(withLog.logProvider(), "recent lines");
}

TEST(GoodhostAboutTests, CreditLinks) {
    using Link = GoodhostAbout::Link;
    const GoodhostConfig minimal = requiredOnly();
    // With no website, privacy address or email, the only link is the tip jar, which is donateURL
    // with the slug.
    EXPECT_EQ(GoodhostAbout::creditLinks(minimal),
              (std::vector<Link>{{"Tip Jar", QUrl("https://maker.invalid/donate.html?app=meterlark")}}));

    GoodhostConfig full = requiredOnly();
    full.websiteURL = QUrl("https://maker.invalid/");
    full.privacyURL = QUrl("https://maker.invalid/privacy");
    full.supportEmail = QStringLiteral("help@maker.invalid");
    const auto links = GoodhostAbout::creditLinks(full);
    // Links come in a fixed order, Website, Tip Jar, Privacy, Email, and the email becomes a
    // mailto: URL.
    ASSERT_EQ(links.size(), 4u);
    EXPECT_EQ(links[0], (Link{"Website", QUrl("https://maker.invalid/")}));
    EXPECT_EQ(links[1].title, "Tip Jar");
    EXPECT_EQ(links[2], (Link{"Privacy", QUrl("https://maker.invalid/privacy")}));
    EXPECT_EQ(links[3], (Link{"Email", QUrl("mailto:help@maker.invalid")}));

    full.supportEmail = QStringLiteral("not an address");
    EXPECT_EQ(GoodhostAbout::creditLinks(full).size(), 3u) << "no Email link when the address makes no URL";
}

TEST(GoodhostAboutTests, CreditsMarkup) {
    EXPECT_EQ(GoodhostAbout::creditsHtml({}, Qt::blue), "");
    const QString one =
        GoodhostAbout::creditsHtml({{"Tip Jar", QUrl("https://maker.invalid/d?app=x")}}, QColor("#0a84ff"));
    EXPECT_EQ(one,
              "<a href=\"https://maker.invalid/d?app=x\" style=\"color:#0a84ff; text-decoration:none\">Tip "
              "Jar</a>");
    const QString two = GoodhostAbout::creditsHtml(
        {{"A&B", QUrl("https://a.invalid/")}, {"C", QUrl("https://c.invalid/?q=\"x\"")}}, Qt::blue);
    // Titles are HTML-escaped and links are joined by four non-breaking spaces; the quote in the
    // second URL must not appear raw, or it would close the href attribute early.
    EXPECT_TRUE(two.contains(">A&amp;B</a>&nbsp;&nbsp;&nbsp;&nbsp;<a ")) << two.toStdString();
    EXPECT_FALSE(two.contains("\"x\"")) << "a quote in a URL cannot end the attribute";
}

TEST(GoodhostAboutTests, OneWindowWithNameVersionAndLinks) {
    // The window reads name, version and the applicationBuild property from the application, hence
    // "Version 0.1.0 (7)"; the property is cleared at the end so later tests do not see it.
    QCoreApplication::setApplicationName(QStringLiteral("Meterlark"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    qApp->setProperty("applicationBuild", QStringLiteral("7"));
    QDialog* dialog = GoodhostAbout::show(requiredOnly());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "About Meterlark");
    EXPECT_EQ(dialog->findChild<QLabel*>("version")->text(), "Version 0.1.0 (7)");
    EXPECT_TRUE(dialog->findChild<QLabel*>("credits")->text().contains(">Tip Jar</a>"));
    EXPECT_EQ(GoodhostAbout::show(requiredOnly()), dialog) << "a second call brings the same window forward";
    // The QPointer turns null once the dialog is deleted, so the wait ends only when closing has
    // destroyed it; after that window() reports none.
    QPointer<QDialog> open = dialog;
    dialog->close();
    EXPECT_TRUE(spinUntil([&] { return !open; }));
    EXPECT_EQ(GoodhostAbout::window(), nullptr);
    qApp->setProperty("applicationBuild", QVariant());
}

TEST(DonateLinkTests, LabelShownAsItStands) {
    const DonateLink standard(requiredOnly());
    // The link's href is the fixed "tip", and a custom label is escaped rather than read as
    // markup.
    EXPECT_EQ(standard.text(), "<a href=\"tip\">♥ Leave a Tip</a>");
    const DonateLink custom(requiredOnly(), QStringLiteral("<b>Tip</b> & thanks"));
    EXPECT_EQ(custom.text(), "<a href=\"tip\">&lt;b&gt;Tip&lt;/b&gt; &amp; thanks</a>");
}

TEST(GoodhostCommandsTests, SwitchesAddTheTipAndAbout) {
    struct Case {
        bool donate;
        bool about;
        QStringList texts;
    } cases[] = {
        {false, false, {"Send Feedback…"}},
        {true, false, {"Send Feedback…", "", "Leave a Tip"}},
        {false, true, {"Send Feedback…", "About Meterlark"}},
        {true, true, {"Send Feedback…", "", "Leave a Tip", "About Meterlark"}},
    };
    // Send Feedback comes first; the donate switch adds a separator then Leave a Tip, and the
    // about switch adds an item named from appName. Separators are recorded as empty strings so
    // the list shows where they sit.
    for (const auto& c : cases) {
        QObject owner;
        QStringList texts;
        for (const QAction* action :
             GoodhostCommands(requiredOnly(), c.donate, c.about).makeActions(&owner)) {
            texts << (action->isSeparator() ? QString() : action->text());
        }
        EXPECT_EQ(texts, c.texts) << c.donate << c.about;
    }
}

// A stand-in for xdg-open that records its arguments and exits with `status`.
std::filesystem::path stubOpener(const TempDir& dir, int status) {
    // The script writes its argument count, then each argument on its own line, to a file named
    // after itself plus .args, and exits with the given status; owner_all lets it run.
    const auto path = dir.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.args\"\nexit " +
                                                std::to_string(status) + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

std::optional<bool> openAndWait(const QUrl& url, const QString& program) {
    std::optional<bool> answer;
    openUrl(
        url, [&answer](bool opened) { answer = opened; }, program);
    // The callback sets answer; the wait gives up after 10000, so a missing callback leaves
    // nullopt and fails the check instead of hanging.
    spinUntil([&] { return answer.has_value(); }, 10000);
    return answer;
}

TEST(UrlOpenerTests, PassesTheUrlAsOneArgumentAndReadsTheExitStatus) {
    TempDir dir;
    // The query holds & and a semicolon followed by a shell command; both must reach the opener
    // inside one argument.
    const QUrl url("https://maker.invalid/donate.html?a=1&app=meterlark; rm -rf ~");
    const auto works = stubOpener(dir, 0);
    EXPECT_EQ(openAndWait(url, QString::fromStdString(works.string())), true);
    // The leading 1 is the argument count: the whole URL, fully encoded, arrives as a single
    // argument.
    EXPECT_EQ(dir.read("xdg-open.args"), "1\n" + url.toString(QUrl::FullyEncoded).toStdString() + "\n");

    const auto fails = stubOpener(dir, 4);
    // A non-zero exit status reads as not opened, and so does a program that does not exist.
    EXPECT_EQ(openAndWait(url, QString::fromStdString(fails.string())), false);
    EXPECT_EQ(openAndWait(url, QString::fromStdString((dir / "no-such-opener").string())), false);
}

}  // namespace
}  // namespace goodhost
