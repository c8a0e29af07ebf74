#pragma once

#include <QAbstractButton>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Core/Date.h"

class QLabel;
class QVBoxLayout;

namespace meterlark {

class ProviderSectionView;
class UsagePreferences;
class UsageStore;

// The usage panel's content: the title, the toggle shortcut with a settings button, and one card
// per enabled provider, 340 pixels wide. It runs the renewal ticker: once a second it moves
// every countdown on and asks a store for fresh data once one of its deadlines has passed,
// at most once per deadline for the life of the view (one showing of the panel).
//
// It paints nothing behind itself unless asked (setDrawsBackground), so the window that hosts
// it decides the panel's look.
class MeterlarkView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kWidth = 340;

    // `stores` in provider order; the view shows the enabled ones. `now` is the clock (the system
    // clock when empty).
    MeterlarkView(std::vector<UsageStore*> stores, UsagePreferences* preferences,
                  std::function<Date()> now = nullptr, QWidget* parent = nullptr);
    ~MeterlarkView() override;

    // The display name of the toggle shortcut, shown under the title as it is given.
    void setShortcutText(const QString& text);
    QString shortcutText() const;
    // Run by the settings button (as is the openSettingsRequested signal).
    void setOnOpenSettings(std::function<void()> action);
    // Paints the panel's dark rounded plate (corner radius 14) behind the content.
    void setDrawsBackground(bool draws);
    bool drawsBackground() const { return drawsBackground_; }

    // One step of the ticker: takes the time from the clock, redraws every card with it and
    // starts the refreshes that passed deadlines call for. The view's timer calls it every
    // second while the view is shown (and once at once when it is shown).
    void tick();
    bool isTickerRunning() const { return ticker_.isActive(); }

    // The renewal key of a deadline: the provider id, "|" and the date in Unix seconds as a
    // shortest round-trip decimal ("codex|1767225600.0").
    static std::string renewalKey(const std::string& providerID, Date deadline);

    // For tests and the panel.
    Date now() const { return now_; }
    const std::set<std::string>& requestedRenewals() const { return requestedRenewals_; }
    std::vector<ProviderSectionView*> cards() const;
    bool isAllOffNoteVisible() const;
    QAbstractButton* settingsButton() const { return settingsButton_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  signals:
    void openSettingsRequested();
    // The content's preferred size changed (a card expanded, data arrived): a hosting window
    // re-fits itself to sizeHint().
    void preferredSizeChanged();

  protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    // Takes the height the layout asks for as the view's fixed height, telling the host when it
    // changed.
    void followSizeHint();
    void rebuildCards();
    void applyOptions();
    void refreshPassedRenewals();
    std::vector<UsageStore*> enabledStores() const;

    std::vector<UsageStore*> stores_;
    UsagePreferences* preferences_;
    std::function<Date()> clock_;
    std::function<void()> onOpenSettings_;
    Date now_;
    std::set<std::string> requestedRenewals_;
    bool drawsBackground_ = false;

    QVBoxLayout* layout_;
    QLabel* shortcutLabel_;
    QAbstractButton* settingsButton_;
    QLabel* allOffNote_;
    std::vector<ProviderSectionView*> cards_;
    QTimer ticker_;
    QSize lastHint_;
};

}  // namespace meterlark
