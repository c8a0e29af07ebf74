#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "Core/Date.h"
#include "Features/Meterlark/MainExecutor.h"
#include "System/HttpTransport.h"
#include "System/RepeatedFailureFilter.h"
#include "System/Updates/UpdateFeed.h"

namespace meterlark {

class UpdateDialog;
class UserDefaults;

// Notify-only software updates: reads the maker's appcast, and when it names a newer release
// offers its download page. Checks run once a day while automatic checks are on, and whenever the
// user asks. Lives on the main thread; the fetch runs in the background.
class UpdateController : public QObject {
    Q_OBJECT

  public:
    // Defaults keys.
    static constexpr const char* kFeedURLKey = "update.feedURL";
    static constexpr const char* kAutomaticChecksKey = "update.automaticChecks";
    static constexpr const char* kLastCheckDateKey = "update.lastCheckDate";

    enum class Origin { user, scheduled };
    // Shows a check's outcome. Scheduled checks show only an available update; a user's check shows
    // every outcome but a cancelled one.
    using Presenter = std::function<void(const updates::CheckOutcome&, Origin)>;

    struct Dependencies {
        std::shared_ptr<UserDefaults> defaults;  // the standard defaults when empty
        HttpTransport transport;                 // the shared transport when empty
        std::function<Date()> now;               // Date::now when empty
        std::chrono::milliseconds requestTimeout{std::chrono::seconds(30)};
        std::chrono::milliseconds checkInterval{std::chrono::hours(24)};
        std::string currentVersion;          // the app's own when empty
        std::shared_ptr<MainExecutor> main;  // the Qt event loop when empty
        BackgroundRunner background;         // the thread pool when empty
        // The update dialog when empty; the dialog also shows a user's check while it runs.
        Presenter present;
    };

    // Not starting the updater leaves it idle: no checks, and `canCheckForUpdates` stays false.
    explicit UpdateController(bool startingUpdater, QObject* parent = nullptr);
    UpdateController(bool startingUpdater, Dependencies dependencies, QObject* parent = nullptr);
    ~UpdateController() override;

    // False while the process runs under the test harness (METERLARK_UNDER_TEST is set).
    static bool shouldStartUpdater();

    // Started, and no check running.
    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    // Starts a check whose outcome is always shown; does nothing while one cannot be started. The
    // update dialog shows at once that the check runs, and offers to cancel it.
    void checkForUpdates();
    // Ends the running check at once; its outcome, if it comes anyway, is not shown.
    void cancelCheck();

    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);
    // When the last check finished, whatever it found; nothing before the first.
    std::optional<Date> lastUpdateCheckDate() const;

    // "update.feedURL" when set, else the appcast on the maker's host.
    std::string feedURL() const;
    static std::string defaultFeedURL();

    // When the next scheduled check is due to start; nothing while none is planned.
    std::optional<std::chrono::milliseconds> timeUntilScheduledCheck() const;

  signals:
    // Emitted once per distinct change.
    void canCheckForUpdatesChanged(bool canCheck);

  private:
    void startCheck(Origin origin);
    void finishCheck(const updates::CheckOutcome& outcome, Origin origin);
    void scheduleNextCheck();
    void setCanCheckForUpdates(bool value);
    UpdateDialog* dialog();
    void presentCheckingInDialog();
    // Puts the dialog in a new state with `showState`, then sizes and places it for that state and
    // brings it to the front.
    void showInDialog(const std::function<void(UpdateDialog&)>& showState);
    void presentInDialog(const updates::CheckOutcome& outcome, Origin origin);

    std::shared_ptr<UserDefaults> defaults_;
    HttpTransport transport_;
    std::function<Date()> now_;
    std::chrono::milliseconds requestTimeout_;
    std::chrono::milliseconds checkInterval_;
    std::string currentVersion_;
    std::shared_ptr<MainExecutor> main_;
    BackgroundRunner background_;
    Presenter present_;

    bool started_ = false;
    bool canCheckForUpdates_ = false;
    std::optional<std::stop_source> running_;
    // The last failure logged: a server that stays unreachable is said once, not at every check.
    // Shared with the running check, which may outlive the controller.
    std::shared_ptr<RepeatedFailureFilter> failures_ = std::make_shared<RepeatedFailureFilter>();
    QTimer schedule_;
    QPointer<UpdateDialog> dialog_;
};

}  // namespace meterlark
