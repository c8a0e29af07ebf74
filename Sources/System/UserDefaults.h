#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace meterlark {

// Typed settings under text keys, kept in one JSON object file. The file is read once, at
// creation; every write saves the whole file atomically. Safe to use from any thread.
//
// A value keeps its type across restarts: a Boolean never reads as an integer or a string, and
// a string never reads as a Boolean or a number.
class UserDefaults {
  public:
    using Value = std::variant<bool, int64_t, double, std::string>;

    // Reads `file`. A missing file is an empty store. An unreadable or malformed one is moved
    // aside to "<file>.unreadable-<UTC date and time>" and the store starts empty; the log says
    // what was wrong and where the file went. If it cannot be moved, nothing is saved over it.
    explicit UserDefaults(std::filesystem::path file);
    // An in-memory store that never touches a file (tests).
    UserDefaults();

    // The process-wide store at $XDG_CONFIG_HOME/Meterlark/defaults.json.
    static std::shared_ptr<UserDefaults> standard();

    std::optional<Value> value(const std::string& key) const;
    // A Boolean only.
    std::optional<bool> boolean(const std::string& key) const;
    // An integer, or a double with an integral value in range.
    std::optional<int64_t> integer(const std::string& key) const;
    // A double or an integer.
    std::optional<double> number(const std::string& key) const;
    // A string only.
    std::optional<std::string> string(const std::string& key) const;

    // Non-finite doubles are not stored (JSON cannot hold them); the key is left unchanged and
    // false is returned. Returns whether the store now holds the value.
    bool set(const std::string& key, Value value);
    void remove(const std::string& key);

    // Whether the last save succeeded.
    bool lastSaveSucceeded() const;

    const std::optional<std::filesystem::path>& file() const { return file_; }

  private:
    void saveLocked();
    void setAside(const std::string& problem);

    std::optional<std::filesystem::path> file_;
    mutable std::mutex mutex_;
    std::map<std::string, Value> values_;
    bool lastSaveOk_ = true;
    bool saveRefused_ = false;  // an unreadable file could not be moved out of the way
};

}  // namespace meterlark
