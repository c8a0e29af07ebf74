#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "System/AutostartEntry.h"

namespace meterlark {

// What the settings window shows for launch at login.
struct LaunchAtLoginState {
    enum class Kind {
        unavailable,       // where the app is rules launch at login out; `reason` says what to do
        enabled,           // the autostart entry is ours and active
        disabled,          // no entry of ours
        requiresApproval,  // our entry, switched off in the desktop's settings
        unknown,           // the entry could not be read, or not in time
    };
    Kind kind = Kind::unknown;
    std::string reason;  // unavailable only

    static LaunchAtLoginState unavailable(std::string reason) {
        return {Kind::unavailable, std::move(reason)};
    }
    static LaunchAtLoginState enabled() { return {Kind::enabled, {}}; }
    static LaunchAtLoginState disabled() { return {Kind::disabled, {}}; }
    static LaunchAtLoginState requiresApproval() { return {Kind::requiresApproval, {}}; }
    static LaunchAtLoginState unknown() { return {Kind::unknown, {}}; }

    friend bool operator==(const LaunchAtLoginState&, const LaunchAtLoginState&) = default;
};

struct LaunchAtLoginError {
    enum class Kind {
        unavailable,  // `reason`, as in LaunchAtLoginState::unavailable
        failed,  // the change was refused (`message`), or the status could not be read; `state` is read after
        timedOut,  // the change, or the status read before it, did not answer in time; `state` is read after
    };
    Kind kind = Kind::failed;
    std::string reason;
    std::string message;
    LaunchAtLoginState state;

    static LaunchAtLoginError unavailable(std::string reason) {
        return {Kind::unavailable, std::move(reason), {}, {}};
    }
    static LaunchAtLoginError failed(std::string message, LaunchAtLoginState state) {
        return {Kind::failed, {}, std::move(message), std::move(state)};
    }
    static LaunchAtLoginError timedOut(LaunchAtLoginState state) {
        return {Kind::timedOut, {}, {}, std::move(state)};
    }

    friend bool operator==(const LaunchAtLoginError&, const LaunchAtLoginError&) = default;
};

using LaunchAtLoginResult = std::variant<LaunchAtLoginState, LaunchAtLoginError>;

// Starting the app when the user logs in, through an XDG autostart entry.
//
// Every call into the backend is bounded by the backend's time limit: a call that does not answer in
// time is reported as such, runs on in the background, and its late value is dropped. The operations
// therefore block their caller for at most a few time limits; call them off the main thread. They keep
// no state of their own and may run on several threads at once.
class LaunchAtLogin {
  public:
    // The seam to the system. The function members may be called from any thread, and one that timed
    // out may still be running after the LaunchAtLogin that called it is gone: they must own what
    // they use.
    struct Backend {
        std::function<autostart::EntryStatus()> status;
        // Each gives nothing on success, or the error's text.
        std::function<std::optional<std::string>()> registerItem;
        std::function<std::optional<std::string>()> unregisterItem;
        // Whether the volume holding the path can be written; false when that cannot be told.
        std::function<bool(const std::filesystem::path&)> isWritableVolume;
        // Whether a regular file is at the path.
        std::function<bool(const std::filesystem::path&)> isFile;
        std::filesystem::path homeDirectory;
        std::vector<std::filesystem::path> temporaryDirectories;
        double timeout = 3.0;  // seconds

        // The user's autostart folder ($XDG_CONFIG_HOME/autostart) and the real file system, as
        // they are when this is called.
        static Backend live(const std::filesystem::path& executable);
    };

    LaunchAtLogin(Backend backend, std::filesystem::path executable);

    // This process's executable, as the kernel names it (" (deleted)" appended once it is removed).
    static std::filesystem::path currentExecutable();

    LaunchAtLoginState state() const;
    LaunchAtLoginResult setEnabled(bool enabled) const;
    // Writes an enabled entry again, so it starts what is installed now; failures are only logged.
    void refreshRegistrationIfEnabled() const;

    // Why this executable's location cannot have an autostart entry, or nothing.
    std::optional<std::string> locationProblem() const;

    const std::filesystem::path& executable() const { return executable_; }

  private:
    struct StatusRead {
        LaunchAtLoginState state;
        bool timedOut = false;
    };
    StatusRead readStatus() const;
    // Runs a register or unregister call within the time limit: nothing when it timed out, else
    // the call's own answer.
    std::optional<std::optional<std::string>> change(
        const std::function<std::optional<std::string>()>& call) const;

    Backend backend_;
    std::filesystem::path executable_;
};

}  // namespace meterlark
