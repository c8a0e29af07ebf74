#include <gtest/gtest.h>

#include "System/AppVersion.h"

namespace meterlark {
namespace {

struct VersionCase {
    const char* name;
    std::optional<InfoDictionary> info;
    AppVersion expected;
};

TEST(AppVersion, ReadsEachTextOrFallsBack) {
    const std::string shortKey(info_keys::shortVersion);
    const std::string buildKey(info_keys::build);
    const VersionCase cases[] = {
        {"absent map", std::nullopt, {"0.0.0", "0"}},
        {"empty map", InfoDictionary{}, {"0.0.0", "0"}},
        {"both texts",
         InfoDictionary{{shortKey, std::string("2.4.1")}, {buildKey, std::string("57")}},
         {"2.4.1", "57"}},
        {"empty version text",
         InfoDictionary{{shortKey, std::string("")}, {buildKey, std::string("9")}},
         {"0.0.0", "9"}},
        {"build as a number",
         InfoDictionary{{shortKey, std::string("1.0")}, {buildKey, int64_t{57}}},
         {"1.0", "0"}},
        {"version as a Boolean", InfoDictionary{{shortKey, true}, {buildKey, 3.0}}, {"0.0.0", "0"}},
        {"other keys only", InfoDictionary{{"CFBundleName", std::string("Meterlark")}}, {"0.0.0", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppVersion::fromInfoDictionary(c.info ? &*c.info : nullptr), c.expected);
    }
}

TEST(AppVersion, CurrentComesFromTheBuildsIdentity) {
    EXPECT_EQ(AppVersion::current(),
              (AppVersion{std::string(AppInfo::shortVersion()), std::string(AppInfo::buildNumber())}));
    EXPECT_NE(AppVersion::current().shortVersion, "0.0.0");
}

}  // namespace
}  // namespace meterlark
