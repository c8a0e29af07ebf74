// A feedback server's answer through the reader: every status outside success gives an error whose
// message is never empty, is valid UTF-8 and has no white space at either end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Core/UnicodeText.h"
#include "Murmur/FeedbackSubmission.h"

using namespace murmur;

namespace {

bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        if (!meterlark::nextScalar(text, i)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes pick a status from 0 to 1023.
    const long status = ((data[0] << 8) | data[1]) & 0x3FF;
    const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
    const auto error = FeedbackSubmitter::interpret(status, body);
    const bool stored = status >= 200 && status <= 399 && status != 301 && status != 307 && status != 308;
    if (stored != !error) std::abort();
    if (!error) return 0;
    const std::string& message = error->message;
    if (message.empty() || !isValidUtf8(message)) std::abort();
    if (meterlark::trimWhiteSpaceAndNewlines(message) != message) std::abort();
    return 0;
}
