/*
 * Writes, reads and removes a desktop autostart entry that launches the app. entryText builds the
 * entry, quoting the executable path with quotedExecArgument; statusOfEntry takes the reverse
 * path, parseDesktopEntry then execArguments, and compares the first argument with the executable.
 * AutostartFolder ties these to its entry file: install creates the folder and writes the text
 * atomically, status reads the file back, and remove deletes it, taking a missing file as success.
 */
#include "System/AutostartEntry.h"

#include <algorithm>
#include <system_error>

#include "Core/FileIO.h"
#include "Core/TextLines.h"
#include "Core/UnicodeText.h"
#include "System/AppInfo.h"

namespace meterlark::autostart {

namespace {

bool isValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        // Any sequence nextScalar cannot decode makes the whole text invalid.
        if (!nextScalar(text, i)) return false;
    }
    return true;
}

bool hasControlCharacter(std::string_view text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Tab, newline and carriage return count as control characters too, so none of them can
        // reach an Exec argument or a group name.
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

std::string_view trimmedSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    // Only spaces and tabs are trimmed; an all-blank text gives an empty view.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool isKeyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// "Key" or "Key[locale]".
bool isKey(std::string_view key) {
    const auto bracket = key.find('[');
    const std::string_view name = key.substr(0, bracket);
    if (name.empty()) return false;
    for (const char c : name) {
        if (!isKeyCharacter(c)) return false;
    }
    if (bracket == std::string_view::npos) return true;
    // The bracket must hold at least one character, end the key and contain no further brackets:
    // Name[de] passes, Name[] and Name[a]b do not.
    return key.size() > bracket + 2 && key.back() == ']' &&
           key.substr(bracket + 1, key.size() - bracket - 2).find_first_of("[]") == std::string_view::npos;
}

// The escapes of a string value: \s, \n, \t, \r and \\. Nothing for any other escape.
std::optional<std::string> unescapedString(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            out += raw[i];
            continue;
        }
        // A backslash as the last character has nothing to escape and makes the value unreadable.
        if (++i == raw.size()) return std::nullopt;
        switch (raw[i]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

// Unquoted arguments cannot hold these; quoted ones can.
constexpr std::string_view kReservedCharacters = " \t\n\"'\\><~|&;$*?#()`";

}  // namespace

std::optional<std::string> quotedExecArgument(std::string_view argument) {
    if (hasControlCharacter(argument) || !isValidUtf8(argument)) return std::nullopt;
    // Quoting level: inside double quotes, ", `, $ and \ take a backslash; a literal % is %%.
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // String level, applied on top: every backslash is written twice.
    std::string escaped;
    escaped.reserve(quoted.size());
    for (const char c : quoted) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::variant<std::string, EntryRefusal> entryText(const std::filesystem::path& executable) {
    if (!executable.is_absolute()) return EntryRefusal{"The app's path is not absolute."};
    const auto exec = quotedExecArgument(executable.native());
    if (!exec) {
        return EntryRefusal{
            "The app's path contains a control character or is not valid UTF-8, so it "
            "cannot be written into an autostart entry."};
    }
    std::string text = "[Desktop Entry]\nType=Application\n";
    text += "Name=" + std::string(AppInfo::name()) + "\n";
    text += "Comment=Usage at a glance for Codex, Claude Code and Mistral Vibe\n";
    text += "Exec=" + *exec + "\n";
    text += "Icon=meterlark\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    return text;
}

std::optional<std::map<std::string, std::string, std::less<>>> parseDesktopEntry(std::string_view text) {
    if (!isValidUtf8(text)) return std::nullopt;
    std::map<std::string, std::string, std::less<>> values;
    std::optional<std::string> group;
    bool sawDesktopEntry = false;
    for (std::string_view line : TextLines(text)) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A comment is recognized only when '#' is the very first character; an indented '#' or
        // '[' line is parsed as a key line and makes the entry unreadable.
        if (trimmedSpaces(line).empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3) return std::nullopt;
            const std::string_view name = line.substr(1, line.size() - 2);
            if (name.find_first_of("[]") != std::string_view::npos || hasControlCharacter(name))
                return std::nullopt;
            // A group given twice is ambiguous; the desktop would merge or reject it.
            if (name == "Desktop Entry") {
                if (sawDesktopEntry) return std::nullopt;
                sawDesktopEntry = true;
            }
            group = std::string(name);
            continue;
        }
        const auto equals = line.find('=');
        // A key line before any group, or a line without '=', makes the whole entry unreadable.
        if (!group || equals == std::string_view::npos) return std::nullopt;
        const std::string_view key = trimmedSpaces(line.substr(0, equals));
        if (!isKey(key)) return std::nullopt;
        // Keys in other groups are checked for form but not kept.
        if (*group != "Desktop Entry") continue;
        std::string_view value = line.substr(equals + 1);
        // Leading spaces and tabs of a value are dropped and trailing ones kept; a repeated key
        // keeps its last value.
        value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
        values.insert_or_assign(std::string(key), std::string(value));
    }
    if (!sawDesktopEntry) return std::nullopt;
    return values;
}

std::optional<std::vector<std::string>> execArguments(std::string_view rawValue) {
    const auto value = unescapedString(rawValue);
    if (!value) return std::nullopt;
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (size_t i = 0; i < value->size(); ++i) {
        const char c = (*value)[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\') {
                if (++i == value->size()) return std::nullopt;
                const char next = (*value)[i];
                if (next != '"' && next != '`' && next != '$' && next != '\\') return std::nullopt;
                current += next;
            } else if (c == '%') {
                if (i + 1 < value->size() && (*value)[i + 1] == '%') ++i;
                current += '%';
            } else {
                current += c;
            }
            continue;
        }
        if (c == ' ') {
            // Runs of spaces give no empty arguments, since only an argument that has started is
            // pushed.
            if (inArgument) arguments.push_back(std::move(current));
            current.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == '"') {
            quoted = true;
        } else if (c == '%' && i + 1 < value->size() && (*value)[i + 1] == '%') {
            ++i;
            current += '%';
        } else if (kReservedCharacters.find(c) != std::string_view::npos) {
            return std::nullopt;  // must have been quoted
        } else {
            current += c;
        }
    }
    if (quoted) return std::nullopt;
    if (inArgument) arguments.push_back(std::move(current));
    return arguments;
}

EntryStatus statusOfEntry(std::string_view text, const std::filesystem::path& executable) {
    const auto entry = parseDesktopEntry(text);
    if (!entry) return EntryStatus::unreadable;
    const auto exec = entry->find("Exec");
    if (exec == entry->end()) return EntryStatus::notFound;
    const auto arguments = execArguments(exec->second);
    if (!arguments) return EntryStatus::unreadable;
    // Only the program path is compared; further arguments do not change the result.
    if (arguments->empty() || (*arguments)[0] != executable.native()) return EntryStatus::notFound;
    const auto isSet = [&](std::string_view key, std::string_view value) {
        const auto it = entry->find(key);
        return it != entry->end() && trimmedSpaces(it->second) == value;
    };
    // The entry exists and points at this executable but is switched off, by Hidden=true or
    // X-GNOME-Autostart-enabled=false, each compared after trimming spaces and tabs.
    if (isSet("Hidden", "true") || isSet("X-GNOME-Autostart-enabled", "false"))
        return EntryStatus::requiresApproval;
    return EntryStatus::enabled;
}

EntryStatus AutostartFolder::status(const std::filesystem::path& executable) const {
    const auto read = readWholeFile(entryFile());
    // A missing file means no entry was installed; any other read failure, including a folder in
    // its place, is unreadable.
    if (!read.ok()) return read.error.isNotFound() ? EntryStatus::notRegistered : EntryStatus::unreadable;
    return statusOfEntry(*read.data, executable);
}

std::optional<std::string> AutostartFolder::install(const std::filesystem::path& executable) const {
    auto text = entryText(executable);
    if (const auto* refusal = std::get_if<EntryRefusal>(&text)) return refusal->message;
    // The folder is created first because writeFileAtomically needs the containing folder to
    // exist.
    if (auto error = createDirectories(folder_))
        return "Could not create the autostart folder: " + error->message;
    if (auto error = writeFileAtomically(entryFile(), std::get<std::string>(text))) {
        return "Could not write the autostart entry: " + error->message;
    }
    return std::nullopt;
}

std::optional<std::string> AutostartFolder::remove() const {
    std::error_code error;
    std::filesystem::remove(entryFile(), error);
    // Removing an entry that is not there succeeds, so remove can be called more than once.
    if (error && error != std::errc::no_such_file_or_directory) {
        return "Could not remove the autostart entry: " + error.message();
    }
    return std::nullopt;
}

}  // namespace meterlark::autostart
