/*
 * Turns the display records of a provider section to and from JSON, with one decode/encode pair
 * per record type and ProviderSection composing the others. Decoding goes through JsonObjectReader
 * and throws DecodingError carrying the reader's path. The one exception is a headline that fails
 * to decode: it is logged and dropped so the rest of the section survives. Encoding writes the
 * keys decoding reads and leaves empty optionals out, but it never writes the legacy single
 * "headline" key.
 */
#include "Providers/Model/ProviderModels.h"

#include <cmath>

#include "Core/JsonDecoding.h"
#include "Core/JsonWriter.h"
#include "Providers/Model/ResetWindow.h"
#include "System/Logger.h"

namespace meterlark {

namespace {

// One logger, built on first use, shared by every decode in this file.
const Logger& cacheLogger() {
    static const Logger l("SectionCache");
    return l;
}

// Hands each array element and its indexed path to T::decode. An element failure propagates, so
// one bad element fails the whole list.
template <typename T>
std::vector<T> decodeList(const JsonObjectReader& r, std::string_view key) {
    return r.array<T>(key, [](const JsonValue& v, const std::string& p) { return T::decode(v, p); });
}

// The key is always written, so an empty vector becomes an empty array rather than being left out.
template <typename T>
void encodeList(JsonWriter& w, std::string_view key, const std::vector<T>& items) {
    w.key(key).beginArray();
    for (const T& item : items)
        item.encode(w);
    w.endArray();
}

// A stored headline that cannot be decoded costs only that gauge, never its section.
std::optional<SectionHeadline> lossyHeadline(const JsonValue& value, const std::string& path) {
    try {
        return SectionHeadline::decode(value, path);
    } catch (const DecodingError&) {
        cacheLogger().notice("Dropped an undecodable cached headline: {}", DecodingError::typeName());
        return std::nullopt;
    }
}

}  // namespace

// The raw text is the case name, and ProviderSection::decode compares a stored note against it.
// The return after the switch only covers a value outside the enum's single case.
std::string_view rawText(SectionNote note) {
    switch (note) {
        case SectionNote::refreshClaudeSignIn:
            return "refreshClaudeSignIn";
    }
    return "refreshClaudeSignIn";
}

// All four keys are required. `fraction` is taken as stored, with no clamping, unlike a headline's
// share.
SectionMeter SectionMeter::decode(const JsonValue& value, const std::string& path) {
    JsonObjectReader r(value, path);
    return SectionMeter{r.string("id"), r.string("label"), r.number("fraction"), r.boolean("isEstimate")};
}

void SectionMeter::encode(JsonWriter& w) const {
    w.beginObject();
    w.key("id").string(id);
    w.key("label").string(label);
    w.key("fraction").number(fraction);
    w.key("isEstimate").boolean(isEstimate);
    w.endObject();
}

SectionRow SectionRow::decode(const JsonValue& value, const std::string& path) {
    JsonObjectReader r(value, path);
    return SectionRow{r.string("id"), r.string("label"), r.string("value"), r.boolean("isEstimate")};
}

void SectionRow::encode(JsonWriter& w) const {
    w.beginObject();
    w.key("id").string(id);
    w.key("label").string(label);
    w.key("value").string(value);
    w.key("isEstimate").boolean(isEstimate);
    w.endObject();
}

SectionDeadline SectionDeadline::decode(const JsonValue& value, const std::string& path) {
    JsonObjectReader r(value, path);
    return SectionDeadline{r.string("id"), r.string("label"), r.date("date"), r.boolean("isEstimate")};
}

void SectionDeadline::encode(JsonWriter& w) const {
    w.beginObject();
    w.key("id").string(id);
    w.key("label").string(label);
    // A date is stored as its number of seconds since the reference date.
    w.key("date").number(date.secondsSinceReferenceDate);
    w.key("isEstimate").boolean(isEstimate);
    w.endObject();
}

SectionDailyBudget SectionDailyBudget::decode(const JsonValue& value, const std::string& path) {
    JsonObjectReader r(value, path);
    // The amount is read and written as a Decimal, never through a double.
    return SectionDailyBudget{r.decimal("amount"), r.string("unitText"), r.boolean("isEstimate")};
}

void SectionDailyBudget::encode(JsonWriter& w) const {
    w.beginObject();
    w.key("amount").decimal(amount);
    w.key("unitText").string(unitText);
    w.key("isEstimate").boolean(isEstimate);
    w.endObject();
}

// Gives nothing without resetsAt, without a finite positive windowDuration, or once `now` has
// reached the reset.
std::optional<double> SectionHeadline::timeFractionLeft(Date now) const {
    return ResetWindow::timeFractionLeft(resetsAt, windowDuration, now);
}

SectionHeadline SectionHeadline::decode(const JsonValue& value, const std::string& path) {
    JsonObjectReader r(value, path);
    SectionHeadline h;
    // The share is checked before anything else, so a non-finite one is reported as such.
    const JsonValue& fractionValue = r.value("fractionLeft");
    const auto fraction = fractionValue.asDouble();
    if (!fraction) throw r.mismatch("fractionLeft", "a number");
    if (!std::isfinite(*fraction)) throw r.corrupted("fractionLeft", "Non-finite fraction");
    // Examples: -0.2 becomes 0, 1.4 becomes 1, and 0.35 stays 0.35. NaN and infinities never get
    // here because of the check above.
    h.fractionLeft = *fraction <= 0 ? 0.0 : (*fraction > 1 ? 1.0 : *fraction);
    // A missing id reads as "primary" and a missing isEstimate as false, the struct's own
    // defaults. windowLabel, in contrast, is required.
    h.id = r.optionalString("id").value_or("primary");
    h.windowLabel = r.string("windowLabel");
    h.resetsAt = r.optionalDate("resetsAt");
    if (const JsonValue* budget = r.optionalValue("dailyBudget")) {
        h.dailyBudget = SectionDailyBudget::decode(*budget, r.childPath("dailyBudget"));
    }
    h.isEstimate = r.optionalBoolean("isEstimate").value_or(false);
    // subMeters is optional when read but always written by encode.
    if (r.contains("subMeters")) h.subMeters = decodeList<SectionMeter>(r, "subMeters");
    // A duration that cannot drive a time share (a huge literal reads as infinite) is left out,
    // never an error; only a value that is no number at all fails the headline.
    if (const JsonValue* durationValue = r.optionalValue("windowDuration")) {
        const auto duration = durationValue->asDouble();
        if (!duration) throw r.mismatch("windowDuration", "a number");
        // Examples: 18000 is kept, while 0, -5 or an infinite value are dropped. Dropping it
        // leaves windowDuration empty, so timeFractionLeft then gives nothing.
        if (std::isfinite(*duration) && *duration > 0) h.windowDuration = duration;
    }
    return h;
}

void SectionHeadline::encode(JsonWriter& w) const {
    w.beginObject();
    w.key("id").string(id);
    w.key("windowLabel").string(windowLabel);
    w.key("fractionLeft").number(fractionLeft);
    // Empty optionals are left out, and decode reads their absence back as empty.
    if (resetsAt) w.key("resetsAt").number(resetsAt->secondsSinceReferenceDate);
    if (dailyBudget) {
        w.key("dailyBudget");
        dailyBudget->encode(w);
    }
    w.key("isEstimate").boolean(isEstimate);
    encodeList(w, "subMeters", subMeters);
    if (windowDuration) w.key("windowDuration").number(*windowDuration);
    w.endObject();
}

SectionGlanceLine SectionGlanceLine::decode(const JsonValue& value, const std::string& path) {
    JsonObjectReader r(value, path);
    return SectionGlanceLine{r.string("text"), r.boolean("isEstimate")};
}

void SectionGlanceLine::encode(JsonWriter& w) const {
    w.beginObject();
    w.key("text").string(text);
    w.key("isEstimate").boolean(isEstimate);
    w.endObject();
}

// Returns the first label match's duration even when that headline has none, so a later headline
// with the same label is never consulted. No match also gives nothing.
std::optional<double> ProviderSection::windowDuration(const SectionDeadline& deadline) const {
    for (const SectionHeadline& h : headlines) {
        if (h.windowLabel == deadline.label) return h.windowDuration;
    }
    return std::nullopt;
}

ProviderSection ProviderSection::decode(const JsonValue& value, const std::string& path) {
    JsonObjectReader r(value, path);
    ProviderSection s;
    // Rows, meters and deadlines are decoded strictly: one bad element fails the whole section,
    // unlike a bad headline.
    s.rows = decodeList<SectionRow>(r, "rows");
    s.meters = decodeList<SectionMeter>(r, "meters");
    s.deadlines = decodeList<SectionDeadline>(r, "deadlines");

    // A "headlines" value takes precedence over the legacy "headline" key. A non-array value is a
    // hard error, but each element is decoded leniently under its own path, such as
    // "headlines[2]".
    if (const JsonValue* list = r.optionalValue("headlines")) {
        const auto* items = list->asArray();
        if (!items) throw r.mismatch("headlines", "an array");
        for (size_t i = 0; i < items->size(); ++i) {
            if (auto h =
                    lossyHeadline((*items)[i], r.childPath("headlines") + "[" + std::to_string(i) + "]")) {
                s.headlines.push_back(std::move(*h));
            }
        }
    } else if (const JsonValue* legacy = r.optionalValue("headline")) {
        if (auto h = lossyHeadline(*legacy, r.childPath("headline"))) s.headlines.push_back(std::move(*h));
    }

    if (const JsonValue* glance = r.optionalValue("glanceLine")) {
        s.glanceLine = SectionGlanceLine::decode(*glance, r.childPath("glanceLine"));
    }
    // The only accepted note text is the raw text of refreshClaudeSignIn. Any other string fails
    // the whole section.
    if (auto note = r.optionalString("note")) {
        if (*note != rawText(SectionNote::refreshClaudeSignIn)) {
            throw r.corrupted("note", "Cannot initialize SectionNote from invalid String value " + *note);
        }
        s.note = SectionNote::refreshClaudeSignIn;
    }
    // lastUpdated is required, so a section without it fails to decode.
    s.lastUpdated = r.date("lastUpdated");
    if (const JsonValue* context = r.optionalValue("historyContext")) {
        s.historyContext = UsageHistoryContext::decode(*context, r.childPath("historyContext"));
    }
    return s;
}

void ProviderSection::encode(JsonWriter& w) const {
    w.beginObject();
    encodeList(w, "rows", rows);
    encodeList(w, "meters", meters);
    encodeList(w, "deadlines", deadlines);
    // Only the "headlines" key is ever written. A section read from the legacy form is therefore
    // written back in the list form.
    encodeList(w, "headlines", headlines);
    if (glanceLine) {
        w.key("glanceLine");
        glanceLine->encode(w);
    }
    if (note) w.key("note").string(rawText(*note));
    w.key("lastUpdated").number(lastUpdated.secondsSinceReferenceDate);
    if (historyContext) {
        w.key("historyContext");
        historyContext->encode(w);
    }
    w.endObject();
}

}  // namespace meterlark
