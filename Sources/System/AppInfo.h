#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace meterlark {

// One value of the info map. The compiled-in map holds only texts; readers still check the type,
// because a map handed to them (a test's, or a future packaging step's) may hold anything.
using InfoValue = std::variant<std::string, int64_t, double, bool>;
using InfoDictionary = std::map<std::string, InfoValue, std::less<>>;

// The keys of the info map.
namespace info_keys {
inline constexpr std::string_view identifier = "CFBundleIdentifier";
inline constexpr std::string_view name = "CFBundleName";
inline constexpr std::string_view shortVersion = "CFBundleShortVersionString";
inline constexpr std::string_view build = "CFBundleVersion";
inline constexpr std::string_view makerHost = "MeterlarkMakerHost";
}  // namespace info_keys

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

    // The same identity as one map under the keys of `info_keys`.
    static const InfoDictionary& infoDictionary();
};

}  // namespace meterlark
