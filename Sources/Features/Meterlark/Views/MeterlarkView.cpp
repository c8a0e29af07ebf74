/*
 * Builds the usage panel's content and keeps it current. The constructor lays out a header, an
 * all-off note and one ProviderSectionView card per enabled store. Preference signals either
 * rebuild the card list or only pass new display options to the cards. While the view is shown, a
 * one-second timer runs tick. tick takes the time from the clock, hands it to every card and asks
 * each enabled store to refresh once per passed deadline, keeping those deadlines in
 * requestedRenewals_. Each layout request re-reads the height the layout needs at the fixed width,
 * fixes the view to it and signals the host.
 */
#include "Features/Meterlark/Views/MeterlarkView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>
#include <map>

#include "Features/Meterlark/UsagePreferences.h"
#include "Features/Meterlark/UsageStore.h"
#include "Features/Meterlark/Views/HoverTip.h"
#include "Features/Meterlark/Views/ProviderSectionView.h"
#include "Features/Meterlark/Views/Theme.h"

namespace meterlark {

using theme::TextStyle;

namespace {

// A borderless button showing a bundled symbol in the caption colour.
class SymbolButton : public QAbstractButton {
  public:
    SymbolButton(const QString& resource, int side, QWidget* parent)
        : QAbstractButton(parent), renderer_(resource), side_(side) {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        setFixedSize(side, side);
    }
    QSize sizeHint() const override { return {side_, side_}; }

  protected:
    // Draws the symbol into an offscreen image at the screen's pixel ratio. It then fills the
    // image with SourceIn, so only the symbol's own coverage takes the colour: primary while
    // pressed, secondary otherwise. The inner painter's block must end before the image is drawn.
    void paintEvent(QPaintEvent*) override {
        QImage image(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(devicePixelRatioF());
        image.fill(Qt::transparent);
        {
            QPainter symbol(&image);
            symbol.setRenderHint(QPainter::Antialiasing);
            renderer_.render(&symbol, QRectF(0, 0, side_, side_));
            symbol.setCompositionMode(QPainter::CompositionMode_SourceIn);
            symbol.fillRect(QRectF(0, 0, side_, side_), isDown() ? theme::primary() : theme::secondary());
        }
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), image);
    }

  private:
    QSvgRenderer renderer_;
    int side_;
};

}  // namespace

MeterlarkView::MeterlarkView(std::vector<UsageStore*> stores, UsagePreferences* preferences,
                             std::function<Date()> now, QWidget* parent)
    : QWidget(parent), stores_(std::move(stores)), preferences_(preferences), clock_(std::move(now)) {
    // An empty clock falls back to the system time. now_ is read before rebuildCards, so the first
    // cards start with a current time.
    if (!clock_) clock_ = [] { return Date::now(); };
    now_ = clock_();
    setObjectName("MeterlarkView");
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(kWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(32, 32, 32, 32);
    layout_->setSpacing(20);

    // Header: the title, then the shortcut and the settings button, centred.
    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(6);
    QFont titleFont = theme::font(TextStyle::title2, QFont::DemiBold);
    titleFont.setUnderline(true);
    auto* title = theme::makeLabel(QStringLiteral("Meterlark"), TextStyle::title2, QFont::DemiBold,
                                   theme::primary(), header);
    title->setFont(titleFont);
    headerColumn->addWidget(title, 0, Qt::AlignHCenter);
    auto* shortcutRow = new QHBoxLayout();
    shortcutRow->setContentsMargins(0, 0, 0, 0);
    shortcutRow->setSpacing(8);
    shortcutLabel_ = theme::makeLabel({}, TextStyle::caption, QFont::Normal, theme::secondary(), header);
    shortcutLabel_->setObjectName("shortcut");
    shortcutLabel_->hide();
    const int symbolSide = QFontMetrics(theme::font(TextStyle::caption)).height();
    settingsButton_ = new SymbolButton(QStringLiteral(":/icons/gearshape.svg"), symbolSide, header);
    settingsButton_->setObjectName("settings");
    settingsButton_->setAccessibleName(QStringLiteral("Settings"));
    setHoverTip(settingsButton_, QStringLiteral("Settings (Super-Comma)"));
    connect(settingsButton_, &QAbstractButton::clicked, this, [this] {
        emit openSettingsRequested();
        if (onOpenSettings_) onOpenSettings_();
    });
    shortcutRow->addStretch(1);
    shortcutRow->addWidget(shortcutLabel_, 0, Qt::AlignVCenter);
    shortcutRow->addWidget(settingsButton_, 0, Qt::AlignVCenter);
    shortcutRow->addStretch(1);
    headerColumn->addLayout(shortcutRow);
    layout_->addWidget(header);

    allOffNote_ = theme::makeWrappingLabel(QStringLiteral("All providers are off. Turn them on in Settings."),
                                           TextStyle::caption, QFont::Normal, theme::secondary(), this);
    allOffNote_->setObjectName("allOff");
    allOffNote_->setAlignment(Qt::AlignHCenter);
    layout_->addWidget(allOffNote_);

    if (preferences_) {
        // The set of providers decides which cards exist, so a change to it rebuilds the list. The
        // two Codex options only change what cards show, so they go to applyOptions and every card
        // is kept.
        connect(preferences_, &UsagePreferences::enabledProviderIDsChanged, this,
                &MeterlarkView::rebuildCards);
        connect(preferences_, &UsagePreferences::showCodexFiveHourLimitChanged, this,
                &MeterlarkView::applyOptions);
        connect(preferences_, &UsagePreferences::showCodexCreditsWhenCollapsedChanged, this,
                &MeterlarkView::applyOptions);
    }

    // The timer is only set up here. showEvent starts it and hideEvent stops it, so countdowns and
    // renewals run only while the panel is on screen.
    ticker_.setInterval(1000);
    ticker_.setTimerType(Qt::PreciseTimer);
    connect(&ticker_, &QTimer::timeout, this, &MeterlarkView::tick);

    // The cards must exist before the first size is taken, so the fixed height covers them from
    // the start.
    rebuildCards();
    followSizeHint();
}

MeterlarkView::~MeterlarkView() = default;

void MeterlarkView::setShortcutText(const QString& text) {
    shortcutLabel_->setText(text);
    shortcutLabel_->setVisible(!text.isEmpty());
    // The panel is placed at the size the view reports before it shows, and until then Qt
    // updates neither the header's inner row nor the view's height: without this the label would
    // count only once shown, and the panel would grow past the place it was put at.
    if (QLayout* header = shortcutLabel_->parentWidget()->layout()) header->activate();
    followSizeHint();
}

QString MeterlarkView::shortcutText() const {
    return shortcutLabel_->text();
}

void MeterlarkView::setOnOpenSettings(std::function<void()> action) {
    onOpenSettings_ = std::move(action);
}

void MeterlarkView::setDrawsBackground(bool draws) {
    if (draws == drawsBackground_) return;
    drawsBackground_ = draws;
    update();
}

std::vector<UsageStore*> MeterlarkView::enabledStores() const {
    // Without preferences every store counts as enabled, in the given order, and both Codex
    // options stay off.
    if (!preferences_) return stores_;
    return UsagePreferences::enabledStores(stores_, preferences_->enabledProviderIDs());
}

void MeterlarkView::rebuildCards() {
    const bool showFiveHour = preferences_ && preferences_->showCodexFiveHourLimit();
    const bool showCredits = preferences_ && preferences_->showCodexCreditsWhenCollapsed();
    // Cards of providers that stay enabled keep their state (expanded or not).
    std::map<UsageStore*, ProviderSectionView*> existing;
    // Indexes the current cards by store, then detaches them all from the layout so they can be
    // added again in the new order.
    for (auto* card : cards_)
        existing[card->store()] = card;
    for (auto* card : cards_)
        layout_->removeWidget(card);

    std::vector<ProviderSectionView*> next;
    // A card that already exists is reused, so its expanded state stays, and is brought up to the
    // current options and time. Otherwise a new card is made. Example: cards for A and B with B
    // and C now enabled gives B (reused, now first) and C (new). A stays in existing and is
    // deleted below.
    for (UsageStore* store : enabledStores()) {
        ProviderSectionView* card = nullptr;
        if (auto found = existing.find(store); found != existing.end()) {
            card = found->second;
            existing.erase(found);
            card->setOptions(showFiveHour, showCredits);
            card->setNow(now_);
        } else {
            card = new ProviderSectionView(store, now_, showFiveHour, showCredits, this);
        }
        layout_->addWidget(card);
        card->show();
        next.push_back(card);
    }
    for (auto& [store, card] : existing)
        delete card;
    cards_ = std::move(next);
    allOffNote_->setVisible(cards_.empty());
}

void MeterlarkView::applyOptions() {
    // Unlike rebuildCards, this keeps the card set and its order. Each card re-renders only if its
    // options actually changed.
    const bool showFiveHour = preferences_ && preferences_->showCodexFiveHourLimit();
    const bool showCredits = preferences_ && preferences_->showCodexCreditsWhenCollapsed();
    for (auto* card : cards_)
        card->setOptions(showFiveHour, showCredits);
}

std::vector<ProviderSectionView*> MeterlarkView::cards() const {
    return cards_;
}

bool MeterlarkView::isAllOffNoteVisible() const {
    // Reads as visible unless setVisible(false) was called on the note. The answer follows the
    // note's own state even while the view itself is not on screen.
    return !(allOffNote_->isHidden() && allOffNote_->testAttribute(Qt::WA_WState_ExplicitShowHide));
}

void MeterlarkView::tick() {
    // Cards get the new time before renewals are checked, and both use the same now_.
    now_ = clock_();
    for (auto* card : cards_)
        card->setNow(now_);
    refreshPassedRenewals();
}

std::string MeterlarkView::renewalKey(const std::string& providerID, Date deadline) {
    char buffer[64];
    const double seconds = deadline.unixSeconds();
    // Plain digits across the whole range of dates: the shortest text alone would turn a round
    // date such as 1800000000 into "1.8e+09". Only tiny and huge magnitudes take an exponent.
    const double magnitude = std::fabs(seconds);
    const bool plain = seconds == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    // A failed conversion yields "nan". Not-a-number and infinite seconds fail both magnitude
    // tests and print as "nan" or "inf", whose letters keep ".0" from being added. Example:
    // 1767225600 prints as "1767225600" and gains ".0"; 0.5 stays "0.5"; 1e20 becomes "1e+20".
    std::string number = error == std::errc() ? std::string(buffer, end) : std::string("nan");
    // A whole number keeps one decimal place.
    if (number.find_first_of(".eEni") == std::string::npos) number += ".0";
    return providerID + "|" + number;
}

void MeterlarkView::refreshPassedRenewals() {
    for (UsageStore* store : enabledStores()) {
        const auto& section = store->section();
        // A store without a section has no deadlines to watch. Each deadline at or before now_
        // gives a key. A key already requested, or repeated within this store's list, is dropped;
        // two deadlines at the same moment share a key.
        if (!section) continue;
        // Every deadline counts, also those the card's filters hide.
        std::vector<std::string> pending;
        for (const SectionDeadline& deadline : section->deadlines) {
            if (!(deadline.date <= now_)) continue;
            std::string key = renewalKey(store->providerID(), deadline.date);
            if (requestedRenewals_.count(key) == 0 &&
                std::find(pending.begin(), pending.end(), key) == pending.end()) {
                pending.push_back(std::move(key));
            }
        }
        if (pending.empty()) continue;
        // A store that is already loading starts nothing; the next tick tries again.
        if (store->refresh(UsageRefreshTrigger::resetDeadline)) {
            requestedRenewals_.insert(pending.begin(), pending.end());
        }
    }
}

QSize MeterlarkView::sizeHint() const {
    // Wrapping labels make the height depend on the width, so the height is asked for at the fixed
    // kWidth.
    const int height = layout_->hasHeightForWidth() ? layout_->totalHeightForWidth(kWidth)
                                                    : layout_->totalSizeHint().height();
    return {kWidth, height};
}

bool MeterlarkView::event(QEvent* event) {
    // The base class handles the event first, then the hint is re-read. A card that grows or
    // shrinks reaches the host this way.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest) followSizeHint();
    return handled;
}

void MeterlarkView::followSizeHint() {
    const QSize hint = sizeHint();
    // Equal hints return early, so repeated layout requests emit nothing. Example: a hint of
    // 340×512 after a card expands fixes the height at 512 and signals once.
    if (hint == lastHint_) return;
    lastHint_ = hint;
    setFixedHeight(hint.height());
    emit preferredSizeChanged();
}

void MeterlarkView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Ticks at once so the countdowns are fresh when the panel appears, rather than a second late.
    // The isActive check keeps a repeated show from restarting the timer.
    if (!ticker_.isActive()) {
        tick();
        ticker_.start();
    }
}

void MeterlarkView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // requestedRenewals_ survives hiding, so a deadline that already led to a refresh does not
    // lead to another when the view is shown again.
    ticker_.stop();
}

void MeterlarkView::paintEvent(QPaintEvent*) {
    // With the default false, the translucent view leaves the whole look to its host.
    if (!drawsBackground_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::panelBackground());
    painter.drawRoundedRect(QRectF(rect()), 14, 14);
}

}  // namespace meterlark
