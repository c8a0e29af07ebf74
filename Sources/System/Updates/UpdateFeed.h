#pragma once

#include <chrono>
#include <compare>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "System/HttpTransport.h"
#include "System/RepeatedFailureFilter.h"

namespace meterlark::updates {

// The appcast is an RSS 2.0 feed (the README shows one for whoever publishes releases). Each <item>
// is one release: <title>, <link> (the download page), <description> (release notes, shown as plain
// text) and the release's version, the first of:
//   - <meterlark:version>, an element of our own namespace;
//   - the common appcast form's short version string, an item element or an attribute of the
//     item's <enclosure> in that form's namespace;
//   - that form's version, likewise. Many feeds put a build number there, so it comes last.
//
//     <rss version="2.0" xmlns:meterlark="urn:x-meterlark:appcast">
//       <channel><item>
//         <title>Meterlark 0.2.0</title>
//         <meterlark:version>0.2.0</meterlark:version>
//         <link>https://example.org/meterlark/</link>
//         <description>What changed.</description>
//       </item></channel>
//     </rss>
inline constexpr std::string_view kAppcastNamespace = "urn:x-meterlark:appcast";
// The namespace of the common appcast form's version elements and attributes.
inline constexpr std::string_view kCommonAppcastNamespace =
    "http://www.andymatuschak.org/xml-namespaces/sparkle";

struct Release {
    std::string version;
    std::string title;
    std::string downloadPage;  // an https URL, or empty when the feed gave none that is https
    std::string releaseNotes;
    friend bool operator==(const Release&, const Release&) = default;
};

// The releases of a feed, in feed order; items without a readable version are left out. Nothing
// when the text is not an appcast, holds a document type declaration, or has items of which none
// is readable.
std::optional<std::vector<Release>> parseAppcast(std::string_view xml);

// Dotted release numbers ("1.10.2"): one or more groups of decimal digits. Missing trailing groups
// count as 0. Nothing when either text is not such a number.
std::optional<std::strong_ordering> compareVersions(std::string_view a, std::string_view b);

// Whether `url` is an absolute https URL with a host.
bool isHttpsURL(std::string_view url);

struct CheckOutcome {
    enum class Kind { updateAvailable, upToDate, failed, cancelled };
    Kind kind = Kind::failed;
    std::optional<Release> update;  // updateAvailable only
    std::string failureMessage;     // failed only; shown to the user
    friend bool operator==(const CheckOutcome&, const CheckOutcome&) = default;
};

// Fetches the feed and compares its newest release with `currentVersion`. Blocks for at most
// `timeout`; triggering `stop` ends it at once with `cancelled`. A failure is logged with its cause;
// with `failures`, the checker's memory of the last failure, only when it is not the one the last
// check logged.
CheckOutcome checkFeed(const HttpTransport& transport, const std::string& feedURL,
                       std::string_view currentVersion, std::chrono::milliseconds timeout,
                       std::stop_token stop, RepeatedFailureFilter* failures = nullptr);

}  // namespace meterlark::updates
