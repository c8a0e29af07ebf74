#pragma once

#include <string_view>

namespace meterlark {

// The application's own identity, fixed at build time. The info map's entries are texts; a value the
// build did not set is empty, and readers apply their own fallbacks.
struct AppInfo {
    static std::string_view identifier();    // "com.vesk.Meterlark"
    static std::string_view name();          // "Meterlark"
    static std::string_view shortVersion();  // project version, e.g. "0.1.0"
    static std::string_view buildNumber();   // build number, e.g. "1"
    // The maker's web host (a bare host name, no scheme). A build that was not given a real host
    // gets a name under ".invalid", which never resolves, so nothing leaves the machine.
    static std::string_view makerHost();
    // "Meterlark/<short version>", sent as the User-Agent of every request.
    static std::string_view userAgent();
};

}  // namespace meterlark
