#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Providers/Model/ProviderModels.h"

namespace meterlark {

// The last populated section of every provider, kept across launches in one small JSON file
// that maps provider ids to sections. Copies are interchangeable: every operation reads the
// file afresh.
class SectionStateCache {
  public:
    using Sections = std::map<std::string, ProviderSection>;

    // Without a location, <data folder>/last-sections.json; when the data folder cannot be
    // formed, the cache keeps nothing (reads are empty, stores are dropped).
    explicit SectionStateCache(std::optional<std::filesystem::path> fileURL = std::nullopt);

    const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }

    // Every stored section. A missing file is an empty map, silently; a read or decode failure
    // is logged ("read", "decode") and gives an empty map.
    Sections loadSections() const;

    // Read, merge and rewrite the whole file atomically. Never fails towards the caller;
    // failures are logged.
    void store(const ProviderSection& section, const std::string& providerID) const;

    // "Section cache <operation> failed for <file name>: <description>" at error level.
    void log(std::string_view operation, std::string_view description) const;

  private:
    std::optional<std::filesystem::path> fileURL_;
};

}  // namespace meterlark
