/*
 * Renders one provider's card: a title and one state area, which is empty, a clickable section, a
 * not-detected note, a loading row or a failure note. render picks the state from the store on
 * every store change, time step and option change. For a section it builds a keyed list of items,
 * each with a maker and an apply step. reconcile then reuses widgets whose keys it already holds,
 * makes the rest, deletes leftovers and touches the layout only when the key order changed. texts
 * and tipText read results back from the laid-out widgets.
 */
#include "Features/Meterlark/Views/ProviderSectionView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <map>

#include "Core/LocaleFormat.h"
#include "Features/Meterlark/UsageStore.h"
#include "Features/Meterlark/Views/EstimateTag.h"
#include "Features/Meterlark/Views/HoverTip.h"
#include "Features/Meterlark/Views/SectionDeadlineView.h"
#include "Features/Meterlark/Views/SectionHeadlineView.h"
#include "Features/Meterlark/Views/SectionMeterView.h"
#include "Features/Meterlark/Views/SectionRowView.h"
#include "Features/Meterlark/Views/TaggedTextLayout.h"
#include "Features/Meterlark/Views/Theme.h"
#include "Features/Meterlark/Views/ViewSupport.h"
#include "Providers/Model/ResetWindow.h"
#include "Providers/Model/SectionVisibility.h"
#include "Widgets/ElidedLabel.h"

namespace meterlark {

using theme::TextStyle;

namespace {

// The provider id that gets the collapsed credits line and the weekly budget row.
const std::string kCodex = "codex";

QLabel* wrappingLabel(TextStyle style, QFont::Weight weight, QColor color, QWidget* parent) {
    return theme::makeWrappingLabel({}, style, weight, color, parent);
}

// The section content takes a click anywhere as a toggle. A press that turns into a drag moves
// the panel instead, as a press on the panel's background does.
class SectionContent : public QWidget {
  public:
    SectionContent(std::function<void()> onClick, QWidget* parent)
        : QWidget(parent), onClick_(std::move(onClick)) {
        setObjectName("sectionContent");
    }

  protected:
    // Only a left press can become a click or a drag; other buttons are ignored and pass on to the
    // parent. The press keeps both pointer positions and the window's place, so a drag can move
    // the window by the pointer's total travel.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        pressPos_ = event->position().toPoint();
        pressGlobal_ = event->globalPosition().toPoint();
        windowStart_ = window()->pos();
        pressed_ = true;
        dragging_ = false;
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (dragging_) {
            // The panel follows the pointer itself, as a drag on its background does: a move
            // handed to the window manager jumps by the press offset under some X11 managers.
            window()->move(windowStart_ + (event->globalPosition().toPoint() - pressGlobal_));
            return;
        }
        // Moves shorter than the platform's drag distance keep the press a click. Passing it
        // clears pressed_, so the later release no longer toggles.
        if (!pressed_) return;
        if ((event->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance())
            return;
        pressed_ = false;
        dragging_ = true;
        window()->move(windowStart_ + (event->globalPosition().toPoint() - pressGlobal_));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const bool wasPressed = pressed_;
        pressed_ = false;
        dragging_ = false;
        // A click needs a press that never became a drag and a release that is still inside the
        // content.
        if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            onClick_();
        }
    }

  private:
    std::function<void()> onClick_;
    QPoint pressPos_;
    QPoint pressGlobal_;
    QPoint windowStart_;
    bool pressed_ = false;
    bool dragging_ = false;
};

// A small spinning arc, animated only while it is on screen.
class BusyIndicator : public QWidget {
  public:
    explicit BusyIndicator(QWidget* parent) : QWidget(parent) {
        setFixedSize(14, 14);
        timer_.setInterval(80);
        connect(&timer_, &QTimer::timeout, this, [this] {
            // Twelve steps of 30 degrees, one every 80 ms, make one turn in 0.96 s. The start
            // angle falls at each step, so the 100-degree arc turns clockwise.
            step_ = (step_ + 1) % 12;
            update();
        });
    }

  protected:
    // Starting and stopping with visibility keeps the timer idle while the loading state is off
    // screen.
    void showEvent(QShowEvent*) override { timer_.start(); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        painter.setPen(QPen(theme::withAlpha(QColor(255, 255, 255), 0.15), 2));
        painter.drawEllipse(ring);
        painter.setPen(QPen(theme::secondary(), 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(ring, (90 - step_ * 30) * 16, 100 * 16);
    }

  private:
    QTimer timer_;
    int step_ = 0;
};

// The glance line: its text and, for an estimate, the tag.
class GlanceLineView : public QWidget {
  public:
    explicit GlanceLineView(QWidget* parent) : QWidget(parent) {
        label_ = wrappingLabel(TextStyle::subheadline, QFont::DemiBold, theme::primary(), this);
        tag_ = new EstimateTag(this);
        setLayout(new TaggedTextLayout(label_, tag_, 8));
    }
    void apply(const SectionGlanceLine& line) {
        theme::setLabelText(label_, qs(line.text));
        tag_->setVisible(line.isEstimate);
    }

  private:
    QLabel* label_;
    EstimateTag* tag_;
};

// Up to three caption lines under the section: the sign-in note, the stale warning and the
// refresh time.
class FooterView : public QWidget {
  public:
    explicit FooterView(QWidget* parent) : QWidget(parent) {
        auto* column = tightColumn(this, 4);
        note_ = wrappingLabel(TextStyle::caption, QFont::Normal, theme::secondary(), this);
        note_->setText(QStringLiteral("Run Claude Code to refresh the sign-in."));
        stale_ = wrappingLabel(TextStyle::caption, QFont::Normal, theme::orange(), this);
        stale_->setText(QStringLiteral("Update failed · showing previous values"));
        refresh_ = wrappingLabel(TextStyle::caption, QFont::Normal, theme::secondary(), this);
        column->addWidget(note_);
        column->addWidget(stale_);
        column->addWidget(refresh_);
    }
    // The refresh text is only replaced when one is given; a hidden label keeps its old text.
    void apply(bool note, bool stale, const std::optional<QString>& refresh) {
        note_->setVisible(note);
        stale_->setVisible(stale);
        refresh_->setVisible(refresh.has_value());
        if (refresh) theme::setLabelText(refresh_, *refresh);
    }

  private:
    QLabel* note_;
    QLabel* stale_;
    QLabel* refresh_;
};

// Keys of one kind of item, made unique when a provider repeats an id.
class KeyMaker {
  public:
    // Counts each kind:id pair. Three rows with id "a" get "row:a", "row:a#1" and "row:a#2", so
    // keys stay distinct within one sectionItems call.
    std::string operator()(const std::string& kind, const std::string& id) {
        std::string key = kind + ":" + id;
        const int seen = counts_[key]++;
        return seen == 0 ? key : key + "#" + std::to_string(seen);
    }

  private:
    std::map<std::string, int> counts_;
};

}  // namespace

// MARK: - ProviderSectionView

ProviderSectionView::ProviderSectionView(UsageStore* store, Date now, bool showFiveHourLimit,
                                         bool showCreditsWhenCollapsed, QWidget* parent)
    : QWidget(parent),
      store_(store),
      now_(now),
      showFiveHourLimit_(showFiveHourLimit),
      showCreditsWhenCollapsed_(showCreditsWhenCollapsed) {
    // A null store gives an empty name and title, and render then shows no state.
    setObjectName(QStringLiteral("card-") + qs(store ? store->providerID() : std::string()));
    setAttribute(Qt::WA_TranslucentBackground);
    cardLayout_ = new QVBoxLayout(this);
    cardLayout_->setContentsMargins(20, 20, 20, 20);
    cardLayout_->setSpacing(14);
    title_ = theme::makeLabel(store ? qs(store->displayName()) : QString(), TextStyle::headline,
                              QFont::DemiBold, theme::primary(), this);
    cardLayout_->addWidget(title_);
    // Every store change re-renders. Together with setNow from the ticker, that means once a
    // second plus once per change.
    if (store) connect(store, &UsageStore::changed, this, &ProviderSectionView::render);
    render();
}

ProviderSectionView::~ProviderSectionView() = default;

UsageStore* ProviderSectionView::store() const {
    return store_.data();
}

void ProviderSectionView::setNow(Date now) {
    // Re-renders on every call, so countdowns advance at each tick. reconcile keeps the widgets,
    // so only their contents change.
    now_ = now;
    render();
}

void ProviderSectionView::setOptions(bool showFiveHourLimit, bool showCreditsWhenCollapsed) {
    // Unchanged options skip the render, so the panel can pass options to every card cheaply.
    if (showFiveHourLimit == showFiveHourLimit_ && showCreditsWhenCollapsed == showCreditsWhenCollapsed_)
        return;
    showFiveHourLimit_ = showFiveHourLimit;
    showCreditsWhenCollapsed_ = showCreditsWhenCollapsed;
    render();
}

void ProviderSectionView::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    render();
}

std::optional<QString> ProviderSectionView::refreshLine(bool loading, std::optional<Date> lastUpdated) {
    // While loading, the line says so even when an earlier update time is known.
    if (loading) return QStringLiteral("Updating…");
    if (!lastUpdated) return std::nullopt;
    return "Last updated " +
           qs(locale_format::dateTime(lastUpdated->unixSeconds(), locale_format::DateStyle::medium,
                                      locale_format::DateStyle::medium));
}

QString ProviderSectionView::tooltip(const ProviderSection& section, const std::string& providerID,
                                     bool showFiveHourLimit, Date now) {
    // Lists the section whatever the card's expanded state: headlines with their sub-meters, the
    // glance line only when no headline is visible, secondary meters, every row, then visible
    // deadlines. Meter fractions count the used share, so each line shows the whole percent of 1
    // minus the fraction.
    QStringList lines;
    const auto headlines = SectionVisibility::headlines(section, providerID, showFiveHourLimit);
    for (const SectionHeadline& headline : headlines) {
        lines << qs(headline.windowLabel) + ": " + percentLeftText(unclampedPercent(headline.fractionLeft));
        for (const SectionMeter& meter : headline.subMeters) {
            lines << qs(meter.label) + ": " + percentLeftText(ResetWindow::wholePercent(1 - meter.fraction));
        }
    }
    if (headlines.empty() && section.glanceLine) lines << qs(section.glanceLine->text);
    for (const SectionMeter& meter :
         SectionVisibility::secondaryMeters(section, providerID, showFiveHourLimit)) {
        lines << qs(meter.label) + ": " + percentLeftText(ResetWindow::wholePercent(1 - meter.fraction));
    }
    for (const SectionRow& row : section.rows) {
        lines << qs(row.label) + ": " + qs(row.value) + (row.isEstimate ? " (estimated)" : "");
    }
    for (const SectionDeadline& deadline :
         SectionVisibility::deadlines(section, providerID, showFiveHourLimit)) {
        lines << qs(deadline.label) + ": resets " +
                     qs(locale_format::dateTime(deadline.date.unixSeconds(), locale_format::DateStyle::medium,
                                                locale_format::DateStyle::shortStyle));
    }
    return lines.join('\n');
}

void ProviderSectionView::showStateKind(StateKind kind) {
    // The same kind keeps its widgets, so a section stays in place between renders. A change of
    // kind deletes the old state widget with all its children. It also clears every pointer into
    // it, items_ included, so the next reconcile builds afresh.
    if (kind == kind_) return;
    kind_ = kind;
    delete stateWidget_;
    stateWidget_ = nullptr;
    stateLabel_ = nullptr;
    itemsLayout_ = nullptr;
    items_.clear();

    switch (kind) {
        case StateKind::none:
            return;
        case StateKind::section: {
            // A click anywhere toggles expansion; the items go into a column inside this content
            // widget.
            auto* content = new SectionContent([this] { toggleExpanded(); }, this);
            itemsLayout_ = tightColumn(content, 14);
            stateWidget_ = content;
            break;
        }
        case StateKind::notDetected: {
            stateLabel_ = wrappingLabel(TextStyle::body, QFont::Normal, theme::secondary(), this);
            // The desktop's word for where the tools live: this computer.
            stateLabel_->setText(QStringLiteral("Not detected on this computer."));
            stateWidget_ = stateLabel_;
            break;
        }
        case StateKind::loading: {
            auto* box = new QWidget(this);
            box->setObjectName("loading");
            auto* row = new QHBoxLayout(box);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(8);
            row->addWidget(new BusyIndicator(box), 0, Qt::AlignVCenter);
            stateLabel_ = wrappingLabel(TextStyle::body, QFont::Normal, theme::secondary(), box);
            row->addWidget(stateLabel_, 1, Qt::AlignVCenter);
            stateWidget_ = box;
            break;
        }
        case StateKind::failed: {
            auto* box = new QWidget(this);
            auto* column = tightColumn(box, 4);
            stateLabel_ = wrappingLabel(TextStyle::body, QFont::Normal, theme::secondary(), box);
            column->addWidget(stateLabel_);
            auto* retry = wrappingLabel(TextStyle::caption, QFont::Normal, theme::secondary(), box);
            retry->setText(QStringLiteral("Dismiss and reopen to retry."));
            column->addWidget(retry);
            stateWidget_ = box;
            break;
        }
    }
    // Placed below the title, and shown explicitly because the card may already be on screen.
    cardLayout_->addWidget(stateWidget_);
    stateWidget_->show();
}

void ProviderSectionView::render() {
    UsageStore* store = store_.data();
    if (!store) {
        showStateKind(StateKind::none);
        return;
    }
    // Data comes before every other state: a section is shown even with an error or a refresh
    // under way. In that case the footer's stale and updating lines report the rest.
    if (const auto& section = store->section()) {
        showStateKind(StateKind::section);
        reconcile(sectionItems(*section));
        // The tip is set after reconcile, on the section content, and is rebuilt on every render.
        setHoverTip(stateWidget_, tooltip(*section, store->providerID(), showFiveHourLimit_, now_));
    } else if (store->isNotDetected()) {
        showStateKind(StateKind::notDetected);
    } else if (!store->error()) {
        // Shown before the first refresh has delivered anything, running or not.
        showStateKind(StateKind::loading);
        theme::setLabelText(stateLabel_, "Loading " + qs(store->displayName()) + " usage…");
    } else {
        showStateKind(StateKind::failed);
        // The store's error value chooses between a failed update and a failed first load.
        theme::setLabelText(stateLabel_, *store->error() == SectionFailureMessage::updateFailed
                                             ? QStringLiteral("Unable to update usage. Please try again.")
                                             : QStringLiteral("Unable to load usage. Please try again."));
    }
}

std::vector<ProviderSectionView::Item> ProviderSectionView::sectionItems(
    const ProviderSection& section) const {
    // Each item pairs a unique key with a maker and an apply step. The apply lambdas capture
    // copies of headlines, meters, rows and times, so they do not depend on section once built.
    std::vector<Item> items;
    KeyMaker key;
    const std::string providerID = store_ ? store_->providerID() : std::string();
    const Date now = now_;
    const auto headlines = SectionVisibility::headlines(section, providerID, showFiveHourLimit_);
    const auto secondary = SectionVisibility::secondaryMeters(section, providerID, showFiveHourLimit_);

    // Visible headlines take the place of the glance line, which shows only when there are none.
    if (!headlines.empty()) {
        for (const SectionHeadline& headline : headlines) {
            items.push_back({key("headline", headline.id),
                             [](QWidget* p) { return new SectionHeadlineView(p); },
                             [headline, now](QWidget* w) {
                                 static_cast<SectionHeadlineView*>(w)->apply(headline, now);
                             }});
        }
    } else if (section.glanceLine) {
        const SectionGlanceLine glance = *section.glanceLine;
        items.push_back({key("glance", ""), [](QWidget* p) { return new GlanceLineView(p); },
                         [glance](QWidget* w) { static_cast<GlanceLineView*>(w)->apply(glance); }});
    }

    auto captionLine = [](TextStyle style, QFont::Weight weight, QColor color) {
        return
            [style, weight, color](QWidget* p) -> QWidget* { return wrappingLabel(style, weight, color, p); };
    };
    auto setText = [](QString text) {
        return [text](QWidget* w) { theme::setLabelText(static_cast<QLabel*>(w), text); };
    };

    // Collapsed, secondary meters become single caption lines. Expanded, they get full meter
    // views, followed by rows, the Codex budget and deadlines. The key kinds differ between the
    // two, so toggling replaces those widgets rather than reusing them.
    if (!expanded_) {
        // Added only for Codex with the option on, and only when a row with id "credits" exists.
        if (providerID == kCodex && showCreditsWhenCollapsed_) {
            auto credits = std::find_if(section.rows.begin(), section.rows.end(),
                                        [](const SectionRow& row) { return row.id == "credits"; });
            if (credits != section.rows.end()) {
                items.push_back({key("credits-line", ""),
                                 captionLine(TextStyle::subheadline, QFont::DemiBold, theme::primary()),
                                 setText(qs(credits->label) + ": " + qs(credits->value))});
            }
        }
        for (const SectionMeter& meter : secondary) {
            QString text =
                qs(meter.label) + ": " + percentLeftText(ResetWindow::wholePercent(1 - meter.fraction));
            // The countdown comes from the first deadline whose label equals the meter's label;
            // without one the line has only the share.
            auto deadline = std::find_if(section.deadlines.begin(), section.deadlines.end(),
                                         [&](const SectionDeadline& d) { return d.label == meter.label; });
            if (deadline != section.deadlines.end()) {
                text += " · " + qs(ResetWindow::countdownText(deadline->date, now,
                                                              section.windowDuration(*deadline)));
            }
            if (meter.isEstimate) text += " (estimated)";
            items.push_back({key("meter-line", meter.id),
                             captionLine(TextStyle::caption, QFont::Normal, theme::secondary()),
                             setText(text)});
        }
    } else {
        for (const SectionMeter& meter : secondary) {
            items.push_back({key("meter", meter.id), [](QWidget* p) { return new SectionMeterView(p); },
                             [meter](QWidget* w) { static_cast<SectionMeterView*>(w)->apply(meter); }});
        }
        for (const SectionRow& row : section.rows) {
            items.push_back({key("row", row.id), [](QWidget* p) { return new SectionRowView(p); },
                             [row](QWidget* w) { static_cast<SectionRowView*>(w)->apply(row); }});
        }
        // The weekly headline is looked up among all headlines, not only the visible ones. It adds
        // a budget row only when dailyQuote yields a quote for now.
        if (providerID == kCodex) {
            auto weekly = std::find_if(section.headlines.begin(), section.headlines.end(),
                                       [](const SectionHeadline& h) { return h.id == "weekly"; });
            if (weekly != section.headlines.end()) {
                if (auto quote = SectionHeadlineView::dailyQuote(*weekly, now)) {
                    const SectionRow budget{"credit-budget", "Budget until weekly reset",
                                            quote->toStdString(), true};
                    items.push_back(
                        {key("row", budget.id), [](QWidget* p) { return new SectionRowView(p); },
                         [budget](QWidget* w) { static_cast<SectionRowView*>(w)->apply(budget); }});
                }
            }
        }
        // Deadlines pass the same visibility rule as headlines and meters, and each carries its
        // own window duration.
        for (const SectionDeadline& deadline :
             SectionVisibility::deadlines(section, providerID, showFiveHourLimit_)) {
            const auto duration = section.windowDuration(deadline);
            items.push_back({key("deadline", deadline.id),
                             [](QWidget* p) { return new SectionDeadlineView(p); },
                             [deadline, now, duration](QWidget* w) {
                                 static_cast<SectionDeadlineView*>(w)->apply(deadline, now, duration);
                             }});
        }
    }

    // The footer appears when any of its three lines has something to show. A card that is not
    // loading, not stale, has no note and was never updated has no footer.
    const bool note = section.note.has_value();
    const bool stale = store_ && store_->isStale();
    const auto refresh = store_ ? refreshLine(store_->loading(), store_->lastUpdated()) : std::nullopt;
    if (note || stale || refresh) {
        items.push_back({key("footer", ""), [](QWidget* p) { return new FooterView(p); },
                         [note, stale, refresh](QWidget* w) {
                             static_cast<FooterView*>(w)->apply(note, stale, refresh);
                         }});
    }
    return items;
}

void ProviderSectionView::reconcile(std::vector<Item> items) {
    // Only the section state has an items column.
    if (!itemsLayout_) return;
    // Keys in items_ are unique, so this map holds every current widget. Each new item takes the
    // widget with its key, or is made with the section content as parent. Either way it is applied
    // fresh.
    std::map<std::string, QWidget*> existing(items_.begin(), items_.end());
    std::vector<std::pair<std::string, QWidget*>> next;
    bool sameOrder = items.size() == items_.size();
    for (size_t i = 0; i < items.size(); ++i) {
        Item& item = items[i];
        QWidget* widget = nullptr;
        if (auto found = existing.find(item.key); found != existing.end()) {
            widget = found->second;
            existing.erase(found);
        } else {
            widget = item.make(stateWidget_);
        }
        item.apply(widget);
        // sameOrder stays true only when the counts match and every key sits at the same index.
        // Then every item found its widget, none is new, and the layout can stay as it is.
        if (sameOrder && items_[i].first != item.key) sameOrder = false;
        next.emplace_back(item.key, widget);
    }
    // Widgets whose keys are gone are deleted, which also takes them out of the layout.
    for (auto& [key, widget] : existing)
        delete widget;
    // Example: old keys headline:a, meter-line:b, footer: against new headline:a, footer: differ
    // in count. Every layout item is dropped and the widgets are added again in the new order.
    // takeAt frees only the layout items, not the widgets.
    if (!sameOrder) {
        while (QLayoutItem* old = itemsLayout_->takeAt(0))
            delete old;
        for (auto& [key, widget] : next) {
            itemsLayout_->addWidget(widget);
            // Children added to a parent that is already shown stay hidden until shown.
            widget->show();
        }
    }
    items_ = std::move(next);
}

namespace {

// True only for widgets hidden by setVisible(false) themselves, not merely because an ancestor is
// off screen. This lets texts read a card that was never shown.
bool isExplicitlyHidden(const QWidget* widget) {
    return widget->testAttribute(Qt::WA_WState_Hidden) &&
           widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

// Walks the layouts rather than the children, so the texts come in the order they are laid out.
void collectTexts(const QLayout* layout, QStringList& out);

void collectTexts(const QWidget* widget, QStringList& out) {
    if (isExplicitlyHidden(widget)) return;
    // Order matters. A label gives its text when non-empty, an elided label its text always, and
    // an estimate tag a marker. Any other widget contributes only through its layout.
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        if (!label->text().isEmpty()) out << label->text();
    } else if (auto* elided = dynamic_cast<const widgets::ElidedLabel*>(widget)) {
        out << elided->text();
    } else if (dynamic_cast<const EstimateTag*>(widget)) {
        out << QStringLiteral("[estimated]");
    } else if (widget->layout()) {
        collectTexts(widget->layout(), out);
    }
}

void collectTexts(const QLayout* layout, QStringList& out) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget()) {
            collectTexts(widget, out);
        } else if (QLayout* inner = item->layout()) {
            collectTexts(inner, out);
        }
    }
}

}  // namespace

QStringList ProviderSectionView::texts() const {
    QStringList result;
    // Starts at the card's layout, so the title comes first, then the state area in layout order.
    collectTexts(cardLayout_, result);
    return result;
}

QWidget* ProviderSectionView::sectionContent() const {
    // Null in every state but the section, which is where the hover tip lives.
    return kind_ == StateKind::section ? stateWidget_ : nullptr;
}

QString ProviderSectionView::tipText() const {
    return hoverTip(sectionContent());
}

void ProviderSectionView::paintEvent(QPaintEvent*) {
    // The card paints its own rounded fill, radius 12, behind its translucent content.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::cardFill());
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

}  // namespace meterlark
