/*
 * Builds appcast XML text for the update tests: item() makes one release entry, rss() wraps
 * entries in a channel declaring the meterlark namespace, and feed() adds the XML declaration in
 * front.
 */
#pragma once

#include <string>

namespace meterlark::testing {

// Appcast documents for the update tests.
inline std::string rss(const std::string& items) {
    // Arguments are pasted in unescaped, so a test can inject raw markup.
    return "<rss version=\"2.0\" "
           "xmlns:meterlark=\"urn:x-meterlark:appcast\"><channel><title>Meterlark</title>" +
           items + "</channel></rss>\n";
}

inline std::string feed(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + rss(items);
}

inline std::string item(const std::string& version,
                        const std::string& link = "https://example.org/meterlark/",
                        const std::string& notes = "Fixes.") {
    // The version goes into both the title and the namespaced version element.
    return "<item><title>Meterlark " + version + "</title><meterlark:version>" + version +
           "</meterlark:version><link>" + link + "</link><description>" + notes + "</description></item>";
}

}  // namespace meterlark::testing
