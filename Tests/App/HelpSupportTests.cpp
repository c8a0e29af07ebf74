// Meterlark's own help: the compiled-in pages, the fallback topic and its one log line.
#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>

#include "App/HelpSupport.h"
#include "QStringPrinter.h"
#include "System/Logger.h"
#include "System/UserDefaults.h"
#include "TempDir.h"

namespace meterlark {
namespace {

using testing::TempDir;

pathlore::HelpBundle bundleAt(const TempDir& dir) {
    return pathlore::HelpBundle{QString::fromStdString(dir.path().string())};
}

// Checks the one built-in topic returned when the bundle yields no usable pages: the fixed window
// title, no image base URL, and a single "help-unavailable" topic whose markdown opens with its
// own title as a heading.
void expectFallback(const pathlore::HelpContent& content) {
    EXPECT_EQ(content.windowTitle, QStringLiteral("Meterlark Help"));
    EXPECT_EQ(content.imageBaseURL, std::nullopt);
    ASSERT_EQ(content.topics.size(), 1u);
    EXPECT_EQ(
        content.topics[0],
        (pathlore::HelpTopic{QStringLiteral("help-unavailable"), QStringLiteral("Help Unavailable"),
                             QStringLiteral("# Help Unavailable\n\nThe help content could not be loaded.\n\n"
                                            "Reinstalling Meterlark should restore it."),
                             std::nullopt}));
}

// An empty folder has no help-manifest.json. Both content() calls must return the fallback, yet
// only one Error line may appear under "Help", so the loader keeps its first result instead of
// loading and logging again.
TEST(HelpSupport, MissingManifestFallsBackAndLogsOnce) {
    TempDir dir;
    LogCapture capture;
    HelpSupport::Loader loader(bundleAt(dir));
    expectFallback(loader.content());
    expectFallback(loader.content());
    const auto lines = capture.records("Help");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::Error);
    EXPECT_EQ(lines[0].message,
              "Help content failed to load: Help manifest 'help-manifest' was not found in the bundle.");
}

// Each case pairs a manifest with the exact log line it must cause. An empty topic list logs
// "contains no topics" without the "failed to load" prefix. A topic without a title is a read
// error that counts topics from 1 and puts the field name in curly quotes.
TEST(HelpSupport, UnusableManifestsFallBackWithTheirReason) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"windowTitle":"Empty","topics":[]})", "Help manifest loaded but contains no topics"},
        {R"({"topics":[{"id":"a"}]})",
         "Help content failed to load: Help manifest 'help-manifest' could not be read: Topic 1 has no "
         "“title”."},
    };
    for (const auto& [manifest, line] : cases) {
        SCOPED_TRACE(manifest);
        TempDir dir;
        // A fresh TempDir for each case keeps one manifest from leaking into the next.
        dir.write("help-manifest.json", manifest);
        LogCapture capture;
        expectFallback(HelpSupport::loadContent(bundleAt(dir)));
        ASSERT_EQ(capture.records("Help").size(), 1u);
        EXPECT_EQ(capture.records("Help")[0].level, LogLevel::Error);
        EXPECT_EQ(capture.records("Help")[0].message, line);
    }
}

// The pages that ship: every listed page is there, and every picture a page shows is too.
TEST(HelpSupport, ShippedPagesAndPicturesAllLoad) {
    LogCapture capture;
    const pathlore::HelpContent& content = HelpSupport::content();
    // Loading the shipped pages must log nothing under "Help"; any line there means the fallback
    // or a read problem.
    EXPECT_TRUE(capture.records("Help").empty());
    EXPECT_EQ(content.windowTitle, QStringLiteral("Meterlark Help"));
    ASSERT_GE(content.topics.size(), 5u);
    ASSERT_TRUE(content.imageBaseURL.has_value());
    // Captures the path inside Markdown image syntax, so "![x](a.png)" yields "a.png", which is
    // then resolved under resourceFolder() and must decode as an image.
    static const QRegularExpression image(QStringLiteral(R"(!\[[^\]]*\]\(([^)]+)\))"));
    for (const pathlore::HelpTopic& topic : content.topics) {
        SCOPED_TRACE(topic.id.toStdString());
        EXPECT_FALSE(topic.markdown.contains(QStringLiteral("could not be loaded")));
        // A page titled "Usage" must begin with "# Usage\n", so a page's title and its heading
        // cannot drift apart.
        EXPECT_TRUE(topic.markdown.startsWith(QStringLiteral("# ") + topic.title + QLatin1Char('\n')));
        for (const auto& match : image.globalMatch(topic.markdown)) {
            EXPECT_FALSE(
                QImage(HelpSupport::resourceFolder() + QLatin1Char('/') + match.captured(1)).isNull())
                << match.captured(1).toStdString();
        }
    }
    // Read once per process.
    EXPECT_EQ(&HelpSupport::content(), &content);
}

TEST(HelpSupport, WindowFrameIsKeptInTheDefaults) {
    auto defaults = std::make_shared<UserDefaults>();
    // The store reads and writes straight through the shared UserDefaults under whatever key it is
    // given, as the check on the defaults shows.
    const pathlore::HelpFrameStore store = HelpSupport::frameStore(defaults);
    EXPECT_EQ(store.read(QStringLiteral("MeterlarkHelpWindow")), std::nullopt);
    store.write(QStringLiteral("MeterlarkHelpWindow"), QStringLiteral("10 20 820 560"));
    EXPECT_EQ(defaults->string("MeterlarkHelpWindow"), "10 20 820 560");
    EXPECT_EQ(store.read(QStringLiteral("MeterlarkHelpWindow")), QStringLiteral("10 20 820 560"));
    // A value of another type under the same key reads back as nothing rather than as text.
    defaults->set("MeterlarkHelpWindow", int64_t{5});
    EXPECT_EQ(store.read(QStringLiteral("MeterlarkHelpWindow")), std::nullopt);
}

}  // namespace
}  // namespace meterlark
