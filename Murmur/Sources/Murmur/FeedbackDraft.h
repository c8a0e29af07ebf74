#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace murmur {

// The category of a piece of feedback.
enum class FeedbackType { bug, feature, question };

inline constexpr std::array<FeedbackType, 3> kAllFeedbackTypes = {FeedbackType::bug, FeedbackType::feature,
                                                                  FeedbackType::question};

// "bug", "feature" or "question": the identifier and the value sent to the server.
std::string_view wireValue(FeedbackType type);
// "Bug", "Feature request" or "Question".
std::string_view label(FeedbackType type);
// The icon's name: "ant", "lightbulb" or "questionmark.circle".
std::string_view symbol(FeedbackType type);
// Exactly one of the three wire values, compared case-sensitively; nothing for any other text.
std::optional<FeedbackType> feedbackTypeFromWireValue(std::string_view text);

// The contents of one feedback form. Texts are UTF-8. Lengths are counted in user-perceived
// characters (grapheme clusters), never bytes.
struct FeedbackDraft {
    static constexpr size_t maxTitle = 120;
    static constexpr size_t maxBody = 5000;
    static constexpr size_t maxReporter = 40;

    FeedbackType type = FeedbackType::bug;
    std::string title;
    std::string body;
    std::string reporter;  // empty: anonymous
    std::string email;     // empty: no reply address
    bool consent = false;  // the reporter agrees that it may be listed publicly
    bool attachLog = false;
    std::optional<std::string> attachedLog;  // captured when attachLog was switched on

    // The message of the first rule the draft breaks, or nothing when it is ready to send.
    std::optional<std::string> validationError() const;
    bool isValid() const { return !validationError(); }

    // The text sent as the body: the body as typed, with the attached log after a separator when
    // there is one. The whole stays within maxBody characters; when the log does not fit, its
    // beginning is cut so the newest lines survive.
    std::string composedBody() const;

    // A rough shape test of an e-mail address: something before the first "@", a "." after it
    // that is not the last character, and no space anywhere.
    static bool looksLikeEmail(std::string_view text);

    friend bool operator==(const FeedbackDraft&, const FeedbackDraft&) = default;
};

}  // namespace murmur
