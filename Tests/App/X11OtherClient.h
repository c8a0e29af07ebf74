#pragma once

// A second X client for the window tests (x11-key-holder, built beside the tests): it holds a key
// grab or maps a plain window until it is released, as another application would.
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>

namespace meterlark::testing {

// Control–Alt–Super–L, the default toggle shortcut: as xdotool names it, and as the server's
// default map grabs it (Control, Mod1 for Alt, Mod4 for Super; the X key code of L).
constexpr const char* kToggleKeys = "ctrl+alt+super+l";
constexpr int kToggleXModifiers = 4 | 8 | 64;
constexpr int kLKeyCode = 46;

// Holds what it was asked for until it is released or destroyed.
class KeyHolder {
  public:
    explicit KeyHolder(const QStringList& arguments) {
        process_.start(QStringLiteral(METERLARK_KEY_HOLDER), arguments);
        process_.waitForReadyRead(5000);
        ready_ = process_.readAllStandardOutput().startsWith("ready");
    }
    ~KeyHolder() { release(); }
    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;

    // Whether the server granted the grab or mapped the window.
    bool ready() const { return ready_; }
    void release() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.closeWriteChannel();
        process_.waitForFinished(5000);
    }

  private:
    QProcess process_;
    bool ready_ = false;
};

// A grab of this key code with these X modifier bits on the root window.
inline std::unique_ptr<KeyHolder> otherClientGrab(int keyCode, int modifiers) {
    return std::make_unique<KeyHolder>(
        QStringList{"grab", QString::number(keyCode), QString::number(modifiers)});
}

// A plain window of the second client over `area`.
inline std::unique_ptr<KeyHolder> otherClientWindow(const QRect& area) {
    return std::make_unique<KeyHolder>(QStringList{"window", QString::number(area.x()),
                                                   QString::number(area.y()), QString::number(area.width()),
                                                   QString::number(area.height())});
}

}  // namespace meterlark::testing
