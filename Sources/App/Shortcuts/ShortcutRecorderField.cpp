/*
 * Shows the current shortcut in a centred label and, while listening, sends every key press
 * through handle. Escape alone cancels, a refused combination leaves a message and keeps
 * listening, and any other combination goes to the commit callback, whose answer decides whether
 * shortcut_ changes. Losing focus, hiding and destruction all end listening, which is what
 * releases the keyboard grab. An accessibility factory, installed once per process, gives screen
 * readers a button whose press action starts listening. The message is kept apart from the label
 * and reported through onMessageChange.
 */
#include "App/Shortcuts/ShortcutRecorderField.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

#include "System/X11/KeyboardLayout.h"
#include "System/X11/X11HotKeys.h"

namespace meterlark {

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 26;
constexpr qreal kCornerRadius = 6;
constexpr qreal kFocusRingWidth = 2;
constexpr int kLabelInset = 6;
constexpr int kLabelPixelSize = 13;
// When any of these is held, Space, Return or Escape count as part of a combination rather than as
// the command to start or to cancel; Control+Escape, for one, is checked like any other shortcut.
constexpr Qt::KeyboardModifiers kChordModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

}  // namespace

// Read by screen readers as a button named "Show/hide shortcut" whose value is the label's text;
// pressing it starts listening, as a click does.
class ShortcutRecorderAccessible : public QAccessibleWidget {
  public:
    // QAccessibleWidget ties this interface to the field, so widget() below always returns that
    // field.
    explicit ShortcutRecorderAccessible(ShortcutRecorderField* field)
        : QAccessibleWidget(field, QAccessible::Button,
                            QString::fromLatin1(ShortcutRecorderField::kAccessibleName)) {}

    // Only the Value text is replaced; the name and the other texts come from the base class.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return field()->labelText();
        return QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    // The press action goes through press() rather than startRecording(), so the field takes the
    // focus first, exactly as a click does.
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            field()->press();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

  private:
    ShortcutRecorderField* field() const { return static_cast<ShortcutRecorderField*>(widget()); }
};

namespace {

// Qt asks each installed factory about each object; returning nullptr for anything else leaves
// those objects to other factories. The exact class name is compared, so a subclass with its own
// meta-object does not match.
QAccessibleInterface* accessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(ShortcutRecorderField::staticMetaObject.className()) &&
        object->isWidgetType())
        return new ShortcutRecorderAccessible(static_cast<ShortcutRecorderField*>(object));
    return nullptr;
}

}  // namespace

ShortcutRecorderField::ShortcutRecorderField(HotKeyShortcut shortcut, KeyboardLayoutNotice* layoutNotice,
                                             HotKeyShortcut::KeyNameSource keyName,
                                             TranslatorSource translator, Commit commit,
                                             RecordingChanged recordingChanged, QWidget* parent)
    : QWidget(parent),
      shortcut_(shortcut),
      commit_(std::move(commit)),
      recordingChanged_(std::move(recordingChanged)),
      keyName_(std::move(keyName)),
      translator_(std::move(translator)) {
    // The static local runs its initializer once, so creating many fields installs the factory
    // only once.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    (void)factoryInstalled;

    // The size is fixed because refreshDisplay works out the room for the label from kWidth.
    setFixedSize(kWidth, kHeight);
    // StrongFocus lets both Tab and a click give the field focus, which Space and Return need to
    // start listening and paintEvent needs for its focus ring.
    setFocusPolicy(Qt::StrongFocus);
    label_ = new QLabel(this);
    label_->setAlignment(Qt::AlignCenter);
    QFont font = label_->font();
    font.setPixelSize(kLabelPixelSize);
    label_->setFont(font);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kLabelInset, 0, kLabelInset, 0);
    layout->addWidget(label_);
    setAccessibleName(QString::fromLatin1(kAccessibleName));
    refreshDisplay();
    // A null layoutNotice is allowed; with `this` as the context object, the connection ends when
    // either side is destroyed.
    if (layoutNotice)
        connect(layoutNotice, &KeyboardLayoutNotice::changed, this, &ShortcutRecorderField::refreshDisplay);
}

ShortcutRecorderField::~ShortcutRecorderField() {
    // Only the grab is undone; recordingChanged_ is not called, unlike in endRecording.
    if (recording_) releaseKeyboard();
    recording_ = false;
}

void ShortcutRecorderField::refreshDisplay() {
    // The label follows recording_, so every change of recording_ has to be followed by
    // refreshDisplay.
    labelText_ = recording_ ? QStringLiteral("Type shortcut…") : shortcut_.displayName(keyName_);
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText,
                     this->palette().color(recording_ ? QPalette::PlaceholderText : QPalette::WindowText));
    label_->setPalette(palette);
    // A long name ("Control–Alt–Shift–Super–Forward Delete") would be cut off at the field's
    // edges: it loses its middle instead, and the whole name shows as a tip.
    const int room = kWidth - 4 * kLabelInset;  // some air between the text and the border
    const bool fits = label_->fontMetrics().horizontalAdvance(labelText_) <= room;
    label_->setText(fits ? labelText_ : label_->fontMetrics().elidedText(labelText_, Qt::ElideMiddle, room));
    // An empty tip removes any tip left over from a longer name.
    setToolTip(fits ? QString() : labelText_);
    // Screen readers get the whole text, never the shortened one shown.
    QAccessibleValueChangeEvent changed(this, labelText_);
    QAccessible::updateAccessibility(&changed);
    update();
}

void ShortcutRecorderField::setMessage(const QString& text) {
    // A repeated text calls nothing, so listeners hear only real changes.
    if (text == message_) return;
    message_ = text;
    // The callback is called through a copy, so it may call setOnMessageChange without destroying
    // the function that is running.
    if (const MessageChange callback = onMessageChange_) callback(message_);
}

void ShortcutRecorderField::startRecording() {
    if (recording_) return;
    // The flag is set before the grab and the redraw, so the label already reads "Type shortcut…".
    // Clearing the message drops a refusal left from the last attempt.
    recording_ = true;
    setMessage(QString());
    grabKeyboard();
    refreshDisplay();
    if (const RecordingChanged changed = recordingChanged_) changed(true);
}

void ShortcutRecorderField::endRecording() {
    if (!recording_) return;
    // The flag is cleared first, so a second call, from focusOutEvent or hideEvent, returns at
    // once.
    recording_ = false;
    releaseKeyboard();
    refreshDisplay();
    if (const RecordingChanged changed = recordingChanged_) changed(false);
}

bool ShortcutRecorderField::handle(QKeyEvent* event) {
    // Key releases, and anything while idle, are left to the caller.
    if (!recording_ || event->type() != QEvent::KeyPress) return false;
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & kChordModifiers)) {
        setMessage(QString());
        endRecording();
        return true;
    }
    // Nothing for a modifier or lock key pressed alone: swallowed, listening goes on.
    const std::optional<HotKeyShortcut> typed = HotKeyShortcut::fromKeyEvent(*event);
    if (!typed) return true;
    // The translator is asked afresh for each press, so a layout switched during listening is
    // taken into account; without a source the rules that need it get
    // LayoutTranslator::unavailable().
    const LayoutTranslator translator = translator_ ? translator_() : LayoutTranslator::unavailable();
    // A refusal neither calls commit_ nor ends listening, so the user can simply type another
    // combination.
    if (const std::optional<HotKeyShortcut::Rejection> rejection = typed->validate(translator)) {
        setMessage(message(*rejection));
        return true;
    }
    // Without a commit callback the result counts as failed with kHotKeyStatusBadParameter, so the
    // message asks the user to try again and shortcut_ stays as it was.
    const ShortcutCommitResult result =
        commit_ ? commit_(*typed) : ShortcutCommitResult::failed(kHotKeyStatusBadParameter);
    // Only an accepted result changes shortcut_. Listening ends in every case, so after inUse or
    // failed the label shows the old shortcut again, while the message set just before stays until
    // the next start.
    if (result.kind == ShortcutCommitResult::Kind::accepted) shortcut_ = *typed;
    setMessage(message(result));
    endRecording();
    return true;
}

// Accepted maps to an empty text, which clears any earlier refusal.
QString ShortcutRecorderField::message(const ShortcutCommitResult& result) {
    switch (result.kind) {
        case ShortcutCommitResult::Kind::accepted:
            return QString();
        case ShortcutCommitResult::Kind::inUse:
            return QStringLiteral("Already in use by another app.");
        case ShortcutCommitResult::Kind::failed:
            return QStringLiteral("Couldn't register the shortcut (error %1).").arg(result.status);
    }
    // Reached only for a value outside the listed kinds; it gives no message.
    return QString();
}

QString ShortcutRecorderField::message(HotKeyShortcut::Rejection rejection) {
    switch (rejection) {
        case HotKeyShortcut::Rejection::needsCommandOrControl:
            return QStringLiteral("Use Super or Control in the shortcut.");
        case HotKeyShortcut::Rejection::unsupportedKey:
            return QStringLiteral("That key can't be used as a shortcut.");
        case HotKeyShortcut::Rejection::reserved:
            return QStringLiteral("Super-Comma is reserved for Settings.");
        case HotKeyShortcut::Rejection::systemShortcut:
            return QStringLiteral("That shortcut is used by the desktop and other apps.");
    }
    return QString();
}

// Taking focus first means paintEvent draws the ring, and a later loss of focus ends listening.
void ShortcutRecorderField::press() {
    setFocus(Qt::OtherFocusReason);
    startRecording();
}

// While listening, keys are taken here before QWidget::event, which would otherwise use Tab for
// focus moves. Accepting ShortcutOverride tells Qt this widget wants the key, so no QShortcut
// fires.
bool ShortcutRecorderField::event(QEvent* event) {
    if (recording_) {
        // The application's own shortcuts (Ctrl+Q, Ctrl+W, F1) must not act on a combination
        // being recorded, and Tab must not move the focus away.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress && handle(static_cast<QKeyEvent*>(event))) return true;
    }
    return QWidget::event(event);
}

void ShortcutRecorderField::keyPressEvent(QKeyEvent* event) {
    // Only a fresh, unmodified press of Space or Return starts listening; an auto-repeated one
    // does not.
    const bool starts = (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) &&
                        !event->isAutoRepeat() && !(event->modifiers() & kChordModifiers);
    if (!recording_ && starts) {
        startRecording();
        return;
    }
    // Any other key goes to the base class, which passes it on to the parent.
    QWidget::keyPressEvent(event);
}

// A click while already listening changes nothing, since startRecording returns early.
void ShortcutRecorderField::mousePressEvent(QMouseEvent*) {
    setFocus(Qt::MouseFocusReason);
    startRecording();
}

// Losing focus ends listening without a commit; any message is kept.
void ShortcutRecorderField::focusOutEvent(QFocusEvent* event) {
    endRecording();
    QWidget::focusOutEvent(event);
}

// Hiding ends listening too, so a closed window does not keep the keyboard grabbed.
void ShortcutRecorderField::hideEvent(QHideEvent* event) {
    endRecording();
    QWidget::hideEvent(event);
}

void ShortcutRecorderField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With the keyboard here the border is a ring in the accent colour, twice as wide, as the
    // window's other controls show their focus; while listening, at least in the accent colour.
    const bool focused = hasFocus();
    // A 2-pixel ring is inset by 1 pixel on each side and a 1-pixel border by 0.5, so the stroke
    // stays inside the widget instead of being clipped at its edges.
    const qreal width = focused ? kFocusRingWidth : 1;
    const QRectF frame = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    // The border uses the accent colour when focused or listening, and the Mid colour otherwise.
    painter.setPen(QPen(palette().color(focused || recording_ ? QPalette::Highlight : QPalette::Mid), width));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(frame, kCornerRadius, kCornerRadius);
}

}  // namespace meterlark
