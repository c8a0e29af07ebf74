#pragma once

#include <QString>
#include <QWidget>

#include <functional>

#include "App/Shortcuts/HotKeyShortcut.h"

class QLabel;
class QKeyEvent;

namespace meterlark {

class KeyboardLayoutNotice;

// The click-to-record control for the toggle shortcut. A click, or Space or Return while it has
// focus, starts listening; the next key combination is checked, and either refused with a
// message (listening goes on) or handed to the commit callback (listening ends). While listening
// the keyboard is grabbed, so combinations the desktop or other apps hold still arrive here.
// Main thread only.
class ShortcutRecorderField : public QWidget {
    Q_OBJECT

  public:
    using Commit = std::function<ShortcutCommitResult(const HotKeyShortcut&)>;
    using RecordingChanged = std::function<void(bool recording)>;
    using TranslatorSource = std::function<LayoutTranslator()>;
    using MessageChange = std::function<void(const QString&)>;

    // `layoutNotice` (may be null) renames keys when the layout changes; `keyName` and
    // `translator` are asked afresh each time they are needed.
    ShortcutRecorderField(HotKeyShortcut shortcut, KeyboardLayoutNotice* layoutNotice,
                          HotKeyShortcut::KeyNameSource keyName, TranslatorSource translator, Commit commit,
                          RecordingChanged recordingChanged, QWidget* parent = nullptr);
    // Releases the keyboard if still listening; calls no callback.
    ~ShortcutRecorderField() override;

    void startRecording();
    void endRecording();
    void refreshDisplay();
    // Whether a key event was consumed while listening.
    bool handle(QKeyEvent* event);

    static QString message(const ShortcutCommitResult& result);
    static QString message(HotKeyShortcut::Rejection rejection);

    const HotKeyShortcut& shortcut() const { return shortcut_; }
    void setShortcut(const HotKeyShortcut& shortcut) { shortcut_ = shortcut; }
    bool isRecording() const { return recording_; }
    const QString& message() const { return message_; }
    // Calls `onMessageChange` when the text differs from the current one.
    void setMessage(const QString& text);
    void setOnMessageChange(MessageChange callback) { onMessageChange_ = std::move(callback); }
    // The whole text of the label (shown shortened when it does not fit).
    const QString& labelText() const { return labelText_; }

    static constexpr const char* kAccessibleName = "Show/hide shortcut";

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    friend class ShortcutRecorderAccessible;
    void press();

    HotKeyShortcut shortcut_;
    bool recording_ = false;
    QString message_;
    MessageChange onMessageChange_;
    Commit commit_;
    RecordingChanged recordingChanged_;
    HotKeyShortcut::KeyNameSource keyName_;
    TranslatorSource translator_;
    QLabel* label_ = nullptr;
    QString labelText_;
};

}  // namespace meterlark
