/*
 * Builds the process's one help window and the controller that hands it out. HelpWindow owns its
 * view model and view and paints itself dark. It restores its frame from a HelpFrameStore as "x y
 * width height" text, and writes the frame back 400 ms after moves and resizes settle and once
 * more on closing. HelpWindowController::shared creates the window on the first showHelp and only
 * raises it on later calls. It drops its pointer when the window emits closing, so the next call
 * builds a fresh window; a topic is selected only after showing, and only for an id found in the
 * given content.
 */
#include "Pathlore/Window/HelpWindowController.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QShortcut>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include "Pathlore/ViewModel/HelpViewModel.h"
#include "Pathlore/Views/HelpWindowView.h"
#include "Widgets/WindowPlacement.h"

namespace pathlore {

namespace {

// Dark whatever the desktop's theme; the desktop's accent stays the selection colour.
QPalette darkPalette(const QColor& accent) {
    // Roles not listed below keep whatever the default-constructed palette gives them.
    QPalette palette;
    const QColor text(0xe8, 0xe8, 0xeb);
    const QColor dimmed(0x8c, 0x8c, 0x93);
    const std::pair<QPalette::ColorRole, QColor> colours[] = {
        {QPalette::Window, QColor(0x26, 0x26, 0x29)},
        {QPalette::WindowText, text},
        {QPalette::Base, QColor(0x1d, 0x1d, 0x1f)},
        {QPalette::AlternateBase, QColor(0x2a, 0x2a, 0x2e)},
        {QPalette::Text, text},
        {QPalette::Button, QColor(0x34, 0x34, 0x38)},
        {QPalette::ButtonText, text},
        {QPalette::BrightText, Qt::white},
        {QPalette::Highlight, accent},
        {QPalette::HighlightedText, Qt::white},
        {QPalette::Link, accent.lighter(140)},
        {QPalette::LinkVisited, accent.lighter(140)},
        {QPalette::PlaceholderText, dimmed},
        {QPalette::ToolTipBase, QColor(0x34, 0x34, 0x38)},
        {QPalette::ToolTipText, text},
        {QPalette::Light, QColor(0x4a, 0x4a, 0x50)},
        {QPalette::Midlight, QColor(0x3c, 0x3c, 0x41)},
        {QPalette::Mid, QColor(0x30, 0x30, 0x34)},
        {QPalette::Dark, QColor(0x18, 0x18, 0x1a)},
        {QPalette::Shadow, Qt::black},
    };
    // Setting a role without a colour group sets it for every group, Disabled included, so the
    // dimmed overrides must come after this loop or they would be overwritten.
    for (const auto& [role, colour] : colours)
        palette.setColor(role, colour);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, dimmed);
    return palette;
}

}  // namespace

HelpWindow::HelpWindow(const HelpContent& content, HelpFrameStore frameStore)
    : model_(new HelpViewModel(content, this)),
      frameStore_(std::move(frameStore)),
      saveSoon_(new QTimer(this)) {
    setObjectName(QStringLiteral("Pathlore.HelpWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(content.windowTitle);
    // The accent is read from the palette the widget has before this call replaces it.
    setPalette(darkPalette(palette().color(QPalette::Active, QPalette::Highlight)));
    setAutoFillBackground(true);

    view_ = new HelpWindowView(model_, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    setMinimumSize(kMinimumSize);

    auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);

    // Moving or resizing sends a stream of events; the frame is written once they settle.
    saveSoon_->setSingleShot(true);
    // Each move or resize restarts the timer, so a drag writes once, 400 ms after its last event.
    saveSoon_->setInterval(400);
    connect(saveSoon_, &QTimer::timeout, this, &HelpWindow::saveFrame);

    // Where it was last time, else centred; either way wholly on a screen, shrunk where the screen
    // is smaller.
    meterlark::window_placement::placeWindow(this, {kContentSize, 0, savedFrame()});
    // Move and resize events only start the save timer once this is true, so the geometry changes
    // placeWindow makes while building the window are not written back.
    placed_ = true;
}

QString HelpWindow::frameText(const QRect& frame) {
    // For example QRect(100, 80, 820, 560) becomes "100 80 820 560".
    return QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

std::optional<QRect> HelpWindow::parseFrame(const QString& text) {
    // Repeated spaces are tolerated: "100  80 820 560" still splits into four parts.
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4) return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok) return std::nullopt;
    }
    // x and y may be negative, but a frame such as "10 20 0 560" with a zero or negative size is
    // rejected.
    if (values[2] <= 0 || values[3] <= 0) return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

std::optional<QRect> HelpWindow::savedFrame() const {
    // With no reader and no stored frame alike, placement falls back to centring.
    if (!frameStore_.read) return std::nullopt;
    const std::optional<QString> saved =
        frameStore_.read(QString::fromLatin1(HelpWindowController::kFrameAutosaveName));
    // Stored text that doesn't parse counts as no frame at all.
    return saved ? parseFrame(*saved) : std::nullopt;
}

void HelpWindow::saveFrame() {
    if (frameStore_.write)
        frameStore_.write(QString::fromLatin1(HelpWindowController::kFrameAutosaveName),
                          frameText(geometry()));
}

void HelpWindow::keyPressEvent(QKeyEvent* event) {
    // Escape with any modifier held goes to the base handler instead.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HelpWindow::closeEvent(QCloseEvent* event) {
    // Writing now keeps a move made under 400 ms before closing, and stopping the timer keeps it
    // from writing a second time.
    saveSoon_->stop();
    saveFrame();
    QWidget::closeEvent(event);
    // A refused close leaves the window alive, so the controller keeps its pointer.
    if (event->isAccepted()) emit closing();
}

void HelpWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (placed_ && isVisible()) saveSoon_->start();
}

void HelpWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (placed_ && isVisible()) saveSoon_->start();
}

HelpWindowController& HelpWindowController::shared() {
    // Lives as long as the process, like the window it hands out.
    static auto* controller = new HelpWindowController;
    return *controller;
}

void HelpWindowController::showHelp(const HelpContent& content) {
    shared().present(content, std::nullopt);
}

void HelpWindowController::showHelp(const HelpContent& content, const std::optional<QString>& topicID) {
    shared().present(content, topicID);
}

HelpViewModel* HelpWindowController::viewModel() const {
    // Null whenever no help window is open.
    return window_ ? window_->model() : nullptr;
}

void HelpWindowController::present(const HelpContent& content, const std::optional<QString>& topicID) {
    if (window_) {
        // An open window keeps the content it was made with; the given one only names the topic.
        if (window_->isMinimized()) window_->showNormal();
        window_->show();
        window_->raise();
        window_->activateWindow();
        applyTopicSelection(topicID, content);
        return;
    }
    // The frame store is copied into the window, so a later setFrameStore only affects the next
    // window built.
    window_ = new HelpWindow(content, frameStore_);
    // Closing releases the window and its state: the next call builds a fresh one.
    connect(window_, &HelpWindow::closing, this, [this, closed = window_.data()] {
        // The closed window is compared, so a late closing from an older window can't clear the
        // pointer to a newer one.
        if (window_ == closed) window_ = nullptr;
    });
    window_->show();
    window_->raise();
    window_->activateWindow();
    applyTopicSelection(topicID, content);
}

void HelpWindowController::applyTopicSelection(const std::optional<QString>& topicID,
                                               const HelpContent& content) {
    // Without an id the window keeps its current selection.
    if (!topicID || !window_) return;
    // The id is looked up in the content passed to this call; an id not found there changes
    // nothing.
    for (const HelpTopic& topic : content.topics) {
        if (topic.id == *topicID) {
            window_->model()->setSelection(*topicID);
            return;
        }
    }
}

}  // namespace pathlore
