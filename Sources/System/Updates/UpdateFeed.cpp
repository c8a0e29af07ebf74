/*
 * Checks an appcast RSS feed for a newer release. checkFeed fetches the feed through the given
 * transport, parseAppcast turns the XML into releases, and compareVersions picks the newest and
 * weighs it against the running version. Each item's version is taken from the first of several
 * places that holds one, and items whose version is not a dotted run of digits are dropped.
 * Failures become short texts for the user, and with an optional RepeatedFailureFilter each run of
 * the same failure is logged once.
 */
#include "System/Updates/UpdateFeed.h"

#include <QString>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <variant>

#include "System/Logger.h"

namespace meterlark::updates {

namespace {

const Logger& logger() {
    static const Logger instance("Updates");
    return instance;
}

std::string trimmed(const QString& text) {
    return text.trimmed().toStdString();
}

QLatin1String latin1(std::string_view text) {
    return QLatin1String(text.data(), static_cast<qsizetype>(text.size()));
}

// The places an item may give its version, in the order they are believed.
struct VersionCandidates {
    std::optional<std::string> ours;
    std::optional<std::string> shortVersionElement;
    std::optional<std::string> shortVersionAttribute;
    std::optional<std::string> versionElement;
    std::optional<std::string> versionAttribute;

    // The first candidate that was found wins, in the field order above: the app's own element,
    // then the common namespace's element and attribute forms.
    std::string best() const {
        for (const auto* found :
             {&ours, &shortVersionElement, &shortVersionAttribute, &versionElement, &versionAttribute}) {
            if (*found) return **found;
        }
        return {};
    }
};

// Reads one <item>; the reader stands on its start element and ends on its end element.
Release readItem(QXmlStreamReader& reader) {
    Release release;
    VersionCandidates versions;
    const QLatin1String common = latin1(kCommonAppcastNamespace);
    while (reader.readNextStartElement()) {
        const auto name = reader.name();
        const auto space = reader.namespaceUri();
        if (space == latin1(kAppcastNamespace) && name == QLatin1String("version")) {
            versions.ours = trimmed(reader.readElementText());
        } else if (space == common && name == QLatin1String("shortVersionString")) {
            versions.shortVersionElement = trimmed(reader.readElementText());
        } else if (space == common && name == QLatin1String("version")) {
            versions.versionElement = trimmed(reader.readElementText());
        } else if (space.isEmpty() && name == QLatin1String("enclosure")) {
            const auto attributes = reader.attributes();
            auto attribute = [&](QLatin1String local) -> std::optional<std::string> {
                // An attribute counts only in the common namespace; an unqualified version
                // attribute on the enclosure is ignored.
                if (!attributes.hasAttribute(common, local)) return std::nullopt;
                return trimmed(attributes.value(common, local).toString());
            };
            // The first enclosure that has them speaks for the item.
            if (!versions.shortVersionAttribute)
                versions.shortVersionAttribute = attribute(QLatin1String("shortVersionString"));
            if (!versions.versionAttribute) versions.versionAttribute = attribute(QLatin1String("version"));
            // Only an enclosure's attributes are used; its content is never read.
            reader.skipCurrentElement();
        } else if (space.isEmpty() && name == QLatin1String("title")) {
            release.title = trimmed(reader.readElementText());
        } else if (space.isEmpty() && name == QLatin1String("link")) {
            const std::string link = trimmed(reader.readElementText());
            // A link that is not an https address is dropped.
            if (isHttpsURL(link)) release.downloadPage = link;
        } else if (space.isEmpty() && name == QLatin1String("description")) {
            release.releaseNotes = reader.readElementText().trimmed().toStdString();
        } else {
            // Unknown elements are skipped with everything they hold, so the reader stays on this
            // item's level.
            reader.skipCurrentElement();
        }
    }
    release.version = versions.best();
    return release;
}

bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::vector<std::string_view>> versionGroups(std::string_view text) {
    std::vector<std::string_view> groups;
    size_t start = 0;
    while (true) {
        const auto dot = text.find('.', start);
        const std::string_view group =
            text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // An empty group, as in "", "1..2" or "1.", or any non-digit, as in "1.2a", means the
        // whole text is no version.
        if (!isDigits(group)) return std::nullopt;
        // Compared as text without leading zeros, so no group is too long for a number.
        groups.push_back(group.substr(std::min(group.find_first_not_of('0'), group.size())));
        if (dot == std::string_view::npos) return groups;
        start = dot + 1;
    }
}

}  // namespace

bool isHttpsURL(std::string_view url) {
    const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode);
    // StrictMode makes a malformed address invalid rather than corrected; the https scheme is not
    // enough on its own, and a host must also be named.
    return parsed.isValid() && parsed.scheme() == QLatin1String("https") && !parsed.host().isEmpty();
}

std::optional<std::strong_ordering> compareVersions(std::string_view a, std::string_view b) {
    const auto left = versionGroups(a);
    const auto right = versionGroups(b);
    if (!left || !right) return std::nullopt;
    const size_t count = std::max(left->size(), right->size());
    for (size_t i = 0; i < count; ++i) {
        // A missing group compares as the empty view, which equals a stripped zero, so "1.0" and
        // "1" are equal.
        const std::string_view x = i < left->size() ? (*left)[i] : std::string_view();
        const std::string_view y = i < right->size() ? (*right)[i] : std::string_view();
        // Groups carry no leading zeros, so the longer group is the larger number: "10" beats "9"
        // before any digit is compared, which makes "1.10" newer than "1.9".
        if (x.size() != y.size()) return x.size() <=> y.size();
        if (const int order = x.compare(y); order != 0) return order <=> 0;
    }
    return std::strong_ordering::equal;
}

std::optional<std::vector<Release>> parseAppcast(std::string_view xml) {
    QXmlStreamReader reader(QByteArray(xml.data(), static_cast<qsizetype>(xml.size())));
    // A feed has no use for a document type; refusing it keeps entity tricks out altogether.
    while (!reader.atEnd() && !reader.isStartElement()) {
        // Only the prolog is scanned here; a DOCTYPE anywhere before the root makes the feed
        // unreadable.
        if (reader.readNext() == QXmlStreamReader::DTD) return std::nullopt;
    }
    if (!reader.isStartElement() || reader.name() != QLatin1String("rss")) return std::nullopt;
    std::vector<Release> releases;
    size_t items = 0;
    bool sawChannel = false;
    while (reader.readNextStartElement()) {
        // Only the first channel is read; every other element under the root, and any later
        // channel, is skipped whole.
        if (reader.name() != QLatin1String("channel") || sawChannel) {
            reader.skipCurrentElement();
            continue;
        }
        sawChannel = true;
        while (reader.readNextStartElement()) {
            if (reader.name() != QLatin1String("item")) {
                reader.skipCurrentElement();
                continue;
            }
            ++items;
            Release release = readItem(reader);
            // Items without a parseable version are dropped, but they are still counted in items.
            if (versionGroups(release.version)) releases.push_back(std::move(release));
        }
    }
    // Read to the end, so that trailing garbage is caught too.
    while (!reader.atEnd())
        reader.readNext();
    // A malformed document, or one with no channel, is unreadable whatever releases were gathered.
    if (reader.hasError() || !sawChannel) return std::nullopt;
    // A channel with no items gives an empty list, but items that all lack a usable version make
    // the feed unreadable.
    if (items > 0 && releases.empty()) return std::nullopt;
    return releases;
}

CheckOutcome checkFeed(const HttpTransport& transport, const std::string& feedURL,
                       std::string_view currentVersion, std::chrono::milliseconds timeout,
                       std::stop_token stop, RepeatedFailureFilter* failures) {
    using Kind = CheckOutcome::Kind;
    auto failed = [](std::string message) {
        return CheckOutcome{Kind::failed, std::nullopt, std::move(message)};
    };
    auto logFailure = [failures](const std::string& line) {
        // With no filter every failure is logged. With one, a line is logged only when it differs
        // from the last, measures aside, so "(1200 bytes)" and "(1300 bytes)" count as the same
        // failure.
        if (!failures || failures->isNew(line)) logger().error("{}", line);
    };

    HttpRequest request;
    request.url = feedURL;
    request.headers = {{"Accept", "application/rss+xml, application/xml;q=0.9, text/xml;q=0.8"}};
    request.timeout = timeout;
    const HttpResult result = transport(request, stop);
    if (const auto* failure = std::get_if<HttpFailure>(&result)) {
        // A cancelled check is neither logged nor passed to the filter.
        if (failure->kind == HttpFailure::Kind::cancelled)
            return CheckOutcome{Kind::cancelled, std::nullopt, {}};
        logFailure("Update check failed: " + failure->message);
        switch (failure->kind) {
            case HttpFailure::Kind::timedOut:
                return failed("The update server did not answer in time.");
            case HttpFailure::Kind::reservedHost:
                return failed("This build has no update address.");
            case HttpFailure::Kind::invalidUrl:
            case HttpFailure::Kind::invalidHeader:
                return failed("The update feed address is not a valid https address.");
            case HttpFailure::Kind::cancelled:
            case HttpFailure::Kind::network:
                break;
        }
        return failed("The update server could not be reached.");
    }
    const auto& response = std::get<HttpResponse>(result);
    // The transport never follows redirects, so a 3xx is the final answer and gets its own
    // message.
    if (response.status >= 300 && response.status < 400) {
        logFailure("Update feed answered with redirect status " + std::to_string(response.status));
        return failed("The update feed has moved; redirects are not followed.");
    }
    // Any other answer but 200, 204 included, is a failure even when it has a body.
    if (response.status != 200) {
        logFailure("Update feed answered with status " + std::to_string(response.status));
        return failed("The update server answered with status " + std::to_string(response.status) + ".");
    }
    const auto releases = parseAppcast(response.body);
    if (!releases) {
        logFailure(fmt::format("Update feed could not be read ({} bytes)", response.body.size()));
        return failed("The update feed could not be read.");
    }
    // A readable feed counts as a success for the filter, whether or not it holds a newer version.
    if (failures) failures->reset();
    const Release* newest = nullptr;
    for (const auto& release : *releases) {
        // Every kept release has a parseable version, so this comparison always gives a value; on
        // a tie the earlier item stays.
        if (!newest || compareVersions(release.version, newest->version) == std::strong_ordering::greater) {
            newest = &release;
        }
    }
    // A currentVersion that is not dotted digits compares to nothing and reads as up to date. With
    // releases 1.2 and 1.10 and current 1.9, 1.10 is the newest and is offered.
    if (newest && compareVersions(newest->version, currentVersion) == std::strong_ordering::greater) {
        logger().notice("Update available: {}", newest->version);
        return CheckOutcome{Kind::updateAvailable, *newest, {}};
    }
    logger().notice("No newer version in the update feed");
    return CheckOutcome{Kind::upToDate, std::nullopt, {}};
}

}  // namespace meterlark::updates
