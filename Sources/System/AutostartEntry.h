#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace meterlark::autostart {

// What an autostart entry says about this copy of the app.
enum class EntryStatus {
    notRegistered,     // no entry
    enabled,           // our entry, and the desktop starts it
    requiresApproval,  // our entry, switched off in the desktop's settings
    notFound,          // an entry under our name that starts another executable
    unreadable,        // the entry exists but cannot be read or is malformed
};

// The file name of our entry inside the autostart folder.
inline constexpr std::string_view kEntryFileName = "meterlark.desktop";

// One argument of an Exec line, quoted by the Desktop Entry rules and escaped as a string value,
// ready to be written into the file. Nothing when the argument holds a control character or is not
// UTF-8: either would let a crafted path end the line and add keys of its own.
std::optional<std::string> quotedExecArgument(std::string_view argument);

// The whole entry that starts `executable` at login, or the reason it cannot be written.
struct EntryRefusal {
    std::string message;
};
std::variant<std::string, EntryRefusal> entryText(const std::filesystem::path& executable);

// The keys of the "Desktop Entry" group with their raw (still escaped) values; a key given twice
// keeps its last value, as the desktop reads it. Nothing when the text is not a well-formed
// desktop entry.
std::optional<std::map<std::string, std::string, std::less<>>> parseDesktopEntry(std::string_view text);

// The arguments of an Exec value (the value as it stands in the file). Nothing when its escapes or
// quotes are malformed.
std::optional<std::vector<std::string>> execArguments(std::string_view rawValue);

// The status that an entry with this text gives for `executable`.
EntryStatus statusOfEntry(std::string_view text, const std::filesystem::path& executable);

// Reads, writes and removes our entry in one autostart folder.
class AutostartFolder {
  public:
    explicit AutostartFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::filesystem::path entryFile() const { return folder_ / kEntryFileName; }
    EntryStatus status(const std::filesystem::path& executable) const;
    // Each gives nothing on success, or the reason it failed.
    std::optional<std::string> install(const std::filesystem::path& executable) const;
    std::optional<std::string> remove() const;

  private:
    std::filesystem::path folder_;
};

}  // namespace meterlark::autostart
