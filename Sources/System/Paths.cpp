/*
 * Resolves the user's home and XDG base folders from the environment, taking a variable only when
 * it holds an absolute path and otherwise falling back to the home folder. With HOME=/home/u and
 * XDG_CONFIG_HOME unset, the autostart folder is /home/u/.config/autostart.
 */
#include "Paths.h"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>

namespace meterlark::paths {

namespace {

std::optional<std::filesystem::path> absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value && value[0] == '/') return std::filesystem::path(value);
    return std::nullopt;  // unset, empty or relative values are ignored, as XDG asks
}

}  // namespace

std::optional<std::filesystem::path> homeDirectory() {
    if (auto home = absoluteEnv("HOME")) return home;
    // Used when HOME is unset or relative; a database entry whose folder is not absolute counts as
    // none.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') {
        return std::filesystem::path(pw->pw_dir);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> dataDirectory() {
    // Unlike configHome, this appends the app's own folder name.
    if (auto xdg = absoluteEnv("XDG_DATA_HOME")) return *xdg / "Meterlark";
    if (auto home = homeDirectory()) return *home / ".local" / "share" / "Meterlark";
    return std::nullopt;
}

std::optional<std::filesystem::path> configHome() {
    if (auto xdg = absoluteEnv("XDG_CONFIG_HOME")) return xdg;
    if (auto home = homeDirectory()) return *home / ".config";
    return std::nullopt;
}

std::optional<std::filesystem::path> configDirectory() {
    if (auto base = configHome()) return *base / "Meterlark";
    return std::nullopt;
}

std::optional<std::filesystem::path> autostartDirectory() {
    if (auto base = configHome()) return *base / "autostart";
    return std::nullopt;
}

}  // namespace meterlark::paths
