#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Core/Date.h"
#include "Providers/Model/ProviderModels.h"

class QLabel;
class QVBoxLayout;

namespace meterlark {

class UsageStore;

// One provider's card: its name, then its section (collapsed or expanded by a click) or a line
// saying why there is none. Follows the store's changes as they are published.
class ProviderSectionView : public QWidget {
    Q_OBJECT

  public:
    ProviderSectionView(UsageStore* store, Date now, bool showFiveHourLimit, bool showCreditsWhenCollapsed,
                        QWidget* parent = nullptr);
    ~ProviderSectionView() override;

    UsageStore* store() const;
    void setNow(Date now);
    void setOptions(bool showFiveHourLimit, bool showCreditsWhenCollapsed);
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    void toggleExpanded() { setExpanded(!expanded_); }

    // "Updating…" while loading, else "Last updated " and the date, else nothing.
    static std::optional<QString> refreshLine(bool loading, std::optional<Date> lastUpdated);
    // Every figure of the card as plain lines.
    static QString tooltip(const ProviderSection& section, const std::string& providerID,
                           bool showFiveHourLimit, Date now);

    // For tests and the panel: the texts shown now, top to bottom; the clickable section content
    // (absent without a section) and its hover tip.
    QStringList texts() const;
    QWidget* sectionContent() const;
    QString tipText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    enum class StateKind { none, section, notDetected, loading, failed };

    // One child of the section content: built once per key, updated in place on every render so
    // that views under the pointer (and their tips) survive the one-second redraw.
    struct Item {
        std::string key;
        std::function<QWidget*(QWidget* parent)> make;
        std::function<void(QWidget* widget)> apply;
    };

    void render();
    void showStateKind(StateKind kind);
    std::vector<Item> sectionItems(const ProviderSection& section) const;
    void reconcile(std::vector<Item> items);

    QPointer<UsageStore> store_;
    Date now_;
    bool showFiveHourLimit_;
    bool showCreditsWhenCollapsed_;
    bool expanded_ = false;

    QVBoxLayout* cardLayout_;
    QLabel* title_;
    StateKind kind_ = StateKind::none;
    QWidget* stateWidget_ = nullptr;
    QLabel* stateLabel_ = nullptr;  // not detected, loading, first failure line
    QVBoxLayout* itemsLayout_ = nullptr;
    std::vector<std::pair<std::string, QWidget*>> items_;
};

}  // namespace meterlark
