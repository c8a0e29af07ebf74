/*
 * Tests the update feed code: version comparison, reading an RSS appcast into Release records, the
 * https check for download pages, and checkFeed refusing an address before any request. Feeds are
 * built with the feed, item and rss fixture helpers. Each case checks either the releases read or
 * that the whole document is rejected, shown by an empty optional.
 */
#include <gtest/gtest.h>

#include "AppcastFixtures.h"
#include "Core/FileIO.h"
#include "System/Logger.h"
#include "System/Updates/UpdateFeed.h"

namespace meterlark::updates {
namespace {

using testing::feed;
using testing::item;
using testing::rss;

struct CompareCase {
    const char* a;
    const char* b;
    // Nothing means at least one side is not a valid version.
    std::optional<std::strong_ordering> expected;
};

TEST(UpdateFeed, ComparesDottedVersions) {
    using std::strong_ordering;
    // Missing trailing components count as zero and leading zeros are ignored, so "1.0" equals
    // "1.0.0". Components compare as numbers, so 1.10 is above 1.9. Anything but digits separated
    // by single dots, such as an empty component, a prefix or a suffix, makes the pair
    // incomparable.
    const CompareCase cases[] = {
        {"1.0", "1.0.0", strong_ordering::equal},
        {"01.2", "1.2", strong_ordering::equal},
        {"1.10", "1.9", strong_ordering::greater},
        {"0.2.0", "0.10.0", strong_ordering::less},
        {"1.0.1", "1.0", strong_ordering::greater},
        {"2", "1.99.99", strong_ordering::greater},
        // Longer than any integer type: compared as digits, never overflowed.
        {"1.99999999999999999999999", "1.99999999999999999999998", strong_ordering::greater},
        {"", "1.0", std::nullopt},
        {"1..2", "1.0", std::nullopt},
        {"1.0-beta", "1.0", std::nullopt},
        {"v1.0", "1.0", std::nullopt},
        {" 1.0", "1.0", std::nullopt},
        {"1.", "1.0", std::nullopt},
        {"1.0", "-1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(compareVersions(c.a, c.b), c.expected);
    }
}

TEST(UpdateFeed, ReadsReleases) {
    // The second item's link is plain http.
    const auto releases = parseAppcast(feed(item("0.2.0") + item("0.1.5", "http://example.org/")));
    ASSERT_TRUE(releases);
    ASSERT_EQ(releases->size(), 2u);
    EXPECT_EQ((*releases)[0],
              (Release{"0.2.0", "Meterlark 0.2.0", "https://example.org/meterlark/", "Fixes."}));
    EXPECT_EQ((*releases)[1].downloadPage, "");  // only https pages are offered
}

TEST(UpdateFeed, KeepsReleaseNotesAsText) {
    const auto releases =
        parseAppcast(feed(item("0.2.0", "https://example.org/",
                               "<![CDATA[<b>Bold</b> <img src=\"https://x/y.png\">]]> &amp; more")));
    ASSERT_TRUE(releases && releases->size() == 1);
    EXPECT_EQ((*releases)[0].releaseNotes, "<b>Bold</b> <img src=\"https://x/y.png\"> & more");
}

// Whoever publishes releases copies the README's sample: it must be a feed the app reads.
TEST(UpdateFeed, TheReadmesSampleFeedIsRead) {
    const auto readme = readWholeFile(METERLARK_README);
    ASSERT_TRUE(readme.ok());
    const std::string_view text = *readme.data;
    // The sample is the first xml-fenced block. 7 is the length of "```xml\n", so the substring
    // starts just after the fence and stops before the closing backticks.
    const auto start = text.find("```xml\n");
    ASSERT_NE(start, std::string_view::npos);
    const auto end = text.find("```", start + 7);
    ASSERT_NE(end, std::string_view::npos);
    const auto releases = parseAppcast(text.substr(start + 7, end - start - 7));
    ASSERT_TRUE(releases);
    ASSERT_EQ(releases->size(), 1u);
    EXPECT_EQ((*releases)[0].version, "0.2.0");
    EXPECT_TRUE(isHttpsURL((*releases)[0].downloadPage));
}

struct VersionCase {
    const char* name;
    std::string item;
    std::optional<std::string> version;  // nothing: the item is left out
};

// Our own element, or the common appcast form's short version or version, as an element of the item
// or an attribute of its enclosure.
TEST(UpdateFeed, ReadsTheVersionFromEachFormTheFeedMayUse) {
    const std::string enclosure = "<enclosure url=\"https://example.org/m.tar.gz\" length=\"1\" ";
    // The precedence the table expects is our element, then the short version, then the version. A
    // prefix only counts through the namespace it is bound to.
    const VersionCase cases[] = {
        {"our element", item("0.2.0"), "0.2.0"},
        {"the common form's element", "<item><sparkle:version> 0.2.0 </sparkle:version></item>", "0.2.0"},
        {"the common form's enclosure attribute", "<item>" + enclosure + "sparkle:version=\"0.2.0\"/></item>",
         "0.2.0"},
        {"the short version before a build number",
         "<item>" + enclosure + "sparkle:version=\"42\" sparkle:shortVersionString=\"0.2.0\"/></item>",
         "0.2.0"},
        {"the short version element before the version element",
         "<item><sparkle:version>42</sparkle:version>"
         "<sparkle:shortVersionString>0.2.0</sparkle:shortVersionString></item>",
         "0.2.0"},
        {"our element before the common form's",
         "<item><sparkle:shortVersionString>0.2.0</sparkle:shortVersionString>"
         "<meterlark:version>0.3.0</meterlark:version></item>",
         "0.3.0"},
        {"the namespace counts, not its prefix",
         "<item xmlns:s=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">" + enclosure +
             "s:version=\"0.2.0\"/></item>",
         "0.2.0"},
        {"an enclosure attribute without a namespace", "<item>" + enclosure + "version=\"0.2.0\"/></item>",
         std::nullopt},
        {"another namespace's version",
         "<item xmlns:x=\"urn:other\"><x:version>0.2.0</x:version>" + enclosure +
             "x:version=\"0.2.0\"/></item>",
         std::nullopt},
        // Falling back to "42" would announce a build number as a release forever.
        {"an unreadable short version is not passed over",
         "<item>" + enclosure + "sparkle:version=\"42\" sparkle:shortVersionString=\"0.2 beta\"/></item>",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A valid 0.0.1 item follows every case, so the feed stays readable when the case's item
        // is dropped; the count then tells whether that item was kept.
        const auto releases = parseAppcast(feed(c.item + item("0.0.1")));
        ASSERT_TRUE(releases);
        ASSERT_EQ(releases->size(), c.version ? 2u : 1u);
        if (c.version) {
            EXPECT_EQ(releases->front().version, *c.version);
        }
    }
}

struct FeedCase {
    const char* name;
    std::string xml;
    std::optional<size_t> releases;  // nothing: not a readable feed
};

TEST(UpdateFeed, TellsAFeedFromSomethingElse) {
    // An item without a version is skipped, but a feed whose items are all skipped is rejected,
    // while a feed with no items reads as zero releases. A bad link keeps its item. Truncation,
    // content after the root and any document type reject the whole document.
    const FeedCase cases[] = {
        {"no items", feed(""), 0},
        {"an item without a version is left out", feed(item("0.2.0") + "<item><title>x</title></item>"), 1},
        {"a version outside our namespace is no version",
         feed("<item><version>9.0</version></item>" + item("0.2.0")), 1},
        {"unknown elements are skipped", feed("<extra><item/></extra>" + item("0.2.0")), 1},
        {"items of which none is readable", feed("<item><title>x</title></item>"), std::nullopt},
        {"a link that is not a URL", feed(item("0.2.0", "javascript:alert(1)")), 1},
        {"empty", "", std::nullopt},
        {"not XML", "{\"version\": \"9.9\"}", std::nullopt},
        {"HTML page", "<html><body>Not found</body></html>", std::nullopt},
        {"no channel", "<rss version=\"2.0\"></rss>", std::nullopt},
        {"cut short", feed(item("0.2.0")).substr(0, 120), std::nullopt},
        {"trailing garbage", feed(item("0.2.0")) + "<rss/>", std::nullopt},
        {"a document type",
         "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\">"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>" +
             rss(item("0.2.0")),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto releases = parseAppcast(c.xml);
        // Compares the size when the feed is read, or nothing when it is rejected.
        EXPECT_EQ(releases ? std::optional(releases->size()) : std::nullopt, c.releases);
    }
}

// Neither reaches the network. A build without the maker's host hears that it has no address, not
// that its address is wrong; the log still says what the transport refused.
TEST(UpdateFeed, AReservedHostIsNoAddressRatherThanAWrongOne) {
    struct Case {
        const char* url;
        const char* message;
        const char* logged;
    };
    // The reserved host gets a message saying the build has no address. Plain http to a
    // non-loopback host is called an invalid address. Each case logs exactly one line under
    // Updates, giving the transport's reason.
    const Case cases[] = {
        {"https://meterlark.invalid/appcast.xml", "This build has no update address.",
         "Update check failed: the host name is reserved and never resolves"},
        {"http://example.org/appcast.xml", "The update feed address is not a valid https address.",
         "Update check failed: plain http is only allowed to a loopback address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        LogCapture capture;
        const auto outcome = checkFeed(defaultHttpTransport(), c.url, "0.1.0", std::chrono::seconds(5), {});
        EXPECT_EQ(outcome, (CheckOutcome{CheckOutcome::Kind::failed, std::nullopt, c.message}));
        const auto records = capture.records("Updates");
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message, c.logged);
    }
}

// A URL counts only with the https scheme and a non-empty host without spaces. File URLs, an empty
// host and the empty string are rejected.
TEST(UpdateFeed, OnlyHttpsPagesWithAHostCount) {
    EXPECT_TRUE(isHttpsURL("https://example.org/download"));
    EXPECT_FALSE(isHttpsURL("http://example.org/download"));
    EXPECT_FALSE(isHttpsURL("file:///etc/passwd"));
    EXPECT_FALSE(isHttpsURL("https:///path"));
    EXPECT_FALSE(isHttpsURL("https://exa mple.org/"));
    EXPECT_FALSE(isHttpsURL(""));
}

}  // namespace
}  // namespace meterlark::updates
