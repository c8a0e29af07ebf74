/*
 * Keeps one section per provider in a single JSON object keyed by provider id. The file is the
 * only state: each store reloads the whole file, replaces one provider's entry and rewrites
 * everything atomically. Failures never reach callers; they go through log() with a short
 * operation name.
 */
#include "Features/Meterlark/SectionStateCache.h"

#include "Core/FileIO.h"
#include "Core/JsonDecoding.h"
#include "Core/JsonWriter.h"
#include "System/Logger.h"
#include "System/Paths.h"

namespace meterlark {

namespace {

const Logger& logger() {
    static const Logger l("SectionCache");
    return l;
}

std::optional<std::filesystem::path> defaultLocation() {
    if (auto dir = paths::dataDirectory()) return *dir / "last-sections.json";
    return std::nullopt;
}

}  // namespace

SectionStateCache::SectionStateCache(std::optional<std::filesystem::path> fileURL)
    : fileURL_(fileURL ? std::move(fileURL) : defaultLocation()) {}

void SectionStateCache::log(std::string_view operation, std::string_view description) const {
    // The default file name stands in for the message when there is no location.
    const std::string name = fileURL_ ? fileURL_->filename().string() : "last-sections.json";
    logger().error("Section cache {} failed for {}: {}", operation, name, description);
}

SectionStateCache::Sections SectionStateCache::loadSections() const {
    Sections sections;
    if (!fileURL_) return sections;
    FileReadResult read = readWholeFile(*fileURL_);
    if (!read.ok()) {
        if (!read.error.isNotFound()) log("read", read.error.message);
        return sections;
    }
    auto doc = JsonValue::parse(*read.data);
    if (!doc) {
        log("decode", "The data isn't valid JSON.");
        return sections;
    }
    try {
        const auto* members = doc->asObject();
        // A top-level value that is not an object goes through the same catch as a bad section, so
        // it gives the same log line and the same empty result.
        if (!members) throw DecodingError(DecodingError::Reason::TypeMismatch, "", "Expected a dictionary");
        for (const auto& [id, value] : *members) {
            sections.insert_or_assign(id, ProviderSection::decode(value, id));
        }
    } catch (const DecodingError& e) {
        log("decode", e.what());
        // One bad section discards every section, so a partial map is never returned.
        sections.clear();
    }
    return sections;
}

void SectionStateCache::store(const ProviderSection& section, const std::string& providerID) const {
    if (!fileURL_) return;
    // Merging into the freshly loaded map keeps the other providers' sections. If loading failed,
    // the rewrite keeps only this one.
    Sections sections = loadSections();
    sections.insert_or_assign(providerID, section);

    if (auto err = createDirectories(fileURL_->parent_path())) {
        log("create directory", err->message);
        return;
    }
    JsonWriter w;
    w.beginObject();
    for (const auto& [id, s] : sections) {
        w.key(id);
        s.encode(w);
    }
    w.endObject();
    if (w.failed()) {
        log("encode", "A value could not be encoded as JSON.");
        return;
    }
    if (auto err = writeFileAtomically(*fileURL_, w.text())) log("write", err->message);
}

}  // namespace meterlark
