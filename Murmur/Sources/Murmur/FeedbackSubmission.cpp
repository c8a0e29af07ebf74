/*
 * Turns a feedback draft into a URL-encoded form POST, and turns the transport's result into
 * success or a message for the user. submit builds the ten fields, encodes them with percentEncode
 * and sends them through the host's transport with the configured time-out and stop token. A
 * transport failure becomes a network error through networkMessage; a response becomes nothing or
 * an error through interpret. It also supplies the environment values sent with each submission,
 * including the system's name parsed from an os-release file.
 */
#include "Murmur/FeedbackSubmission.h"

#include <unicode/uchar.h>

#include <variant>

#include "Core/FileIO.h"
#include "Core/TextLines.h"
#include "Core/UnicodeText.h"

namespace murmur {

using meterlark::nextScalar;

namespace {

// Letters, marks and numbers of every script, as form values are read by the receiving server.
bool isUnreserved(char32_t c) {
    // Below 0x80 only digits, ASCII letters and -._~ pass, so '&', '=' and space are always
    // escaped and cannot split a field.
    if (c < 0x80) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
               c == '.' || c == '_' || c == '~';
    }
    // Beyond ASCII the ICU general category decides: 'é', a letter, is copied as its two UTF-8
    // bytes, while the dash '—', punctuation, becomes %E2%80%94.
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// Nothing when `text` is not valid UTF-8.
std::optional<std::string> percentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t start = i;
        // nextScalar moves i past one scalar; the bytes from start to i are that scalar's UTF-8
        // encoding, which is then copied or escaped whole.
        const auto scalar = nextScalar(text, i);
        // One invalid sequence rejects the whole text, and formEncode then sends that key or value
        // empty.
        if (!scalar) return std::nullopt;
        const std::string_view bytes = text.substr(start, i - start);
        if (isUnreserved(*scalar)) {
            out += bytes;
            continue;
        }
        // Each byte becomes '%' and two uppercase hex digits: a space gives %20, '&' gives %26.
        for (const char byte : bytes) {
            const auto b = static_cast<unsigned char>(byte);
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    return out;
}

// Each invalid byte becomes U+FFFD, so a garbled answer still reads as a message.
std::string decodeLossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const size_t start = i;
        // Valid scalars are copied byte for byte; each failed read appends one replacement
        // character instead.
        if (nextScalar(bytes, i)) {
            out += bytes.substr(start, i - start);
        } else {
            out += "\uFFFD";
        }
    }
    return out;
}

std::string networkMessage(const FeedbackTransportFailure& failure) {
    using Kind = FeedbackTransportFailure::Kind;
    // Every kind with a fixed text returns here; network leaves the switch to use the transport's
    // message.
    switch (failure.kind) {
        case Kind::timedOut:
            return "The request timed out.";
        case Kind::cancelled:
            return "The request was cancelled.";
        case Kind::invalidUrl:
            return "The feedback address is not a valid https URL.";
        case Kind::reservedHost:
            return "This build has no feedback address.";
        case Kind::network:
            break;
    }
    // The transport's own words name the cause: an unknown host, a refused connection, a TLS failure.
    return failure.message.empty() ? std::string("Could not connect to the server.") : failure.message;
}

}  // namespace

FeedbackEnvironment FeedbackEnvironment::make(std::optional<std::string> appVersion,
                                              std::optional<std::string> build,
                                              std::optional<std::string> osVersion) {
    return FeedbackEnvironment{appVersion.value_or("?"), build.value_or("?"), osVersion.value_or("?")};
}

std::optional<std::string> prettyNameFromOsRelease(std::string_view content) {
    std::optional<std::string> found;
    for (std::string_view line : meterlark::TextLines(content)) {
        // Blank lines and lines whose first non-blank character is '#' are skipped; spaces, tabs
        // and carriage returns are trimmed from both ends, so a file with CRLF line ends reads the
        // same.
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || line[first] == '#') continue;
        line = line.substr(first);
        line = line.substr(0, line.find_last_not_of(" \t\r") + 1);
        constexpr std::string_view kKey = "PRETTY_NAME=";
        // The key must open the trimmed line exactly: 'PRETTY_NAME =' with a space, or a lowercase
        // key, does not match.
        if (line.substr(0, kKey.size()) != kKey) continue;
        std::string_view raw = line.substr(kKey.size());

        // Shell-style quoting, as the file's format allows: '…' literal, "…" with \-escapes.
        std::string value;
        bool valid = true;
        if (!raw.empty() && raw.front() == '\'') {
            const size_t close = raw.find('\'', 1);
            // The closing quote must be the last character: 'Foo' gives Foo, while 'Foo' bar is
            // rejected and leaves any earlier result in place.
            valid = close == raw.size() - 1;
            if (valid) value = raw.substr(1, close - 1);
        } else if (!raw.empty() && raw.front() == '"') {
            // Stays false unless an unescaped closing quote is found, and that quote must end the
            // line; an unterminated value is ignored.
            valid = false;
            for (size_t i = 1; i < raw.size(); ++i) {
                const char c = raw[i];
                if (c == '\\' && i + 1 < raw.size()) {
                    const char next = raw[i + 1];
                    // Only these four characters lose their backslash; before any other character
                    // the backslash is kept, so a backslash followed by n stays two characters.
                    if (next == '"' || next == '\\' || next == '$' || next == '`') {
                        value += next;
                        ++i;
                        continue;
                    }
                    value += c;
                } else if (c == '"') {
                    valid = i == raw.size() - 1;
                    break;
                } else {
                    value += c;
                }
            }
        } else {
            // An unquoted value is taken as it stands, with no unescaping.
            value = raw;
        }
        // A later assignment wins, as when the file is sourced by a shell.
        if (valid) found = value.empty() ? std::nullopt : std::optional<std::string>(value);
    }
    return found;
}

std::optional<std::string> readOsPrettyName(const std::string& path) {
    const auto read = meterlark::readWholeFile(path);
    // An unreadable file gives nothing, which FeedbackEnvironment::make turns into "?".
    if (!read.ok()) return std::nullopt;
    return prettyNameFromOsRelease(*read.data);
}

FeedbackSubmitter::FeedbackSubmitter(FeedbackConfig config, FeedbackEnvironment environment,
                                     FeedbackTransport transport, std::chrono::milliseconds timeout)
    : config_(std::move(config)),
      environment_(std::move(environment)),
      transport_(std::move(transport)),
      timeout_(timeout) {}

FeedbackSubmitter::Fields FeedbackSubmitter::fields(const FeedbackDraft& draft, std::string_view appID,
                                                    const FeedbackEnvironment& environment) {
    // The vector keeps this order, and formEncode joins the fields in exactly this order. Consent
    // is sent as "1" or as an empty value, never left out.
    return {
        {"app", std::string(appID)},
        {"type", std::string(wireValue(draft.type))},
        {"title", draft.title},
        {"body", draft.composedBody()},
        {"reporter", draft.reporter},
        {"email", draft.email},
        {"app_version", environment.appVersionField()},
        {"os_version", environment.osVersion},
        {"consent", draft.consent ? "1" : ""},
        // Left empty by people; a form-filling robot fills it, and the server drops those.
        {"website", ""},
    };
}

std::string FeedbackSubmitter::formEncode(const Fields& fields) {
    std::string out;
    for (const auto& [key, value] : fields) {
        // The separator goes before every field but the first: two fields give "a=1&b=2".
        if (!out.empty()) out += '&';
        out += percentEncode(key).value_or("");
        out += '=';
        out += percentEncode(value).value_or("");
    }
    return out;
}

std::optional<FeedbackError> FeedbackSubmitter::interpret(long status, std::string_view body) {
    const std::string decoded = decodeLossy(body);
    const std::string text(meterlark::trimWhiteSpaceAndNewlines(decoded));
    // Redirects are never followed. 302, 303 and the like answer a form that was stored with a
    // page to go to next; 301, 307 and 308 say the endpoint itself moved and the POST must be
    // made again elsewhere, so nothing was stored.
    const bool endpointMoved = status == 301 || status == 307 || status == 308;
    // Success is any 2xx or 3xx except the three moved statuses. For example 200 and 303 return
    // nothing, while 308 falls through to a server error whose fallback text reads "Server error
    // (308).". A status below 200 is also a server error.
    if (status >= 200 && status <= 399 && !endpointMoved) return std::nullopt;
    // The server's trimmed text replaces the fixed message whenever it is not empty.
    auto message = [&](std::string fallback) { return text.empty() ? fallback : text; };
    if (status == 429)
        return FeedbackError{FeedbackError::Kind::rateLimited, message("Too many submissions — try later.")};
    if (status >= 400 && status <= 499) {
        return FeedbackError{FeedbackError::Kind::rejected, message("Submission was rejected.")};
    }
    return FeedbackError{FeedbackError::Kind::server,
                         message("Server error (" + std::to_string(status) + ").")};
}

std::optional<FeedbackError> FeedbackSubmitter::submit(const FeedbackDraft& draft,
                                                       std::stop_token stop) const {
    const FeedbackRequest request{
        config_.endpoint,
        {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}},
        formEncode(fields(draft, config_.appID, environment_)),
        timeout_,
    };
    // With no transport the result is a default failure, of kind network with an empty message,
    // which networkMessage turns into "Could not connect to the server.".
    const FeedbackTransportResult result =
        transport_ ? transport_(request, stop) : FeedbackTransportResult(FeedbackTransportFailure{});
    if (const auto* failure = std::get_if<FeedbackTransportFailure>(&result)) {
        return FeedbackError{FeedbackError::Kind::network, networkMessage(*failure)};
    }
    // The variant holds a response whenever it does not hold a failure, so this get cannot throw.
    const auto& response = std::get<FeedbackResponse>(result);
    return interpret(response.status, response.body);
}

}  // namespace murmur
