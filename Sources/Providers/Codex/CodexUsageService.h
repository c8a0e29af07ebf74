#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Core/Date.h"
#include "Providers/Codex/UsageSnapshot.h"
#include "Providers/Model/ProviderList.h"
#include "Providers/Model/ProviderModels.h"
#include "System/HttpTransport.h"
#include "System/RepeatedFailureFilter.h"

namespace meterlark {

class CodexCreditHistory;
class UserDefaults;

// The Codex provider: reads the sign-in the Codex tool leaves in ~/.codex/auth.json, asks the
// Codex service for the usage (and, when passes are reported, the reset-credit details), lets the
// credit history record the balance and builds the Codex section.
//
// Every field may be replaced before use; each function field must be safe to call from any
// thread. The service holds no mutable state of its own but the memory of the last failure it
// logged, so that a failure that lasts is logged once.
class CodexUsageService final : public Provider {
  public:
    enum class FetchError {
        missingSignIn,     // no usable sign-in; no request was sent
        usageUnavailable,  // the usage request failed, answered badly or could not be read
        cancelled,         // the stop token was triggered while a request was in flight
    };

    struct Fetched {
        UsageSnapshot snapshot;
        std::string accountID;  // exactly as read from the sign-in file

        friend bool operator==(const Fetched&, const Fetched&) = default;
    };
    using FetchResult = std::variant<Fetched, FetchError>;

    // The sign-in file's bytes, or nothing when it is missing or unreadable.
    using AuthInput = std::function<std::optional<std::string>()>;
    using Clock = std::function<Date()>;
    // The service's origin ("https://chatgpt.com"): scheme, host and optional port, no path.
    using OriginSource = std::function<std::string()>;

    static constexpr std::string_view kServiceOriginKey = "codex.serviceOrigin";
    static constexpr std::string_view kDefaultServiceOrigin = "https://chatgpt.com";
    static constexpr std::string_view kBasePath = "/backend-api/wham/";

    explicit CodexUsageService(HttpTransport transport = defaultHttpTransport(),
                               AuthInput authInput = defaultAuthInput(), Clock now = Date::now,
                               std::shared_ptr<CodexCreditHistory> creditHistory = nullptr);

    std::shared_ptr<CodexCreditHistory> creditHistory;
    HttpTransport transport;
    AuthInput authInput;
    Clock now;
    OriginSource serviceOrigin = defaultServiceOrigin();
    std::chrono::milliseconds usageTimeout{15000};
    std::chrono::milliseconds resetCreditsTimeout{8000};
    // The locale of the section's texts (an ICU locale id); empty means the user's locale.
    std::string locale;

    // Reads ~/.codex/auth.json in the user's home folder.
    static AuthInput defaultAuthInput();
    // The "codex.serviceOrigin" setting of the standard defaults, else "https://chatgpt.com".
    static OriginSource defaultServiceOrigin();
    static OriginSource serviceOriginFrom(std::shared_ptr<UserDefaults> defaults);

    static std::string_view description(FetchError error);

    // The snapshot and the account id; sign-in problems end before any request is sent.
    FetchResult fetchWithAccount(std::stop_token stop = {}) const;

    // Provider
    std::string id() const override { return std::string(kCodexProvider.id); }
    std::string displayName() const override { return std::string(kCodexProvider.displayName); }
    ProviderSectionState refresh(std::stop_token stop) const override;

    // The Codex section of a snapshot, with the usage rows (the credit history's rows) after its
    // own; no history context. Pure but for the locale.
    static ProviderSection section(const UsageSnapshot& snapshot, const std::vector<SectionRow>& usageRows,
                                   const std::string& locale = "");
    // The history context of a refresh: the account scope and the balance and pass metrics.
    static UsageHistoryContext historyContext(const UsageSnapshot& snapshot, const std::string& accountID);

    struct SignIn {
        std::string accessToken;
        std::string accountID;
    };
    // The strict sign-in read: {"tokens": {"access_token": text, "account_id": text}}, neither
    // blank, neither holding a control character other than a tab.
    static std::optional<SignIn> decodeSignIn(std::string_view bytes);

  private:
    struct RequestFailure {
        FetchError error;
        std::string cause;  // for the log: the transport's words, or the status
    };
    std::variant<std::string, RequestFailure> request(std::string_view path,
                                                      std::chrono::milliseconds timeout, const SignIn& auth,
                                                      std::stop_token stop) const;
    void logFailure(const std::string& line) const;

    // Shared by the copies of the service, so that a failure repeated on every refresh is logged
    // once.
    std::shared_ptr<RepeatedFailureFilter> failures_ = std::make_shared<RepeatedFailureFilter>();
};

}  // namespace meterlark
