#pragma once

#include <string>

namespace meterlark::testing {

// Appcast documents for the update tests. Items may use our namespace (prefix "meterlark") and the
// common appcast form's (prefix "sparkle").
inline std::string rss(const std::string& items) {
    return "<rss version=\"2.0\" xmlns:meterlark=\"urn:x-meterlark:appcast\" "
           "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><title>Meterlark</title>" +
           items + "</channel></rss>\n";
}

inline std::string feed(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + rss(items);
}

inline std::string item(const std::string& version,
                        const std::string& link = "https://example.org/meterlark/",
                        const std::string& notes = "Fixes.") {
    return "<item><title>Meterlark " + version + "</title><meterlark:version>" + version +
           "</meterlark:version><link>" + link + "</link><description>" + notes + "</description></item>";
}

// An item in the common appcast form: the version only on the enclosure.
inline std::string commonItem(const std::string& version) {
    return "<item><title>Meterlark " + version +
           "</title><link>https://example.org/meterlark/</link><description>Fixes.</description>"
           "<enclosure url=\"https://example.org/meterlark-" +
           version + ".tar.gz\" length=\"1024\" type=\"application/octet-stream\" sparkle:version=\"" +
           version + "\"/></item>";
}

}  // namespace meterlark::testing
