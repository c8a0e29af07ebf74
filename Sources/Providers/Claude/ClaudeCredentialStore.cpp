#include "Providers/Claude/ClaudeCredentialStore.h"

#include <filesystem>

#include "Core/FileIO.h"
#include "Providers/Claude/ClaudeTokenProvider.h"
#include "System/Paths.h"

namespace meterlark {

namespace {

std::optional<std::filesystem::path> credentialsFile(std::string_view service) {
    if (auto configDir = ClaudeTokenProvider::customConfigDirectory();
        configDir && service == ClaudeTokenProvider::hashedServiceName(*configDir)) {
        return std::filesystem::path(*configDir) / ".credentials.json";
    }
    if (service == ClaudeTokenProvider::kPlainServiceName) {
        if (auto home = paths::homeDirectory()) return *home / ".claude" / ".credentials.json";
    }
    return std::nullopt;
}

}  // namespace

ClaudeCredentialQueryResult FileClaudeCredentialStore::query(std::string_view service, MatchLimit) const {
    // One file holds at most one item, so both match limits give the same answer.
    auto file = credentialsFile(service);
    if (!file) return {kCredentialStatusItemNotFound, std::nullopt};
    auto read = readWholeFile(*file);
    if (!read.ok()) {
        return {read.error.isNotFound() ? kCredentialStatusItemNotFound : kCredentialStatusIoError,
                std::nullopt};
    }
    return {kCredentialStatusSuccess, std::vector<ClaudeCredentialItem>{{std::move(read.data)}}};
}

}  // namespace meterlark
