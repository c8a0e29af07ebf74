// A credentials item's data through the token reader: a token, when found, is never blank, never
// holds a line break and never starts or ends with white space.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Providers/Claude/ClaudeTokenProvider.h"

using namespace meterlark;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view blob(reinterpret_cast<const char*>(data), size);
    auto token = ClaudeTokenProvider::accessTokenFromData(blob);
    if (!token) return 0;
    if (token->empty()) std::abort();
    for (char c : *token) {
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') std::abort();
    }
    char first = token->front();
    char last = token->back();
    if (first == ' ' || first == '\t' || last == ' ' || last == '\t') std::abort();
    return 0;
}
