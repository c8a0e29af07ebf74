/*
 * Tests of the update feed's free functions: compareVersions on dotted versions, parseAppcast on
 * appcast XML built by the feed, item and rss fixtures, checkFeed against the default transport,
 * and isHttpsURL. Most tests are tables run under SCOPED_TRACE, so a failure names its case.
 * Together they fix what counts as a version, a feed, a release page and a failed check, and what
 * each failure logs.
 */
#include <gtest/gtest.h>

#include "AppcastFixtures.h"
#include "Platform/Logger.h"
#include "Platform/UpdateFeed.h"

namespace meterlark::updates {
namespace {

using testing::feed;
using testing::item;
using testing::rss;

struct CompareCase {
    const char* a;
    const char* b;
    // No value means at least one side is not a version.
    std::optional<std::strong_ordering> expected;
};

TEST(UpdateFeed, ComparesDottedVersions) {
    using std::strong_ordering;
    // From these rows: missing parts count as zero, leading zeros are ignored, and parts compare
    // as numbers, so 1.10 beats 1.9; empty parts, letters, suffixes, signs, spaces or a trailing
    // dot give no ordering.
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
    // The first item keeps the fixture's defaults, which read back as an https page under
    // example.org and the notes "Fixes."; the second has an http link.
    const auto releases = parseAppcast(feed(item("0.2.0") + item("0.1.5", "http://example.org/")));
    ASSERT_TRUE(releases);
    ASSERT_EQ(releases->size(), 2u);
    EXPECT_EQ((*releases)[0],
              (Release{"0.2.0", "Meterlark 0.2.0", "https://example.org/meterlark/", "Fixes."}));
    // A release whose page is not https is still listed, with an empty page.
    EXPECT_EQ((*releases)[1].downloadPage, "");  // only https pages are offered
}

TEST(UpdateFeed, KeepsReleaseNotesAsText) {
    const auto releases =
        parseAppcast(feed(item("0.2.0", "https://example.org/",
                               "<![CDATA[<b>Bold</b> <img src=\"https://x/y.png\">]]> &amp; more")));
    ASSERT_TRUE(releases && releases->size() == 1);
    EXPECT_EQ((*releases)[0].releaseNotes, "<b>Bold</b> <img src=\"https://x/y.png\"> & more");
}

struct FeedCase {
    const char* name;
    std::string xml;
    std::optional<size_t> releases;  // nothing: not a readable feed
};

TEST(UpdateFeed, TellsAFeedFromSomethingElse) {
    // A feed whose items are all unreadable is no feed, while a feed with no items reads as zero
    // releases; an unreadable item beside a readable one is just left out.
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
        // Maps a parsed feed to its release count so both sides are optional sizes.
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
    // Each case pairs the message the user sees with the transport's reason that reaches the log.
    const Case cases[] = {
        {"https://meterlark.invalid/appcast.xml", "This build has no update address.",
         "Update check failed: the host name is reserved and never resolves"},
        {"http://example.org/appcast.xml", "The update feed address is not a valid https address.",
         "Update check failed: plain http is only allowed to a loopback address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        LogCapture capture;
        // A five-second timeout and an empty final argument; both URLs fail before any request is
        // sent.
        const auto outcome = checkFeed(defaultHttpTransport(), c.url, "0.1.0", std::chrono::seconds(5), {});
        EXPECT_EQ(outcome, (CheckOutcome{CheckOutcome::Kind::failed, std::nullopt, c.message}));
        const auto records = capture.records("Updates");
        // Exactly one "Updates" record, holding the transport's own reason rather than the user's
        // message.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message, c.logged);
    }
}

// Counts only the https scheme with a non-empty host and no space in it; file URLs, plain http and
// the empty string are refused.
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
