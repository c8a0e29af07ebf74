#pragma once

#include <string>

#include "System/AppInfo.h"

namespace meterlark {

// The version texts shown in About.
struct AppVersion {
    std::string shortVersion = "0.0.0";  // the marketing version
    std::string build = "0";             // the build number

    // Each text from the map when it is there as a non-empty text, else its fallback; an absent map
    // gives both fallbacks.
    static AppVersion fromInfoDictionary(const InfoDictionary* infoDictionary);
    // From the app's own compiled-in map.
    static AppVersion current();

    friend bool operator==(const AppVersion&, const AppVersion&) = default;
};

}  // namespace meterlark
