#pragma once

#include <filesystem>
#include <optional>

namespace meterlark::paths {

// The user's home folder: $HOME, else the password database's entry; nothing if neither gives
// an absolute path.
std::optional<std::filesystem::path> homeDirectory();

// $XDG_DATA_HOME/Meterlark (default ~/.local/share/Meterlark): the app's own data files.
std::optional<std::filesystem::path> dataDirectory();

// $XDG_CONFIG_HOME (default ~/.config).
std::optional<std::filesystem::path> configHome();

// $XDG_CONFIG_HOME/Meterlark: the defaults file lives here.
std::optional<std::filesystem::path> configDirectory();

// $XDG_CONFIG_HOME/autostart: the desktop starts the entries here when the user logs in.
std::optional<std::filesystem::path> autostartDirectory();

}  // namespace meterlark::paths
