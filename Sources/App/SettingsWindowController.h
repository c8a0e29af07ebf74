#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "App/Shortcuts/HotKeyShortcut.h"
#include "App/Shortcuts/ShortcutRecorderField.h"
#include "Features/Meterlark/MainExecutor.h"
#include "System/AppVersion.h"
#include "System/LaunchAtLogin.h"

namespace meterlark {

class HotKeyShortcutStore;
class UpdateController;
class UsagePreferences;

namespace settings_detail {
class SettingsWindow;
}

// Owns the settings window: which providers are shown, the Codex collapsed-credits option,
// launch at login, the toggle shortcut, automatic update checks and About. The window is built
// once, in code, in a fixed dark look; closing it only hides it, and the controller keeps it for
// the life of the process. Main thread only.
//
// Launch at login is read each time the window becomes active and changed when the user flips its
// check box; both run on the thread pool and come back on the main thread. A change always wins over
// a read that was running: the generation counter moves at the start and at the end of a change,
// and a read applies its answer only when the counter has not moved and no change runs.
class SettingsWindowController : public QObject {
    Q_OBJECT

  public:
    struct Dependencies {
        UsagePreferences* preferences = nullptr;
        HotKeyShortcutStore* shortcuts = nullptr;
        std::shared_ptr<const LaunchAtLogin> launchAtLogin;
        AppVersion version;
        UpdateController* updates = nullptr;
        // Registers and stores a newly chosen toggle shortcut; told when recording starts and ends.
        ShortcutRecorderField::Commit commitShortcut;
        ShortcutRecorderField::RecordingChanged recordingChanged;
        // Opens the folder of autostart entries (with xdg-open when empty) and says whether it did.
        std::function<void(std::function<void(bool opened)> done)> openLoginItems;
    };

    explicit SettingsWindowController(Dependencies dependencies, QObject* parent = nullptr);
    ~SettingsWindowController() override;

    QWidget* window() const;
    // False until the window is first placed in the middle of the screen.
    bool hasBeenPlaced() const { return hasBeenPlaced_; }
    // Places the window the first time, shows it and brings it to the front.
    void present();

    // The controls' actions.
    void toggleProvider(const std::string& providerID, bool enabled);
    void toggleCodexCollapsedCredits(bool enabled);
    void toggleLaunchAtLogin();
    void openLoginItems();
    void resetShortcut();
    void toggleAutomaticUpdates();
    void checkForUpdates();

    // The window's activation and closing.
    void windowDidBecomeKey();
    void windowDidResignKey();
    void windowWillClose();

    // For tests.
    QCheckBox* providerCheckbox(const std::string& providerID) const;
    QCheckBox* codexCreditsCheckbox() const { return codexCreditsCheckbox_; }
    QCheckBox* launchCheckbox() const { return launchCheckbox_; }
    QLabel* launchStatus() const { return launchStatus_; }
    QPushButton* loginItemsButton() const { return loginItemsButton_; }
    ShortcutRecorderField* recorder() const { return recorder_; }
    QLabel* shortcutMessage() const { return shortcutMessage_; }
    QPushButton* resetShortcutButton() const { return resetShortcutButton_; }
    QCheckBox* updatesCheckbox() const { return updatesCheckbox_; }
    QPushButton* updatesButton() const { return updatesButton_; }
    QLabel* updatesCaption() const { return updatesCaption_; }
    const std::optional<LaunchAtLoginState>& loginState() const { return loginState_; }
    bool isReadingLogin() const { return isReadingLogin_; }
    bool isChangingLogin() const { return isChangingLogin_; }

  private:
    // The status line for a launch-at-login state (without an error message).
    static QString loginStatusText(const LaunchAtLoginState& state);
    void buildContent(const AppVersion& version);
    void refreshUpdates();
    void refreshLoginState();
    void applyLogin(const LaunchAtLoginState& state, const std::optional<QString>& errorMessage);
    void applyLoginChange(const LaunchAtLoginResult& result);

    std::unique_ptr<settings_detail::SettingsWindow> window_;
    QPointer<QWidget> content_;
    QPointer<QScrollArea> scrollArea_;
    UsagePreferences* preferences_;
    HotKeyShortcutStore* shortcuts_;
    ShortcutRecorderField::Commit commitShortcut_;
    std::shared_ptr<const LaunchAtLogin> launchAtLogin_;
    QPointer<UpdateController> updates_;
    BackgroundRunner background_;
    std::shared_ptr<MainExecutor> main_;
    std::function<void(std::function<void(bool)>)> openLoginItems_;

    QPointer<ShortcutRecorderField> recorder_;
    QPointer<QLabel> shortcutMessage_;
    QPointer<QPushButton> resetShortcutButton_;
    QPointer<QCheckBox> updatesCheckbox_;
    QPointer<QPushButton> updatesButton_;
    QPointer<QLabel> updatesCaption_;

    std::map<std::string, QPointer<QCheckBox>> providerCheckboxes_;
    QPointer<QCheckBox> codexCreditsCheckbox_;
    QPointer<QCheckBox> launchCheckbox_;
    QPointer<QLabel> launchStatus_;
    QPointer<QPushButton> loginItemsButton_;

    bool hasBeenPlaced_ = false;
    std::optional<LaunchAtLoginState> loginState_;
    bool isReadingLogin_ = false;
    bool isChangingLogin_ = false;
    // Unsigned, so that it wraps instead of overflowing; only equality is asked of it.
    uint64_t loginGeneration_ = 0;
};

}  // namespace meterlark
