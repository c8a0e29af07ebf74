// The sign-in file the Codex tool writes.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Providers/Codex/CodexUsageService.h"

using namespace meterlark;

namespace {

// No byte of an accepted value may end or cut a header line.
void checkHeaderSafe(std::string_view text) {
    for (unsigned char c : text) {
        if ((c < 0x20 && c != '\t') || c == 0x7F) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto signIn =
        CodexUsageService::decodeSignIn(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!signIn) return 0;
    if (signIn->accessToken.empty() || signIn->accountID.empty()) std::abort();
    checkHeaderSafe(signIn->accessToken);
    checkHeaderSafe(signIn->accountID);
    return 0;
}
