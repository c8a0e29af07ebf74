// Arbitrary bytes as an update feed. Every release read has a version that compares equal to
// itself and a download page that is empty or https; version comparison is antisymmetric.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "System/Updates/UpdateFeed.h"

using namespace meterlark::updates;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto releases = parseAppcast(bytes)) {
        for (const auto& release : *releases) {
            check(compareVersions(release.version, release.version) == std::strong_ordering::equal);
            check(release.downloadPage.empty() || isHttpsURL(release.downloadPage));
        }
    }
    const auto split = bytes.find('|');
    if (split != std::string_view::npos) {
        const auto a = bytes.substr(0, split);
        const auto b = bytes.substr(split + 1);
        const auto forward = compareVersions(a, b);
        const auto backward = compareVersions(b, a);
        check(forward.has_value() == backward.has_value());
        if (forward) check(*forward == 0 ? *backward == 0 : (*forward < 0) == (*backward > 0));
    }
    return 0;
}
