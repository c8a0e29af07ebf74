#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Murmur/FeedbackDraft.h"
#include "Murmur/FeedbackTransport.h"

namespace murmur {

// An opaque RGB colour; the form's tint.
struct AccentColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const AccentColor&, const AccentColor&) = default;
};

// What the host application tells the feedback kit.
struct FeedbackConfig {
    std::string appID;  // the application's slug, sent as the field "app"
    // Where feedback is posted. A host without a feedback address passes one on a reserved name
    // under ".invalid": nothing is sent, and the form says the build has no feedback address.
    std::string endpoint;
    AccentColor accent;
    // The recent diagnostic log the form may attach; callable from any thread. When empty the form
    // offers no attachment.
    std::function<std::optional<std::string>()> logProvider;
};

// The running application and system, sent with every submission.
struct FeedbackEnvironment {
    std::string appVersion;
    std::string build;
    std::string osVersion;

    // Each value the host does not know becomes "?"; an empty text stays empty.
    static FeedbackEnvironment make(std::optional<std::string> appVersion, std::optional<std::string> build,
                                    std::optional<std::string> osVersion);

    // "1.2.0 (42)".
    std::string appVersionField() const { return appVersion + " (" + build + ")"; }

    friend bool operator==(const FeedbackEnvironment&, const FeedbackEnvironment&) = default;
};

// The system's name and version for people: PRETTY_NAME of an os-release file, such as
// "Debian GNU/Linux 12 (bookworm)". Nothing when the file cannot be read or names none.
std::optional<std::string> prettyNameFromOsRelease(std::string_view content);
std::optional<std::string> readOsPrettyName(const std::string& path = "/etc/os-release");

// Why a submission did not go through. `message` is shown to the user as it stands.
struct FeedbackError {
    enum class Kind {
        network,      // no answer, or not an HTTP one
        rejected,     // 4xx but 429
        rateLimited,  // 429
        server,       // any other status that did not store the feedback
    };
    Kind kind = Kind::network;
    std::string message;

    friend bool operator==(const FeedbackError&, const FeedbackError&) = default;
};

// Sends one draft as an HTML-form POST. Holds no state between submissions.
class FeedbackSubmitter {
  public:
    using Fields = std::vector<std::pair<std::string, std::string>>;
    static constexpr std::chrono::milliseconds kDefaultTimeout{60'000};

    // Posts through `transport`, the host's. Without one nothing is sent and every submission
    // fails as a connection that could not be made.
    FeedbackSubmitter(FeedbackConfig config, FeedbackEnvironment environment, FeedbackTransport transport,
                      std::chrono::milliseconds timeout = kDefaultTimeout);

    // Blocks until the server answered or the time-out passed; run it off the main thread. The
    // draft is sent as it stands, without validation. Nothing on success.
    std::optional<FeedbackError> submit(const FeedbackDraft& draft, std::stop_token stop = {}) const;

    const FeedbackConfig& config() const { return config_; }
    const FeedbackEnvironment& environment() const { return environment_; }

    // The ten form fields, in the order the server expects.
    static Fields fields(const FeedbackDraft& draft, std::string_view appID,
                         const FeedbackEnvironment& environment);
    // "key=value&key=value": letters, marks and digits of any script and "-._~" travel as UTF-8,
    // everything else as %XX of its UTF-8 bytes (a space is %20). A key or value that is not valid
    // UTF-8 is sent empty.
    static std::string formEncode(const Fields& fields);
    // Reads the server's answer: nothing when the feedback was stored, else the error with the
    // server's own text (trimmed) or a fixed one.
    static std::optional<FeedbackError> interpret(long status, std::string_view body);

  private:
    FeedbackConfig config_;
    FeedbackEnvironment environment_;
    FeedbackTransport transport_;
    std::chrono::milliseconds timeout_;
};

}  // namespace murmur
