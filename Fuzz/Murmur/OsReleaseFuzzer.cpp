// An os-release file through the PRETTY_NAME reader: a name, when found, is never empty and never
// holds a line break.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Murmur/FeedbackSubmission.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const auto name = murmur::prettyNameFromOsRelease(content);
    if (!name) return 0;
    if (name->empty() || name->find('\n') != std::string::npos) std::abort();
    return 0;
}
