#include "System/LaunchAtLogin.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "System/AppInfo.h"
#include "System/Logger.h"
#include "System/Paths.h"

namespace meterlark {

namespace {

const Logger& logger() {
    static const Logger instance(
        AppInfo::identifier().empty() ? std::string("Meterlark") : std::string(AppInfo::identifier()),
        "LaunchAtLogin");
    return instance;
}

// Hands the first value it gets to the waiting caller; every later one finds nothing to do. The
// caller is resumed outside the lock.
template <typename T>
class ResumeOnce {
  public:
    std::future<std::optional<T>> future() { return continuation_->get_future(); }

    void resume(std::optional<T> value) {
        std::optional<std::promise<std::optional<T>>> taken;
        {
            std::lock_guard lock(lock_);
            taken.swap(continuation_);
        }
        if (taken) taken->set_value(std::move(value));
    }

  private:
    std::mutex lock_;
    std::optional<std::promise<std::optional<T>>> continuation_{std::in_place};
};

// Seconds as a wait the clock can hold: a limit that is not a positive number waits not at all.
std::chrono::milliseconds waitFor(double seconds) {
    constexpr double kLongest = 24.0 * 3600.0;
    if (!(seconds > 0)) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(static_cast<int64_t>(std::ceil(std::min(seconds, kLongest) * 1000.0)));
}

// The work's value, or nothing when the time limit passed first. The work runs on a thread of its
// own and is not stopped at the limit: it runs to its end and its value is dropped. The waiting
// caller is the deadline's resumer, so both resumes always happen and the caller returns once.
template <typename T>
std::optional<T> race(double timeout, std::function<T()> work) {
    auto box = std::make_shared<ResumeOnce<T>>();
    auto result = box->future();
    try {
        std::thread([box, work = std::move(work)] { box->resume(work()); }).detach();
    } catch (const std::system_error&) {
        // No thread could be had: as far as the caller can tell, the system did not answer.
        box->resume(std::nullopt);
    }
    result.wait_for(waitFor(timeout));
    box->resume(std::nullopt);  // the deadline; finds nothing to do when the work came first
    return result.get();
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A folder as a prefix: standardised, with one "/" after it.
std::string folderPrefix(const std::filesystem::path& folder) {
    std::string text = folder.lexically_normal().native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    if (text != "/") text += '/';
    return text;
}

LaunchAtLoginState stateOf(autostart::EntryStatus status) {
    switch (status) {
        case autostart::EntryStatus::notRegistered:
            return LaunchAtLoginState::disabled();
        case autostart::EntryStatus::enabled:
            return LaunchAtLoginState::enabled();
        case autostart::EntryStatus::requiresApproval:
            return LaunchAtLoginState::requiresApproval();
        case autostart::EntryStatus::notFound:
            return LaunchAtLoginState::disabled();
        case autostart::EntryStatus::unreadable:
            break;
    }
    return LaunchAtLoginState::unknown();
}

}  // namespace

LaunchAtLogin::Backend LaunchAtLogin::Backend::live(const std::filesystem::path& executable) {
    const auto folder = paths::autostartDirectory();
    const std::optional<autostart::AutostartFolder> autostartFolder =
        folder ? std::optional(autostart::AutostartFolder(*folder)) : std::nullopt;
    const std::string noHome = "There is no home folder to keep an autostart entry in.";

    Backend backend;
    backend.status = [autostartFolder, executable] {
        return autostartFolder ? autostartFolder->status(executable) : autostart::EntryStatus::unreadable;
    };
    backend.registerItem = [autostartFolder, executable, noHome]() -> std::optional<std::string> {
        return autostartFolder ? autostartFolder->install(executable) : noHome;
    };
    backend.unregisterItem = [autostartFolder, noHome]() -> std::optional<std::string> {
        return autostartFolder ? autostartFolder->remove() : noHome;
    };
    backend.isWritableVolume = [](const std::filesystem::path& path) {
        struct statvfs info {};
        if (::statvfs(path.c_str(), &info) != 0) return false;
        return (info.f_flag & ST_RDONLY) == 0;
    };
    backend.isFile = [](const std::filesystem::path& path) {
        std::error_code error;
        return std::filesystem::is_regular_file(path, error);
    };
    backend.homeDirectory = paths::homeDirectory().value_or(std::filesystem::path());
    backend.temporaryDirectories = {"/tmp", "/var/tmp", "/dev/shm"};
    if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/')
        backend.temporaryDirectories.emplace_back(tmp);
    backend.timeout = 3.0;
    return backend;
}

LaunchAtLogin::LaunchAtLogin(Backend backend, std::filesystem::path executable)
    : backend_(std::move(backend)), executable_(std::move(executable)) {}

std::filesystem::path LaunchAtLogin::currentExecutable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

std::optional<std::string> LaunchAtLogin::locationProblem() const {
    const std::filesystem::path standardised = executable_.lexically_normal();
    const std::string& path = standardised.native();

    for (const auto& temporary : backend_.temporaryDirectories) {
        if (!temporary.empty() && startsWith(path, folderPrefix(temporary))) {
            return "Move the app out of the temporary folder (install it) to enable launch at login.";
        }
    }

    // A removed or replaced executable, or one inside a CMake build tree, is not an installed app.
    bool packaged = standardised.is_absolute() && !endsWith(path, " (deleted)");
    for (auto folder = standardised.parent_path(); packaged && !folder.empty();
         folder = folder.parent_path()) {
        if (backend_.isFile && backend_.isFile(folder / "CMakeCache.txt")) packaged = false;
        if (folder == folder.root_path()) break;
    }
    if (!packaged) return "Install the app (cmake --install) to enable launch at login.";

    const bool underUsr = startsWith(path, "/usr/");
    const bool installed = underUsr || startsWith(path, "/opt/") ||
                           (!backend_.homeDirectory.empty() &&
                            startsWith(path, folderPrefix(backend_.homeDirectory / ".local")));
    if (!installed) return "Install the app under /usr, /opt or ~/.local to enable launch at login.";

    // Distributions may mount /usr read-only by design; elsewhere a read-only volume is a mounted
    // image that may be gone at the next login.
    if (!underUsr && !(backend_.isWritableVolume && backend_.isWritableVolume(standardised))) {
        return "The app is on a read-only volume; install it under /usr, /opt or ~/.local.";
    }
    return std::nullopt;
}

LaunchAtLoginState LaunchAtLogin::state() const {
    if (auto problem = locationProblem()) return LaunchAtLoginState::unavailable(std::move(*problem));
    return readStatus().state;
}

LaunchAtLogin::StatusRead LaunchAtLogin::readStatus() const {
    const auto status = race<autostart::EntryStatus>(backend_.timeout, backend_.status);
    if (!status) {
        logger().error("Launch-at-login status timed out for {}", executable_.native());
        return {LaunchAtLoginState::unknown(), true};
    }
    return {stateOf(*status), false};
}

std::optional<std::optional<std::string>> LaunchAtLogin::change(
    const std::function<std::optional<std::string>()>& call) const {
    return race<std::optional<std::string>>(backend_.timeout, call);
}

LaunchAtLoginResult LaunchAtLogin::setEnabled(bool enabled) const {
    if (auto problem = locationProblem()) return LaunchAtLoginError::unavailable(std::move(*problem));

    const StatusRead current = readStatus();
    using Kind = LaunchAtLoginState::Kind;
    switch (current.state.kind) {
        case Kind::enabled:
        case Kind::requiresApproval:
            if (enabled) return current.state;
            break;
        case Kind::disabled:
            if (!enabled) return current.state;
            break;
        case Kind::unknown:
        case Kind::unavailable:
            // Only a status read that ran out of time is the system not answering; an entry that
            // cannot be read is said as such.
            if (current.timedOut) return LaunchAtLoginError::timedOut(LaunchAtLoginState::unknown());
            return LaunchAtLoginError::failed("Status unknown.", LaunchAtLoginState::unknown());
    }

    const auto outcome = change(enabled ? backend_.registerItem : backend_.unregisterItem);
    const LaunchAtLoginState after = readStatus().state;
    if (!outcome) {
        logger().error("Launch-at-login change timed out for {}", executable_.native());
        return LaunchAtLoginError::timedOut(after);
    }
    if (const auto& error = *outcome) {
        logger().error("Launch-at-login change failed for {}: {}", executable_.native(), *error);
        return LaunchAtLoginError::failed(*error, after);
    }
    return after;
}

void LaunchAtLogin::refreshRegistrationIfEnabled() const {
    if (locationProblem()) return;
    if (readStatus().state != LaunchAtLoginState::enabled()) return;
    const auto outcome = change(backend_.registerItem);
    if (!outcome) {
        logger().error("Launch-at-login refresh timed out for {}", executable_.native());
    } else if (const auto& error = *outcome) {
        logger().error("Launch-at-login refresh failed for {}: {}", executable_.native(), *error);
    }
}

}  // namespace meterlark
