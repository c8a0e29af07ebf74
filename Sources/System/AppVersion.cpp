/*
 * Builds the About version texts from an info map, keeping the struct's defaults for any entry
 * that is absent, not a text, or empty.
 */
#include "System/AppVersion.h"

#include <optional>

namespace meterlark {

namespace {

std::optional<std::string> nonEmptyString(const InfoDictionary* info, std::string_view key) {
    if (!info) return std::nullopt;
    const auto it = info->find(key);
    if (it == info->end()) return std::nullopt;
    // A value of another variant type, such as an int64_t build number, counts as absent.
    const auto* text = std::get_if<std::string>(&it->second);
    if (!text || text->empty()) return std::nullopt;
    return *text;
}

}  // namespace

AppVersion AppVersion::fromInfoDictionary(const InfoDictionary* infoDictionary) {
    AppVersion version;
    if (auto text = nonEmptyString(infoDictionary, info_keys::shortVersion)) version.shortVersion = *text;
    if (auto text = nonEmptyString(infoDictionary, info_keys::build)) version.build = *text;
    return version;
}

AppVersion AppVersion::current() {
    return fromInfoDictionary(&AppInfo::infoDictionary());
}

}  // namespace meterlark
