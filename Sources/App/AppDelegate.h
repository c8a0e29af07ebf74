#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "App/UsagePanelController.h"
#include "Models/ProviderModels.h"

class QMenu;
class QWidget;

namespace meterlark {

class SectionStateCache;
class UsageHistory;
class UsagePreferences;
class UsageStore;
class UserDefaults;

// The composition root: builds every long-lived object of the app in a fixed order, wires them
// together once the event loop is about to start, and owns them for the life of the process.
class AppDelegate : public QObject {
    Q_OBJECT

  public:
    using ProviderFactory = std::function<std::vector<std::shared_ptr<const Provider>>()>;
    // Builds the panel's content over the stores and the preferences.
    using ContentFactory = std::function<QWidget*(const std::vector<UsageStore*>&, UsagePreferences*)>;

    struct Dependencies {
        std::shared_ptr<UserDefaults> defaults;  // standard defaults when empty
        ProviderFactory providers;               // makeProviders when empty
        ContentFactory content;                  // the usage view when empty
    };

    AppDelegate();
    explicit AppDelegate(Dependencies dependencies);
    ~AppDelegate() override;

    // Subscribes to the enabled-provider set, gives the panel its menu and shows the panel.
    void applicationDidFinishLaunching();
    // Cancels every running refresh and refuses new ones, so the app can end at once.
    void applicationWillTerminate();

    void togglePanel();
    // Shows the panel at the pointer and asks every enabled store for fresh data.
    void showHUD();
    void hidePanel();
    void enabledProvidersChanged(const std::set<std::string>& enabled);
    std::unique_ptr<QMenu> makeMenu();
    void toggleCodexFiveHourLimit();
    void quit();

    UsagePanelController& panel() { return *panel_; }
    UsagePreferences& preferences() { return *preferences_; }
    const std::vector<UsageStore*>& stores() const { return storeViews_; }

  private:
    QWidget* makeContent();

    // Declared in the order they are built.
    std::unique_ptr<UsagePreferences> preferences_;
    std::unique_ptr<UsagePanelController> panel_;
    std::shared_ptr<SectionStateCache> cache_;
    std::shared_ptr<UsageHistory> history_;
    std::vector<std::unique_ptr<UsageStore>> stores_;
    std::vector<UsageStore*> storeViews_;
    std::set<std::string> knownEnabled_;
    ContentFactory content_;
};

}  // namespace meterlark
