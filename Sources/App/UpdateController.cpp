#include "App/UpdateController.h"

#include "App/WindowActivation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "App/DarkAppearance.h"
#include "App/UpdateDialog.h"
#include "System/AppInfo.h"
#include "System/AppVersion.h"
#include "System/UserDefaults.h"
#include "Widgets/WindowPlacement.h"

namespace meterlark {

UpdateController::UpdateController(bool startingUpdater, QObject* parent)
    : UpdateController(startingUpdater, Dependencies{}, parent) {}

UpdateController::UpdateController(bool startingUpdater, Dependencies dependencies, QObject* parent)
    : QObject(parent),
      defaults_(dependencies.defaults ? std::move(dependencies.defaults) : UserDefaults::standard()),
      transport_(dependencies.transport ? std::move(dependencies.transport) : defaultHttpTransport()),
      now_(dependencies.now ? std::move(dependencies.now) : std::function<Date()>(&Date::now)),
      requestTimeout_(dependencies.requestTimeout),
      checkInterval_(std::max(dependencies.checkInterval, std::chrono::milliseconds(1))),
      currentVersion_(dependencies.currentVersion.empty() ? AppVersion::current().shortVersion
                                                          : std::move(dependencies.currentVersion)),
      main_(dependencies.main ? std::move(dependencies.main) : QtMainExecutor::shared()),
      background_(dependencies.background ? std::move(dependencies.background) : threadPoolRunner()),
      present_(std::move(dependencies.present)) {
    schedule_.setSingleShot(true);
    connect(&schedule_, &QTimer::timeout, this, [this] { startCheck(Origin::scheduled); });
    if (!startingUpdater) return;
    started_ = true;
    setCanCheckForUpdates(true);
    scheduleNextCheck();
}

UpdateController::~UpdateController() {
    // A fetch still running ends at once; its result finds no controller and is dropped.
    if (running_) running_->request_stop();
    if (dialog_) delete dialog_.data();
}

bool UpdateController::shouldStartUpdater() {
    return std::getenv("METERLARK_UNDER_TEST") == nullptr;
}

std::string UpdateController::defaultFeedURL() {
    return "https://" + std::string(AppInfo::makerHost()) + "/appcast.xml";
}

std::string UpdateController::feedURL() const {
    if (auto url = defaults_->string(kFeedURLKey); url && !url->empty()) return *url;
    return defaultFeedURL();
}

bool UpdateController::automaticallyChecksForUpdates() const {
    return defaults_->boolean(kAutomaticChecksKey).value_or(true);
}

void UpdateController::setAutomaticallyChecksForUpdates(bool on) {
    defaults_->set(kAutomaticChecksKey, on);
    scheduleNextCheck();
}

std::optional<Date> UpdateController::lastUpdateCheckDate() const {
    const auto seconds = defaults_->number(kLastCheckDateKey);
    if (!seconds) return std::nullopt;
    return Date::fromReference(*seconds);
}

std::optional<std::chrono::milliseconds> UpdateController::timeUntilScheduledCheck() const {
    if (!schedule_.isActive()) return std::nullopt;
    return std::chrono::milliseconds(schedule_.remainingTime());
}

void UpdateController::checkForUpdates() {
    if (!canCheckForUpdates_) return;
    startCheck(Origin::user);
}

void UpdateController::cancelCheck() {
    if (running_) running_->request_stop();
}

void UpdateController::startCheck(Origin origin) {
    if (!started_ || running_) return;
    schedule_.stop();
    running_.emplace();
    setCanCheckForUpdates(false);
    // A fetch may take as long as the request time-out: the user sees at once that it runs.
    if (origin == Origin::user && !present_) presentCheckingInDialog();

    QPointer<UpdateController> self(this);
    // The background work holds only values it owns; it reaches the controller through the main
    // executor, and only while the controller still exists.
    background_([self, origin, main = main_, transport = transport_, url = feedURL(),
                 version = currentVersion_, timeout = requestTimeout_, stop = running_->get_token(),
                 failures = failures_] {
        auto outcome = updates::checkFeed(transport, url, version, timeout, stop, failures.get());
        main->post([self, origin, outcome = std::move(outcome)] {
            if (self) self->finishCheck(outcome, origin);
        });
    });
}

void UpdateController::finishCheck(const updates::CheckOutcome& outcome, Origin origin) {
    using Kind = updates::CheckOutcome::Kind;
    // A result already on its way when the check was cancelled counts as cancelled too.
    const bool cancelled = outcome.kind == Kind::cancelled || (running_ && running_->stop_requested());
    running_.reset();
    if (cancelled) {
        if (dialog_ && dialog_->isChecking()) dialog_->hide();
    } else {
        const Date finished = now_();
        if (finished.isFinite()) defaults_->set(kLastCheckDateKey, finished.secondsSinceReferenceDate);
        if (origin == Origin::user || outcome.kind == Kind::updateAvailable) {
            if (present_) {
                present_(outcome, origin);
            } else {
                presentInDialog(outcome, origin);
            }
        }
    }
    setCanCheckForUpdates(true);
    scheduleNextCheck();
}

void UpdateController::scheduleNextCheck() {
    schedule_.stop();
    if (!started_ || running_ || !automaticallyChecksForUpdates()) return;
    // Due one interval after the last check; a last check in the future (the clock was set back)
    // waits at most one interval.
    double delaySeconds = 0;
    const double interval = std::chrono::duration<double>(checkInterval_).count();
    if (const auto last = lastUpdateCheckDate(); last && last->isFinite()) {
        const double since = now_().secondsSince(*last);
        delaySeconds = std::isfinite(since) ? std::clamp(interval - since, 0.0, interval) : 0.0;
    }
    const double milliseconds =
        std::min(std::ceil(delaySeconds * 1000.0), double(std::numeric_limits<int>::max()));
    schedule_.start(static_cast<int>(milliseconds));
}

void UpdateController::setCanCheckForUpdates(bool value) {
    if (canCheckForUpdates_ == value) return;
    canCheckForUpdates_ = value;
    emit canCheckForUpdatesChanged(value);
}

UpdateDialog* UpdateController::dialog() {
    if (!dialog_) {
        dialog_ = new UpdateDialog(currentVersion_);
        // Every check starts from one of the app's dark windows or menus.
        applyDarkAppearance(dialog_);
        connect(dialog_, &UpdateDialog::cancelRequested, this, &UpdateController::cancelCheck);
    }
    return dialog_;
}

void UpdateController::presentCheckingInDialog() {
    showInDialog([](UpdateDialog& shown) { shown.showChecking(); });
}

void UpdateController::presentInDialog(const updates::CheckOutcome& outcome, Origin) {
    // Finding an update brings the app forward, whichever check found it.
    showInDialog([&outcome](UpdateDialog& shown) { shown.showOutcome(outcome); });
}

void UpdateController::showInDialog(const std::function<void(UpdateDialog&)>& showState) {
    UpdateDialog* shown = dialog();
    // Where it is now, taken before the new state is laid out, which grows the window downwards.
    const std::optional<QRect> before =
        shown->isVisible() ? std::optional(shown->frameGeometry()) : std::nullopt;
    showState(*shown);
    // Sized for the state it shows now, whenever that state came: an answer may land before the
    // window manager has framed the dialog, or long after. It opens centred on the screen; once
    // shown, it keeps its centre where it was (or where the user moved it) and stays on the screen.
    window_placement::placeWindow(shown, {shown->preferredSize(), 0, std::nullopt, before});
    bringToFront(shown);
}

}  // namespace meterlark
