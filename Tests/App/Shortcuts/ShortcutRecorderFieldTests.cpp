/*
 * Checks ShortcutRecorderField, a widget that shows the current shortcut as a button and, while
 * recording, grabs the keyboard and turns the next usable key press into a HotKeyShortcut for a
 * commit callback. RecorderFixture builds the field with callbacks that name keys through a
 * replaceable keyName_, build a US translator while counting the requests, record each commit and
 * return answer_, and log every start and end of recording. A separate callback collects message
 * changes. Tests drive the field with sent key events, clicks, focus moves, hiding, deletion and
 * accessibility actions, then check the recording state, the keyboard grab, the label, the message
 * and the recorded callbacks.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <vector>

#include "App/Shortcuts/ShortcutRecorderField.h"

namespace meterlark {
namespace {

constexpr uint32_t kCmd = keys::kCommand;

// A window with the field and a line edit to take the focus away; the commit answer and every
// callback are recorded.
class RecorderFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        window_ = std::make_unique<QWidget>();
        // window_ owns the layout and both child widgets, so resetting it in TearDown deletes the
        // field too.
        auto* layout = new QVBoxLayout(window_.get());
        field_ = new ShortcutRecorderField(
            HotKeyShortcut::defaultToggle(), &KeyboardLayoutNotice::shared(),
            [this](uint32_t keyCode) { return keyName_(keyCode); },
            [this] {
                ++translatorAsked_;
                // Always a US keymap, so the refusals here match the US rows of the HotKeyShortcut
                // tests.
                return LayoutTranslator::forKeymap(KeymapGroup{keymapFromNames("us"), 0});
            },
            [this](const HotKeyShortcut& shortcut) {
                committed_.push_back(shortcut);
                // Returns whatever answer_ holds when the commit happens, so a test can set it
                // before each press.
                return answer_;
            },
            [this](bool recording) { recordingChanges_.push_back(recording); });
        field_->setOnMessageChange([this](const QString& text) { messages_.push_back(text); });
        other_ = new QLineEdit;
        layout->addWidget(field_);
        layout->addWidget(other_);
        window_->show();
        QApplication::setActiveWindow(window_.get());
        // The field starts with the focus, so Space, Return and focus-out events reach it.
        field_->setFocus();
    }

    // The window goes first: closing it may still end listening, which reaches the recorders below.
    void TearDown() override { window_.reset(); }

    // Sends a key press as the X11 platform delivers it: with the X key code.
    bool press(int key, Qt::KeyboardModifiers modifiers, quint32 scanCode, bool autoRepeat = false) {
        // A scan code is set because the field reads the X key code from it; autoRepeat lets a
        // test send a held key.
        QKeyEvent event(QEvent::KeyPress, key, modifiers, scanCode, 0, 0, QString(), autoRepeat);
        QApplication::sendEvent(field_, &event);
        return event.isAccepted();
    }

    bool grabbed() const { return QWidget::keyboardGrabber() == field_; }

    std::unique_ptr<QWidget> window_;
    ShortcutRecorderField* field_ = nullptr;
    QLineEdit* other_ = nullptr;
    // The default source knows no key, so names fall back to the field's fixed names, such as L
    // for 37.
    std::function<std::optional<QString>(uint32_t)> keyName_ = [](uint32_t) { return std::nullopt; };
    // Accepted unless a test sets another answer, so a commit normally takes the new shortcut.
    ShortcutCommitResult answer_ = ShortcutCommitResult::accepted();
    std::vector<HotKeyShortcut> committed_;
    std::vector<bool> recordingChanges_;
    std::vector<QString> messages_;
    // Counts calls to the translator factory.
    int translatorAsked_ = 0;
};

TEST_F(RecorderFixture, ClickSpaceOrReturnStartListeningAndGrabTheKeyboard) {
    EXPECT_EQ(field_->labelText(), QString::fromUtf8("Control–Alt–Super–L"));
    // Shift-Space, an auto-repeated Return and keypad Enter must not start recording.
    press(Qt::Key_Space, Qt::ShiftModifier, 65);
    press(Qt::Key_Return, Qt::NoModifier, 36, /*autoRepeat=*/true);
    press(Qt::Key_Enter, Qt::NoModifier, 104);  // keypad Enter is not Return
    EXPECT_FALSE(field_->isRecording());

    // Each way of starting is tried in turn, and each ends with endRecording so the next one
    // starts from idle.
    for (const auto& start : std::vector<std::function<void()>>{
             [&] { press(Qt::Key_Space, Qt::NoModifier, 65); },
             [&] { press(Qt::Key_Return, Qt::NoModifier, 36); },
             [&] { QTest::mouseClick(field_, Qt::LeftButton); },
         }) {
        recordingChanges_.clear();
        start();
        EXPECT_TRUE(field_->isRecording());
        EXPECT_TRUE(grabbed());
        EXPECT_EQ(field_->labelText(), QString::fromUtf8("Type shortcut…"));
        field_->startRecording();  // already listening: nothing happens
        // Only one true: the second startRecording reported nothing.
        EXPECT_EQ(recordingChanges_, std::vector<bool>{true});
        field_->endRecording();
        EXPECT_FALSE(grabbed());
        EXPECT_EQ(recordingChanges_, (std::vector<bool>{true, false}));
    }
}

TEST_F(RecorderFixture, RefusedCombinationsExplainAndKeepListening) {
    field_->startRecording();
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 scanCode;
        const char* message;
    };
    // Super-Q is a system shortcut on US, Super-Comma is reserved, Alt alone lacks Super or
    // Control, and Volume Up has no usable key code. The last row repeats the one before it.
    const Case cases[] = {
        {Qt::Key_Q, Qt::MetaModifier, 24, "That shortcut is used by the desktop and other apps."},
        {Qt::Key_Comma, Qt::MetaModifier, 59, "Super-Comma is reserved for Settings."},
        {Qt::Key_L, Qt::AltModifier, 46, "Use Super or Control in the shortcut."},
        {Qt::Key_VolumeUp, Qt::ControlModifier, 123, "That key can't be used as a shortcut."},
        {Qt::Key_VolumeUp, Qt::ControlModifier, 123, "That key can't be used as a shortcut."},
    };
    for (const Case& c : cases) {
        // Each refused press is consumed, returning true, while recording goes on.
        EXPECT_TRUE(field_->handle(
            std::make_unique<QKeyEvent>(QEvent::KeyPress, c.key, c.modifiers, c.scanCode, 0, 0).get()));
        EXPECT_EQ(field_->message(), QString::fromUtf8(c.message));
        EXPECT_TRUE(field_->isRecording());
    }
    // The repeated refusal changed nothing, so it was not announced again.
    EXPECT_EQ(messages_.size(), 4u);
    EXPECT_TRUE(committed_.empty());
    EXPECT_EQ(translatorAsked_, 5);  // asked afresh for each key that reached validation
}

TEST_F(RecorderFixture, ModifierPressesAloneAreSwallowed) {
    field_->startRecording();
    // Lone modifier presses are consumed but leave no message and no commit.
    EXPECT_TRUE(field_->handle(
        std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, 50, 0, 0).get()));
    EXPECT_TRUE(field_->handle(
        std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Super_L, Qt::MetaModifier, 133, 0, 0).get()));
    EXPECT_TRUE(field_->handle(
        std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, 64, 0, 0).get()));
    // A release is not handled even for a real key, so it returns false and commits nothing.
    EXPECT_FALSE(field_->handle(
        std::make_unique<QKeyEvent>(QEvent::KeyRelease, Qt::Key_L, Qt::ControlModifier, 46, 0, 0).get()));
    EXPECT_TRUE(field_->isRecording());
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(committed_.empty());
}

TEST_F(RecorderFixture, EscapeCancelsOnlyWithoutModifiers) {
    field_->startRecording();
    press(Qt::Key_Q, Qt::MetaModifier, 24);  // leaves a message behind
    press(Qt::Key_Escape, Qt::NoModifier, 9);
    EXPECT_FALSE(field_->isRecording());
    EXPECT_FALSE(grabbed());
    // Cancelling clears the earlier refusal message and keeps the old shortcut.
    EXPECT_EQ(field_->message(), QString());
    EXPECT_EQ(field_->shortcut(), HotKeyShortcut::defaultToggle());
    EXPECT_TRUE(committed_.empty());

    field_->startRecording();
    press(Qt::Key_Escape, Qt::MetaModifier, 9);  // Super-Escape is a shortcut like any other
    // X code 9 with Super arrives as key code 53 and is committed like any other shortcut.
    EXPECT_EQ(committed_, std::vector<HotKeyShortcut>{(HotKeyShortcut{53, kCmd})});
}

TEST_F(RecorderFixture, CommitAnswersEndListening) {
    struct Case {
        ShortcutCommitResult answer;
        const char* message;
        bool taken;
    };
    // inUse and failed keep the old shortcut and show a message; accepted takes the new shortcut
    // and clears the message. Every answer ends recording.
    const Case cases[] = {
        {ShortcutCommitResult::inUse(), "Already in use by another app.", false},
        {ShortcutCommitResult::failed(-50), "Couldn't register the shortcut (error -50).", false},
        {ShortcutCommitResult::accepted(), "", true},
    };
    // K with Control and Shift, sent as X code 45, must become key 40.
    const HotKeyShortcut recorded{40, keys::kControl | keys::kShift};
    for (const Case& c : cases) {
        answer_ = c.answer;
        recordingChanges_.clear();
        field_->startRecording();
        press(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, 45);
        EXPECT_EQ(committed_.back(), recorded);
        EXPECT_EQ(field_->message(), QString::fromUtf8(c.message));
        EXPECT_FALSE(field_->isRecording());
        EXPECT_FALSE(grabbed());
        EXPECT_EQ(recordingChanges_, (std::vector<bool>{true, false}));
        EXPECT_EQ(field_->shortcut(), c.taken ? recorded : HotKeyShortcut::defaultToggle());
    }
    // The accepted row ran last, so the label now names the recorded shortcut.
    EXPECT_EQ(field_->labelText(), QString::fromUtf8("Control–Shift–K"));
}

TEST_F(RecorderFixture, FocusLossAndHidingEndListening) {
    field_->startRecording();
    // Moving the focus away ends recording and releases the grab.
    other_->setFocus();
    EXPECT_FALSE(field_->isRecording());
    EXPECT_FALSE(grabbed());

    field_->setFocus();
    field_->startRecording();
    window_->hide();
    EXPECT_FALSE(field_->isRecording());
    EXPECT_FALSE(grabbed());
    // Both the focus loss and the hide reported their end through the recording callback.
    EXPECT_EQ(recordingChanges_, (std::vector<bool>{true, false, true, false}));
}

TEST_F(RecorderFixture, DestructionReleasesTheKeyboardWithoutCallbacks) {
    field_->startRecording();
    recordingChanges_.clear();
    // Deleting a child removes it from its parent, so TearDown does not free the field a second
    // time.
    delete field_;
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_TRUE(recordingChanges_.empty());
}

TEST_F(RecorderFixture, ApplicationShortcutsDoNotActWhileListening) {
    int quits = 0;
    // A window-wide Ctrl+Q shortcut that fires once before recording starts, as a baseline.
    auto* quit = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), window_.get());
    QObject::connect(quit, &QShortcut::activated, [&] { ++quits; });
    QTest::keyClick(field_, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    field_->startRecording();
    // While recording, the same keys reach the field instead of the window shortcut or the focus
    // chain.
    QTest::keyClick(field_, Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(field_, Qt::Key_Tab, Qt::NoModifier);  // does not move the focus either
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(field_->isRecording());
}

TEST_F(RecorderFixture, LayoutChangeRenamesTheKeys) {
    // The fixture's name callback reads keyName_ on every call, so replacing it changes the next
    // name built.
    keyName_ = [](uint32_t) { return QStringLiteral("l"); };
    field_->refreshDisplay();
    EXPECT_EQ(field_->labelText(), QString::fromUtf8("Control–Alt–Super–L"));
    keyName_ = [](uint32_t) { return QStringLiteral("д"); };
    // A change signal from the shared layout notice makes the field rebuild its label without a
    // refreshDisplay call.
    emit KeyboardLayoutNotice::shared().changed();
    EXPECT_EQ(field_->labelText(), QString::fromUtf8("Control–Alt–Super–Д"));
}

TEST_F(RecorderFixture, ALongNameLosesItsMiddleAndShowsWholeAsATip) {
    const QString whole = QString::fromUtf8("Control–Alt–Shift–Super–Forward Delete");
    field_->setShortcut({117, keys::kControl | keys::kOption | keys::kShift | keys::kCommand});
    field_->refreshDisplay();
    EXPECT_EQ(field_->labelText(), whole);
    const QLabel* label = field_->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    // The shown text must fit within the field width less 12 pixels and keep both ends. labelText
    // and the tool tip keep the full name.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), field_->width() - 12);
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("Control"))) << label->text().toStdString();
    EXPECT_TRUE(label->text().endsWith(QStringLiteral("Delete"))) << label->text().toStdString();
    EXPECT_EQ(field_->toolTip(), whole);

    field_->setShortcut(HotKeyShortcut::defaultToggle());
    field_->refreshDisplay();
    // A name that fits is shown whole, and the tool tip is cleared.
    EXPECT_EQ(label->text(), field_->labelText());
    EXPECT_EQ(field_->toolTip(), QString());
}

TEST_F(RecorderFixture, ReadsAsAButtonThatStartsListeningWhenPressed) {
    // Assistive tools see a button whose name is its purpose and whose value is the label text;
    // its press action starts recording.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field_);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Show/hide shortcut"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QString::fromUtf8("Control–Alt–Super–L"));
    ASSERT_NE(accessible->actionInterface(), nullptr);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(field_->isRecording());
    EXPECT_EQ(accessible->text(QAccessible::Value), QString::fromUtf8("Type shortcut…"));
}

TEST(ShortcutRecorderFieldMessages, OnePerCommitAnswer) {
    // message maps each commit answer to fixed text, and only failed includes its status number.
    EXPECT_EQ(ShortcutRecorderField::message(ShortcutCommitResult::accepted()), QString());
    EXPECT_EQ(ShortcutRecorderField::message(ShortcutCommitResult::inUse()),
              QStringLiteral("Already in use by another app."));
    EXPECT_EQ(ShortcutRecorderField::message(ShortcutCommitResult::failed(-9870)),
              QStringLiteral("Couldn't register the shortcut (error -9870)."));
}

}  // namespace
}  // namespace meterlark
