/*
 * Loads a JSON object of settings from one file into a map of typed values guarded by a mutex, and
 * writes the whole map back after every change. The constructor reads the file once: a missing
 * file gives an empty store, and any other problem goes through setAside, which renames the file
 * out of the way or, failing that, sets saveRefused_ so that saveLocked never writes over it.
 * Getters copy an entry out through value() under the lock and then convert it; integer accepts
 * integral doubles and number widens integers. set and remove change the map and call saveLocked
 * while still holding the lock, and saveLocked records its result in lastSaveOk_.
 */
#include "UserDefaults.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>

#include "Core/FileIO.h"
#include "Core/JsonValue.h"
#include "Core/JsonWriter.h"
#include "Core/UnicodeText.h"
#include "Logger.h"
#include "Paths.h"

namespace meterlark {

namespace {

// A function-local static, built on first use, so the constructor of the static store can log from
// its first moment.
const Logger& logger() {
    static const Logger l("UserDefaults");
    return l;
}

// The settings file's object, or what is wrong with the file.
std::variant<JsonValue, std::string> settingsObject(std::string_view data) {
    // The checks run in this order so the message names the first problem; a file of only spaces
    // is valid UTF-8 and reports "it is empty" rather than "not valid JSON".
    if (!isValidUTF8(data)) return std::string("it is not valid UTF-8");
    if (trimWhiteSpaceAndNewlines(data).empty()) return std::string("it is empty");
    auto doc = JsonValue::parse(data);
    if (!doc) return std::string("it is not valid JSON");
    if (!doc->isObject()) return std::string("it is not a JSON object");
    return std::move(*doc);
}

// Renames `file` to "<file>.unreadable-<UTC date and time>"; the new location, or nothing (errno
// tells why).
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file) {
    // 32 bytes holds the 16-character stamp of this format plus its terminator.
    char stamp[32] = {};
    const time_t now = ::time(nullptr);
    tm utc{};
    ::gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string base = file.string() + ".unreadable-" + stamp;
    // Up to 100 names: the bare stamp, then "-2" through "-100", so two failures in the same
    // second get different names; once all are taken, errno is set to EEXIST.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::filesystem::path aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        // Never over an earlier set-aside file.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        if (errno == EEXIST) continue;
        // EINVAL and ENOSYS mean the no-replace flag is not supported here; any other error ends
        // the attempt with errno left for the caller.
        if (errno != EINVAL && errno != ENOSYS) return std::nullopt;
        // A file system that cannot refuse to replace: look first.
        struct stat st {};
        // lstat also counts a dangling symlink at that name as taken.
        if (::lstat(aside.c_str(), &st) == 0) continue;
        if (::rename(file.c_str(), aside.c_str()) == 0) return aside;
        return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

}  // namespace

UserDefaults::UserDefaults() = default;

// file_ is set before reading, so a store that starts from defaults still saves to this path later
// unless saveRefused_ is set.
UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    FileReadResult read = readWholeFile(*file_);
    if (!read.ok()) {
        // Not-found is the first-run case and leaves the disk alone; every other read error is
        // handled like a malformed file.
        if (!read.error.isNotFound()) setAside(read.error.message);
        return;
    }
    auto parsed = settingsObject(*read.data);
    if (const auto* problem = std::get_if<std::string>(&parsed)) {
        setAside(*problem);
        return;
    }
    // The object access cannot fail here, because settingsObject returns only objects.
    for (const auto& [key, v] : *std::get<JsonValue>(parsed).asObject()) {
        switch (v.kind()) {
            case JsonValue::Kind::Boolean:
                values_[key] = *v.asBoolean();
                break;
            case JsonValue::Kind::Integer:
                // An integer that asInt64 cannot give is kept as a finite double instead; if
                // neither works, the key is dropped.
                if (auto i = v.asInt64()) {
                    values_[key] = *i;
                } else if (auto d = v.asDouble(); d && std::isfinite(*d)) {
                    values_[key] = *d;
                }
                break;
            case JsonValue::Kind::Number:
                // Non-finite doubles are dropped so the map holds only what saveLocked can write
                // back.
                if (auto d = v.asDouble(); d && std::isfinite(*d)) values_[key] = *d;
                break;
            case JsonValue::Kind::String:
                values_[key] = *v.asString();
                break;
            default:
                break;  // nulls, arrays and objects are not settings this app writes
        }
    }
}

// Called only from the constructor, before the object is shared, so it sets saveRefused_ without
// taking the mutex.
void UserDefaults::setAside(const std::string& problem) {
    // Starting from the defaults must not cost the user the settings they had: the first save
    // would replace the file. The file is kept under a name of its own for them to mend.
    if (auto aside = moveAside(*file_)) {
        logger().error("The settings file could not be used ({}); moved it to {} and starting with defaults",
                       problem, aside->string());
        return;
    }
    // errno is copied at once, before the logger call can change it.
    const int code = errno;
    // Values can still change in memory; only writing to the file is refused.
    saveRefused_ = true;
    logger().error(
        "The settings file could not be used ({}) nor moved aside ({}); starting with defaults, and "
        "changes will not be saved over it",
        problem, std::strerror(code));
}

// Built once on first call; with no config directory the store lives in memory only and never
// saves.
std::shared_ptr<UserDefaults> UserDefaults::standard() {
    static std::shared_ptr<UserDefaults> instance = [] {
        if (auto dir = paths::configDirectory())
            return std::make_shared<UserDefaults>(*dir / "defaults.json");
        return std::make_shared<UserDefaults>();
    }();
    return instance;
}

// Returns a copy, so the caller holds nothing inside the map once the lock is released.
std::optional<UserDefaults::Value> UserDefaults::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::optional<bool> UserDefaults::boolean(const std::string& key) const {
    auto v = value(key);
    if (v && std::holds_alternative<bool>(*v)) return std::get<bool>(*v);
    return std::nullopt;
}

std::optional<int64_t> UserDefaults::integer(const std::string& key) const {
    auto v = value(key);
    if (!v) return std::nullopt;
    if (auto* i = std::get_if<int64_t>(&*v)) return *i;
    if (auto* d = std::get_if<double>(&*v)) {
        // -2^63 is an exact int64 and is allowed, but 2^63 is not, so the upper bound is strict;
        // 3.0 gives 3, while 3.5 and 1e19 give nothing.
        if (std::isfinite(*d) && *d == std::trunc(*d) && *d >= -9223372036854775808.0 &&
            *d < 9223372036854775808.0) {
            return static_cast<int64_t>(*d);
        }
    }
    return std::nullopt;
}

std::optional<double> UserDefaults::number(const std::string& key) const {
    auto v = value(key);
    if (!v) return std::nullopt;
    if (auto* d = std::get_if<double>(&*v)) return *d;
    // Integers beyond 2^53 can lose precision in this conversion.
    if (auto* i = std::get_if<int64_t>(&*v)) return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto v = value(key);
    if (v && std::holds_alternative<std::string>(*v)) return std::get<std::string>(*v);
    return std::nullopt;
}

bool UserDefaults::set(const std::string& key, Value value) {
    // Checked before taking the lock, so a rejected value changes neither the map nor lastSaveOk_.
    if (auto* d = std::get_if<double>(&value); d && !std::isfinite(*d)) return false;
    std::lock_guard lock(mutex_);
    // A key may change type here, such as a Boolean replaced by a string; getters for the old type
    // then return nothing.
    values_[key] = std::move(value);
    // The result says only that the map holds the value; whether the file was written is reported
    // by lastSaveSucceeded.
    saveLocked();
    return true;
}

void UserDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    // Removing an absent key does not save and leaves lastSaveOk_ as it was.
    if (values_.erase(key) == 0) return;
    saveLocked();
}

bool UserDefaults::lastSaveSucceeded() const {
    std::lock_guard lock(mutex_);
    return lastSaveOk_;
}

// The caller must hold mutex_. A store without a file never writes and keeps lastSaveOk_ true.
void UserDefaults::saveLocked() {
    if (!file_) return;
    if (saveRefused_) {
        lastSaveOk_ = false;
        return;
    }
    JsonWriter w;
    w.beginObject();
    // std::map iteration writes the keys in sorted order.
    for (const auto& [key, v] : values_) {
        w.key(key);
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                // Each alternative gets its own JSON form so that the constructor can read it back
                // as the same type; doubles use the writer that keeps a fraction.
                if constexpr (std::is_same_v<T, bool>)
                    w.boolean(x);
                else if constexpr (std::is_same_v<T, int64_t>)
                    w.integer(x);
                else if constexpr (std::is_same_v<T, double>)
                    w.numberKeepingFraction(x);
                else
                    w.string(x);
            },
            v);
    }
    w.endObject();
    // The config directory may not exist yet on the first save.
    if (auto err = createDirectories(file_->parent_path())) {
        lastSaveOk_ = false;
        logger().error("Could not save the settings: {}", err->message);
        return;
    }
    // A failure leaves lastSaveOk_ false until a later save succeeds; the new values stay in
    // memory.
    if (auto err = writeFileAtomically(*file_, w.text())) {
        lastSaveOk_ = false;
        logger().error("Could not save the settings: {}", err->message);
        return;
    }
    lastSaveOk_ = true;
}

}  // namespace meterlark
