/*
 * Builds and runs the settings window. It holds provider switches bound to UsagePreferences, the
 * launch-at-login toggle, the toggle-shortcut recorder, update controls and an about section, all
 * inside a scroll area. SettingsWindow forwards activation, deactivation and close to the
 * controller. Each activation re-reads the shortcut, the login state and the update state. Login
 * reads and changes run on a background runner and post their answers back to the main executor. A
 * generation counter and two flags make sure that a stale read never overwrites the outcome of a
 * change.
 */
#include "App/SettingsWindowController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>
#include <utility>
#include <vector>

#include "App/DarkAppearance.h"
#include "App/Shortcuts/HotKeyShortcutStore.h"
#include "App/UpdateController.h"
#include "App/WindowActivation.h"
#include "Core/LocaleFormat.h"
#include "Features/Meterlark/UsagePreferences.h"
#include "Features/Meterlark/Views/Theme.h"
#include "Goodhost/UrlOpener.h"
#include "Providers/Model/ProviderList.h"
#include "System/Logger.h"
#include "System/Paths.h"
#include "System/X11/KeyboardLayout.h"
#include "Widgets/WindowPlacement.h"

namespace meterlark {

namespace settings_detail {

// The settings window: closes on Escape and on Ctrl+W, and tells the controller when it becomes
// active, stops being active or closes. Keys reach it only when the focused control does not take
// them, so a shortcut being recorded is never mistaken for one of these.
class SettingsWindow : public QWidget {
  public:
    // A top-level window with only a title and a close button. It keeps a raw pointer to the
    // controller that owns it.
    explicit SettingsWindow(SettingsWindowController* controller)
        : QWidget(nullptr,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
          controller_(controller) {}

  protected:
    // Activation changes are passed on before Qt handles the event, and Qt's result is returned
    // unchanged.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::WindowActivate) controller_->windowDidBecomeKey();
        if (event->type() == QEvent::WindowDeactivate) controller_->windowDidResignKey();
        return QWidget::event(event);
    }

    void keyPressEvent(QKeyEvent* event) override {
        // The keypad flag is masked out so that it cannot defeat the exact-modifier tests.
        // Ctrl+Shift+W, for example, does not close the window.
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        const bool escape = event->key() == Qt::Key_Escape && modifiers == Qt::NoModifier;
        const bool closeKey = event->key() == Qt::Key_W && modifiers == Qt::ControlModifier;
        if (escape || closeKey) {
            close();
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    // The controller is told first so that a shortcut recording in progress ends before the window
    // goes.
    void closeEvent(QCloseEvent* event) override {
        controller_->windowWillClose();
        // Closing only hides the window; the controller keeps it.
        event->accept();
    }

  private:
    SettingsWindowController* controller_;
};

}  // namespace settings_detail

namespace {

using settings_detail::SettingsWindow;

const Logger& logger() {
    static const Logger instance("App");
    return instance;
}

constexpr int kContentWidth = 380;
constexpr int kMargin = 20;

// Text sizes relative to the desktop's own, so a larger desktop font gives larger settings. The
// design sizes count from a body text of 13.
QFont scaledFont(double designSize, QFont::Weight weight = QFont::Normal) {
    QFont font = QApplication::font();
    // pointSizeF is not positive when the font is sized in pixels, so 10 points stands in as the
    // base. A 10-point desktop font with a design size of 12 gives about 9.23 points.
    const double base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(base * designSize / 13.0);
    font.setWeight(weight);
    return font;
}

QLabel* plainLabel(const QString& text, const QFont& font, QColor color) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    theme::setLabelColor(label, color);
    return label;
}

// A label that wraps within the content's width, in the small secondary style.
QLabel* wrappingLabel(const QString& text) {
    QLabel* label = plainLabel(text, scaledFont(12), theme::secondary());
    label->setWordWrap(true);
    // The full width, so that its height is measured for the width it is shown at.
    label->setFixedWidth(kContentWidth);
    return label;
}

// Keeps room for `count` lines whatever the label shows, so a message that comes and goes or a
// status that takes another line never changes the window's height.
void reserveLines(QLabel* label, int count) {
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // For example, with a line spacing of 17 pixels, two lines reserve 34 pixels.
    label->setFixedHeight(count * QFontMetrics(label->font()).lineSpacing());
}

// A titled column of views, each aligned to the leading edge so that it keeps its own width rather
// than stretching.
QWidget* section(const QString& title, const std::vector<QWidget*>& views) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(plainLabel(title, scaledFont(11, QFont::DemiBold), theme::secondary()));
    for (QWidget* view : views)
        column->addWidget(view, 0, Qt::AlignLeading);
    return box;
}

QWidget* separator() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedWidth(kContentWidth);
    line->setFixedHeight(1);
    // A plain QFrame line is drawn in WindowText, so that is the role recoloured.
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, theme::separator());
    line->setPalette(palette);
    return line;
}

}  // namespace

// Every widget the layout needs is created here before buildContent arranges them. The launch
// checkbox starts disabled and the autostart button hidden until the first login read answers,
// which happens on the window's first activation.
SettingsWindowController::SettingsWindowController(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      preferences_(dependencies.preferences),
      shortcuts_(dependencies.shortcuts),
      commitShortcut_(std::move(dependencies.commitShortcut)),
      launchAtLogin_(std::move(dependencies.launchAtLogin)),
      updates_(dependencies.updates),
      background_(threadPoolRunner()),
      main_(QtMainExecutor::shared()),
      openLoginItems_(std::move(dependencies.openLoginItems)) {
    updatesCheckbox_ = new QCheckBox(QStringLiteral("Check for updates automatically"));
    updatesButton_ = new QPushButton(QStringLiteral("Check for Updates…"));
    updatesCaption_ = wrappingLabel({});
    shortcutMessage_ = wrappingLabel({});
    launchCheckbox_ = new QCheckBox(QStringLiteral("Launch at login"));
    launchStatus_ = wrappingLabel(QStringLiteral("Checking…"));
    reserveLines(launchStatus_, 2);
    reserveLines(shortcutMessage_, 1);
    loginItemsButton_ = new QPushButton(QStringLiteral("Open autostart entries…"));

    // The recorder starts from the stored shortcut and commits through the same commitShortcut_
    // that resetShortcut uses.
    recorder_ = new ShortcutRecorderField(shortcuts_->current(), &KeyboardLayoutNotice::shared(),
                                          &KeyboardLayoutNames::current, &LayoutTranslator::current,
                                          commitShortcut_, std::move(dependencies.recordingChanged));

    // Without an injected opener, the autostart folder is opened as a local file URL. When the
    // folder cannot be determined, the default opener reports false at once.
    if (!openLoginItems_) {
        openLoginItems_ = [](std::function<void(bool)> done) {
            const std::optional<std::filesystem::path> folder = paths::autostartDirectory();
            if (!folder) {
                done(false);
                return;
            }
            goodhost::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder->string())), std::move(done));
        };
    }

    // The window is owned here and outlives every close, since closing only hides it.
    window_ = std::make_unique<SettingsWindow>(this);
    window_->setWindowTitle(QStringLiteral("Meterlark Settings"));
    window_->setObjectName(QStringLiteral("MeterlarkSettings"));

    connect(launchCheckbox_, &QCheckBox::clicked, this, [this] { toggleLaunchAtLogin(); });
    connect(loginItemsButton_, &QPushButton::clicked, this, [this] { openLoginItems(); });
    // Its room stays when it is hidden, as it is during every read of the login state.
    QSizePolicy keepsRoom = loginItemsButton_->sizePolicy();
    keepsRoom.setRetainSizeWhenHidden(true);
    loginItemsButton_->setSizePolicy(keepsRoom);
    loginItemsButton_->hide();
    launchCheckbox_->setEnabled(false);
    connect(updatesCheckbox_, &QCheckBox::clicked, this, [this] { toggleAutomaticUpdates(); });
    connect(updatesButton_, &QPushButton::clicked, this, [this] { checkForUpdates(); });

    // The update controls follow the controller's availability, and this first call fills them in
    // before the window is ever shown.
    connect(updates_, &UpdateController::canCheckForUpdatesChanged, this, [this] { refreshUpdates(); });
    refreshUpdates();

    // The callback may outlive the controller, so it goes through a QPointer.
    recorder_->setOnMessageChange([self = QPointer<SettingsWindowController>(this)](const QString& text) {
        if (self) self->shortcutMessage_->setText(text);
    });

    buildContent(dependencies.version);
}

SettingsWindowController::~SettingsWindowController() = default;

QWidget* SettingsWindowController::window() const {
    return window_.get();
}

void SettingsWindowController::present() {
    // Only the first presentation sizes and places the window, so a later present leaves it
    // wherever it was moved.
    if (!hasBeenPlaced_) {
        // As tall as the content where the screen has room; shorter, with the content scrolling,
        // where it has not. The content keeps its width, so the scroll bar comes beside it.
        window_->setFixedSize(content_->sizeHint());
        window_placement::placeWindow(
            window_.get(), {content_->sizeHint(), scrollArea_->verticalScrollBar()->sizeHint().width()});
        hasBeenPlaced_ = true;
    }
    bringToFront(window_.get());
}

// Lays out the sections in a fixed-width column, wraps that column in a scroll area and fixes the
// window to the content's size hint.
void SettingsWindowController::buildContent(const AppVersion& version) {
    resetShortcutButton_ = new QPushButton(QStringLiteral("Reset to Default"));
    connect(resetShortcutButton_, &QPushButton::clicked, this, [this] { resetShortcut(); });
    QLabel* shortcutLabel =
        plainLabel(QStringLiteral("Show or hide the panel"), scaledFont(13), theme::primary());
    auto* shortcutRow = new QWidget;
    auto* shortcutRowLayout = new QHBoxLayout(shortcutRow);
    shortcutRowLayout->setContentsMargins(0, 0, 0, 0);
    shortcutRowLayout->setSpacing(8);
    shortcutRowLayout->addWidget(recorder_, 0, Qt::AlignVCenter);
    shortcutRowLayout->addWidget(resetShortcutButton_, 0, Qt::AlignVCenter);
    theme::setLabelColor(shortcutMessage_, theme::orange());

    // One switch per provider, titled with its name.
    for (const ProviderFacts& facts : kProviderList) {
        const std::string id(facts.id);
        auto* box = new QCheckBox(QString::fromUtf8(facts.displayName));
        box->setChecked(preferences_->enabledProviderIDs().count(id) > 0);
        connect(box, &QCheckBox::clicked, this, [this, id](bool on) { toggleProvider(id, on); });
        providerCheckboxes_[id] = box;
    }
    codexCreditsCheckbox_ = new QCheckBox(QStringLiteral("Show Codex credits when collapsed"));
    codexCreditsCheckbox_->setChecked(preferences_->showCodexCreditsWhenCollapsed());
    connect(codexCreditsCheckbox_, &QCheckBox::clicked, this,
            [this](bool on) { toggleCodexCollapsedCredits(on); });
    // The boxes follow the preferences, whoever changes them.
    connect(preferences_, &UsagePreferences::enabledProviderIDsChanged, this, [this] {
        for (const auto& [id, box] : providerCheckboxes_) {
            if (box) box->setChecked(preferences_->enabledProviderIDs().count(id) > 0);
        }
    });
    connect(preferences_, &UsagePreferences::showCodexCreditsWhenCollapsedChanged, this,
            [this] { codexCreditsCheckbox_->setChecked(preferences_->showCodexCreditsWhenCollapsed()); });

    QLabel* name = plainLabel(QStringLiteral("Meterlark"), scaledFont(13, QFont::Bold), theme::primary());
    QLabel* tagline =
        wrappingLabel(QStringLiteral("Usage at a glance for Codex, Claude Code and Mistral Vibe."));
    QLabel* versionLabel = plainLabel(
        QStringLiteral("Version %1 (%2)")
            .arg(QString::fromStdString(version.shortVersion), QString::fromStdString(version.build)),
        scaledFont(12), theme::primary());
    QLabel* closing = plainLabel(QStringLiteral("© 2026 Vesk"), scaledFont(12), theme::secondary());

    std::vector<QWidget*> providerViews;
    // The views are taken in kProviderList's order rather than the map's.
    for (const ProviderFacts& facts : kProviderList)
        providerViews.push_back(providerCheckboxes_[std::string(facts.id)]);
    providerViews.push_back(codexCreditsCheckbox_);

    const std::vector<QWidget*> sections = {
        section(QStringLiteral("Providers"), providerViews),
        section(QStringLiteral("Startup"), {launchCheckbox_, launchStatus_, loginItemsButton_}),
        section(QStringLiteral("Shortcut"), {shortcutLabel, shortcutRow, shortcutMessage_}),
        section(QStringLiteral("Updates"), {updatesCheckbox_, updatesButton_, updatesCaption_}),
        section(QStringLiteral("About"), {name, tagline, versionLabel, closing}),
    };

    auto* stack = new QVBoxLayout;
    stack->setSpacing(18);
    stack->setContentsMargins(0, 0, 0, 0);
    // A separator goes between sections, never before the first one.
    for (size_t i = 0; i < sections.size(); ++i) {
        if (i > 0) stack->addWidget(separator());
        sections[i]->setFixedWidth(kContentWidth);
        stack->addWidget(sections[i]);
    }

    content_ = new QWidget;
    auto* content = new QVBoxLayout(content_);
    content->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    content->addLayout(stack);
    // The content then always takes exactly its size hint, so the scroll area scrolls it rather
    // than squeezing it.
    content->setSizeConstraint(QLayout::SetFixedSize);

    // The content scrolls when the screen is too short for it.
    scrollArea_ = new QScrollArea;
    scrollArea_->setObjectName(QStringLiteral("MeterlarkSettingsScroll"));
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not a stop of Tab of its own, where nothing would show the focus: the keyboard scrolls it by
    // moving among its controls, each brought into view as it takes the focus.
    scrollArea_->setFocusPolicy(Qt::NoFocus);
    scrollArea_->setWidget(content_);
    auto* window = new QVBoxLayout(window_.get());
    window->setContentsMargins(0, 0, 0, 0);
    window->addWidget(scrollArea_);

    applyDarkAppearance(window_.get());
    window_->setAutoFillBackground(true);
    window_->setFixedSize(content_->sizeHint());
}

// find is used instead of operator[] so that an unknown id returns null without inserting an
// entry. The stored QPointer is also null if its box was destroyed.
QCheckBox* SettingsWindowController::providerCheckbox(const std::string& providerID) const {
    const auto found = providerCheckboxes_.find(providerID);
    return found == providerCheckboxes_.end() ? nullptr : found->second.data();
}

void SettingsWindowController::toggleProvider(const std::string& providerID, bool enabled) {
    preferences_->setEnabled(enabled, providerID);
}

void SettingsWindowController::toggleCodexCollapsedCredits(bool enabled) {
    preferences_->setShowCodexCreditsWhenCollapsed(enabled);
}

// Launch at login.

QString SettingsWindowController::loginStatusText(const LaunchAtLoginState& state) {
    using Kind = LaunchAtLoginState::Kind;
    // unavailable shows the reason carried in the state. The return after the switch covers a kind
    // value outside the listed cases.
    switch (state.kind) {
        case Kind::enabled:
            return QStringLiteral("Opens automatically when you log in.");
        case Kind::disabled:
            return QStringLiteral("Doesn't open automatically at login.");
        case Kind::requiresApproval:
            return QStringLiteral("Needs approval in the desktop's settings, autostart entries.");
        case Kind::unknown:
            return QStringLiteral("Status unknown.");
        case Kind::unavailable:
            return QString::fromStdString(state.reason);
    }
    return QStringLiteral("Status unknown.");
}

// Reads the login state in the background and shows the answer, unless a newer change has happened
// since.
void SettingsWindowController::refreshLoginState() {
    // At most one read runs at a time, and none runs while a change is running.
    if (isReadingLogin_ || isChangingLogin_) return;
    isReadingLogin_ = true;
    // The generation is captured now. If a change bumps it before the answer arrives, the answer
    // is dropped.
    const uint64_t generation = loginGeneration_;
    launchCheckbox_->setEnabled(false);
    launchStatus_->setText(QStringLiteral("Checking…"));
    loginItemsButton_->hide();

    // The work owns the LaunchAtLogin it calls; the answer reaches the controller only while it
    // exists, on the main thread.
    background_(
        [login = launchAtLogin_, main = main_, self = QPointer<SettingsWindowController>(this), generation] {
            LaunchAtLoginState state = login->state();
            // The state is posted back to the main executor, and the controller is only touched
            // there.
            main->post([self, generation, state = std::move(state)] {
                if (!self) return;
                self->isReadingLogin_ = false;
                // isReadingLogin_ is cleared before this check, so even a dropped answer lets the
                // next refresh start. For example, a read started at generation 3 returns after a
                // toggle made it 4, and it is ignored.
                if (self->loginGeneration_ != generation || self->isChangingLogin_) return;
                self->applyLogin(state, std::nullopt);
            });
        });
}

// The checkbox already shows the clicked value, so that value is the wanted state. The checkbox
// stays disabled until the result is applied.
void SettingsWindowController::toggleLaunchAtLogin() {
    if (isChangingLogin_) return;
    const bool wanted = launchCheckbox_->isChecked();
    isChangingLogin_ = true;
    ++loginGeneration_;  // a read still running is dropped
    launchCheckbox_->setEnabled(false);
    launchStatus_->setText(QStringLiteral("Updating…"));

    background_(
        [login = launchAtLogin_, main = main_, self = QPointer<SettingsWindowController>(this), wanted] {
            LaunchAtLoginResult result = login->setEnabled(wanted);
            main->post([self, result = std::move(result)] {
                if (!self) return;
                self->isChangingLogin_ = false;
                // The generation is bumped again once the change is done, then the result from
                // setEnabled is applied as the new state.
                ++self->loginGeneration_;
                self->applyLoginChange(result);
            });
        });
}

void SettingsWindowController::applyLoginChange(const LaunchAtLoginResult& result) {
    // A plain state means the change succeeded.
    if (const auto* state = std::get_if<LaunchAtLoginState>(&result)) {
        applyLogin(*state, std::nullopt);
        return;
    }
    // Errors that carry a state show it with the error in front. An unavailable error replaces the
    // state with one that shows its reason.
    const auto& error = std::get<LaunchAtLoginError>(result);
    switch (error.kind) {
        case LaunchAtLoginError::Kind::failed:
            applyLogin(error.state, QStringLiteral("Couldn't change the setting: ") +
                                        QString::fromStdString(error.message));
            break;
        case LaunchAtLoginError::Kind::timedOut:
            applyLogin(error.state, QStringLiteral("The system didn't respond in time."));
            break;
        case LaunchAtLoginError::Kind::unavailable:
            applyLogin(LaunchAtLoginState::unavailable(error.reason), std::nullopt);
            break;
    }
}

// This is where every login outcome ends. It re-enables the checkbox that a read or change
// disabled, unless login is unavailable.
void SettingsWindowController::applyLogin(const LaunchAtLoginState& state,
                                          const std::optional<QString>& errorMessage) {
    using Kind = LaunchAtLoginState::Kind;
    loginState_ = state;
    // A setting that still needs approval shows as checked, since it has been asked for.
    launchCheckbox_->setChecked(state.kind == Kind::enabled || state.kind == Kind::requiresApproval);
    launchCheckbox_->setEnabled(state.kind != Kind::unavailable);
    loginItemsButton_->setVisible(state.kind == Kind::requiresApproval);
    const QString status = loginStatusText(state);
    // For example, a failed change shows "Couldn't change the setting: " and the message, then a
    // space and the state's own status line.
    launchStatus_->setText(errorMessage ? *errorMessage + QLatin1Char(' ') + status : status);
}

void SettingsWindowController::openLoginItems() {
    // A successful open changes nothing. A failure is always logged, and the status only changes
    // while the controller still exists.
    openLoginItems_([self = QPointer<SettingsWindowController>(this)](bool opened) {
        if (opened) return;
        logger().error("Could not open the autostart folder");
        if (!self) return;
        // If no state has been read yet, only the failure message is shown.
        const QString status = self->loginState_ ? loginStatusText(*self->loginState_) : QString();
        self->launchStatus_->setText(QStringLiteral("Couldn't open the autostart entries. ") + status);
    });
}

// The toggle shortcut.

void SettingsWindowController::resetShortcut() {
    // Any recording in progress ends first, so that it does not go on after the stored shortcut is
    // replaced.
    recorder_->endRecording();
    const ShortcutCommitResult result = commitShortcut_(HotKeyShortcut::defaultToggle());
    if (result.kind == ShortcutCommitResult::Kind::accepted) {
        recorder_->setMessage({});
        // The field reloads from the store rather than from the default, so it shows whatever the
        // commit actually stored.
        recorder_->setShortcut(shortcuts_->current());
        recorder_->refreshDisplay();
    } else {
        recorder_->setMessage(ShortcutRecorderField::message(result));
    }
}

// Updates.

void SettingsWindowController::refreshUpdates() {
    // With no update controller, the update controls keep their initial state.
    if (!updates_) return;
    updatesCheckbox_->setChecked(updates_->automaticallyChecksForUpdates());
    updatesButton_->setEnabled(updates_->canCheckForUpdates());
    const std::optional<Date> last = updates_->lastUpdateCheckDate();
    // The date is shown as a medium-style date with a short-style time.
    updatesCaption_->setText(last ? QStringLiteral("Last checked ") +
                                        QString::fromStdString(locale_format::dateTime(
                                            last->unixSeconds(), locale_format::DateStyle::medium,
                                            locale_format::DateStyle::shortStyle))
                                  : QStringLiteral("Never checked"));
}

// Stores the checkbox's new value in the update controller, if there is one.
void SettingsWindowController::toggleAutomaticUpdates() {
    if (updates_) updates_->setAutomaticallyChecksForUpdates(updatesCheckbox_->isChecked());
}

void SettingsWindowController::checkForUpdates() {
    // The check shows itself and its outcome in a window of its own; this one stays open.
    if (updates_) updates_->checkForUpdates();
}

// The window's activation.

void SettingsWindowController::windowDidBecomeKey() {
    // The shortcut may have been changed elsewhere (a commit that fell back) since last shown.
    if (!recorder_->isRecording()) {
        recorder_->setShortcut(shortcuts_->current());
        recorder_->refreshDisplay();
        recorder_->setMessage({});
    }
    // The login state and update state are refreshed on every activation, since either may have
    // changed outside the window.
    refreshLoginState();
    refreshUpdates();
}

// Losing focus ends any recording, so keys typed in another window are never captured.
void SettingsWindowController::windowDidResignKey() {
    recorder_->endRecording();
}

// Closing ends any recording as well, so a hidden window never holds a capture.
void SettingsWindowController::windowWillClose() {
    recorder_->endRecording();
}

}  // namespace meterlark
