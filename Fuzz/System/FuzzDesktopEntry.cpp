// Arbitrary bytes as an autostart entry, and as the path written into one. Reading never fails
// loudly, and any path that may be written comes back out of its entry exactly, as ours.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "System/AutostartEntry.h"

using namespace meterlark::autostart;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)statusOfEntry(bytes, "/usr/bin/meterlark");
    if (const auto entry = parseDesktopEntry(bytes)) {
        if (const auto exec = entry->find("Exec"); exec != entry->end()) (void)execArguments(exec->second);
    }

    if (bytes.find('\0') != std::string_view::npos) return 0;  // no path holds one
    const std::string path = "/" + std::string(bytes);
    const auto text = entryText(path);
    if (!quotedExecArgument(path)) {
        check(std::holds_alternative<EntryRefusal>(text));
        return 0;
    }
    const auto& written = std::get<std::string>(text);
    check(statusOfEntry(written, path) == EntryStatus::enabled);
    const auto parsed = parseDesktopEntry(written);
    check(parsed.has_value());
    const auto arguments = execArguments(parsed->at("Exec"));
    check(arguments && arguments->size() == 1 && (*arguments)[0] == path);
    return 0;
}
