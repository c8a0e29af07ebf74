#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace meterlark::testing {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// value goes away.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // Writes `content` to `relative` (creating folders) and returns its full path.
    std::filesystem::path write(std::string_view relative, std::string_view content) const;
    std::string read(std::string_view relative) const;

  private:
    std::filesystem::path path_;
};

// Sets an environment variable for the life of the value and restores the old one after.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const char* value);  // nullptr unsets
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    bool hadValue_ = false;
    std::string oldValue_;
};

}  // namespace meterlark::testing
