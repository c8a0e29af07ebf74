#pragma once

// What the tests that drive the real app on a headless X display share: running helper tools,
// finding the panel, its menus, the tray item and other windows and the pointer, a tray host, and
// where pictures go.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMargins>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

#include "FrameExtents.h"
#include "TempDir.h"
#include "X11OtherClient.h"

namespace meterlark::testing {

inline void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

struct Result {
    int exitCode = -1;
    QString output;
};

inline Result run(const QString& program, const QStringList& arguments, int timeoutMs = 10000) {
    QProcess process;
    process.start(program, arguments);
    Result result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return result;
}

inline Result xdotool(const QStringList& arguments) {
    return run(QStringLiteral("xdotool"), arguments);
}

inline void pause(int ms) {
    QThread::msleep(static_cast<unsigned long>(ms));
}

inline QStringList lines(const Result& result) {
    return result.exitCode == 0 ? result.output.split('\n', Qt::SkipEmptyParts) : QStringList();
}

// The visible panel windows' ids. The tray item and the menus bear the app's name too; the panel
// alone is a utility window.
inline QStringList visiblePanels() {
    QStringList panels;
    for (const QString& window : lines(xdotool({"search", "--onlyvisible", "--name", "^Meterlark$"}))) {
        if (run(QStringLiteral("xprop"), {"-id", window, "_NET_WM_WINDOW_TYPE"})
                .output.contains(QLatin1String("_NET_WM_WINDOW_TYPE_UTILITY")))
            panels.push_back(window);
    }
    return panels;
}

inline std::optional<QString> waitForPanel(int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        const QStringList panels = visiblePanels();
        if (panels.size() == 1) return panels.front();
        pause(50);
    }
    return std::nullopt;
}

inline QRect geometry(const QString& window) {
    const Result shell = xdotool({"getwindowgeometry", "--shell", window});
    std::map<QString, int> values;
    for (const QString& line : shell.output.split('\n')) {
        const auto parts = line.split('=');
        if (parts.size() == 2) values[parts[0]] = parts[1].toInt();
    }
    return QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
}

// Waits until the window's geometry differs from `old`; returns the latest.
inline QRect waitForChange(const QString& window, const QRect& old, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    QRect now = geometry(window);
    while (now == old && timer.elapsed() < timeoutMs) {
        pause(50);
        now = geometry(window);
    }
    return now;
}

// Waits until the window's frame has not changed for 1.5 seconds (10 seconds at most): the panel
// re-fits whenever its content changes, as when a refresh starts and ends. Returns the frame.
inline QRect settle(const QString& window) {
    QElapsedTimer timer;
    timer.start();
    QRect last = geometry(window);
    QElapsedTimer still;
    still.start();
    while (timer.elapsed() < 10000 && still.elapsed() < 1500) {
        pause(100);
        const QRect now = geometry(window);
        if (now != last) {
            last = now;
            still.restart();
        }
    }
    return last;
}

// Moves the pointer and waits until it is there ("mousemove --sync" waits forever when the
// pointer already is).
inline void movePointer(int x, int y) {
    xdotool({"mousemove", QString::number(x), QString::number(y)});
    const QString expected = QStringLiteral("x:%1 y:%2 ").arg(x).arg(y);
    QElapsedTimer timer;
    timer.start();
    while (!xdotool({"getmouselocation"}).output.startsWith(expected) && timer.elapsed() < 2000)
        pause(10);
}

// The screen's size, as the X server reports it.
inline QSize screenSize() {
    const QStringList parts = xdotool({"getdisplaygeometry"}).output.split(' ');
    return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
}

// The window with the title bar and borders the window manager put around it. (xdotool counts a
// framed window's offset in its frame twice; xwininfo does not.)
inline QRect frameGeometry(const QString& window) {
    std::map<QString, int> values;
    for (const QString& line : run(QStringLiteral("xwininfo"), {"-id", window}).output.split('\n')) {
        const QString name = line.section(':', 0, 0).trimmed();
        values[name] = line.section(':', 1).trimmed().toInt();
    }
    const QRect inner(values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"],
                      values["Height"]);
    const std::optional<QMargins> extents = frameExtents(window);
    return extents ? inner.marginsAdded(*extents) : inner;
}

inline QString activeWindow() {
    const Result active = xdotool({"getactivewindow"});
    return active.exitCode == 0 ? active.output : QString();
}

inline QString outputPath(const char* name) {
    return QStringLiteral(METERLARK_E2E_OUTPUT_DIR "/") + QLatin1String(name);
}

// Waits up to `timeoutMs` for `done`, looking every 50 ms.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() >= timeoutMs) return false;
        pause(50);
    }
    return true;
}

// The visible windows with exactly this title.
inline QStringList visibleWindows(const QString& title) {
    return lines(xdotool({"search", "--onlyvisible", "--name",
                          QStringLiteral("^%1$").arg(QRegularExpression::escape(title))}));
}

// The process that owns a window of ours, as the window says; 0 when it says nothing.
inline qint64 processOf(const QString& window) {
    return xdotool({"getwindowpid", window}).output.toLongLong();
}

// Whether a process has ended (a process nobody reaps stays behind as a zombie).
inline bool processEnded(qint64 pid) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && line.compare(close, 3, ") Z") == 0;
}

// Every visible window of a process: the panel, its menus, the tray item, other windows.
inline QStringList visibleWindowsOf(qint64 pid) {
    return lines(xdotool({"search", "--onlyvisible", "--pid", QString::number(pid)}));
}

// The first visible window of the process that is not among `known`, once there is one.
inline std::optional<QString> waitForNewWindow(qint64 pid, const QStringList& known, int timeoutMs = 5000) {
    std::optional<QString> found;
    waitUntil(
        [&] {
            for (const QString& window : visibleWindowsOf(pid)) {
                if (!known.contains(window)) found = window;
            }
            return found.has_value();
        },
        timeoutMs);
    return found;
}

// Opens the panel's menu with a right click in its padding, clear of every control; returns the
// menu's window.
inline std::optional<QString> openPanelMenu(const QString& panel) {
    const qint64 pid = processOf(panel);
    const QStringList before = visibleWindowsOf(pid);
    const QRect frame = geometry(panel);
    movePointer(frame.x() + 10, frame.y() + 10);
    xdotool({"click", "3"});
    return waitForNewWindow(pid, before);
}

// Types keys into an open menu. The app hands every key to its open menu, whichever of its windows
// receives it, so this does not depend on when the menu takes the keyboard.
inline bool typeIntoMenu(const QString& menu, const QStringList& keys) {
    return xdotool(QStringList{"key", "--window", menu} + keys).exitCode == 0;
}

// The one visible window with this title, once there is one.
inline std::optional<QString> waitForWindow(const QString& title, int timeoutMs = 10000) {
    std::optional<QString> window;
    waitUntil(
        [&] {
            const QStringList windows = visibleWindows(title);
            if (windows.size() == 1) window = windows.front();
            return window.has_value();
        },
        timeoutMs);
    return window;
}

inline bool waitForWindowGone(const QString& title, int timeoutMs = 5000) {
    return waitUntil([&] { return visibleWindows(title).isEmpty(); }, timeoutMs);
}

// Saves exactly `area` of the screen.
inline bool captureArea(const QRect& area, const QString& path) {
    const QString crop =
        QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y());
    return run(QStringLiteral("import"), {"-window", "root", "-crop", crop, "+repage", path}).exitCode == 0;
}

// Saves the part of the screen around `area`, reaching `margins` beyond it, for a person to look at.
inline bool saveScreenshot(const QRect& area, const QMargins& margins, const char* name) {
    const QRect shot = area.marginsAdded(margins).intersected(QRect(0, 0, 100000, 100000));
    std::printf("Screenshot: %s\n", qPrintable(outputPath(name)));
    return captureArea(shot, outputPath(name));
}

// How many pixels two pictures of one size differ in; -1 when they cannot be compared.
inline long differingPixels(const QString& a, const QString& b) {
    QProcess compare;
    compare.start(QStringLiteral("compare"), {"-metric", "AE", a, b, "null:"});
    if (!compare.waitForFinished(10000) || compare.exitStatus() != QProcess::NormalExit) return -1;
    // 0: alike, 1: different; the count is written to the error channel.
    if (compare.exitCode() > 1) return -1;
    bool ok = false;
    const long count = QString::fromLocal8Bit(compare.readAllStandardError()).trimmed().toLong(&ok);
    return ok ? count : -1;
}

// A tray host (trayer) along the top edge of the display, for as long as it lives.
class TrayHost {
  public:
    static constexpr int kHeight = 24;

    TrayHost() {
        if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) return;
        process_.start(QStringLiteral("trayer"),
                       {"--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                        QString::number(kHeight), "--transparent", "false", "--tint", "0x303030",
                        "--SetDockType", "true"});
        // It takes the tray selection before it shows itself.
        ready_ = process_.waitForStarted() && waitUntil([] {
                     return !lines(xdotool({"search", "--onlyvisible", "--class", "trayer"})).isEmpty();
                 });
    }
    ~TrayHost() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    bool ready() const { return ready_; }

    // The process's visible windows that sit in the tray: its tray items.
    static QStringList itemsOf(qint64 pid) {
        QStringList items;
        for (const QString& window : visibleWindowsOf(pid)) {
            const QRect frame = geometry(window);
            if (frame.bottom() < kHeight && frame.width() <= kHeight) items.push_back(window);
        }
        return items;
    }

    // The process's one tray item, once it shows.
    static std::optional<QString> waitForItemOf(qint64 pid) {
        std::optional<QString> item;
        waitUntil([&] {
            const QStringList items = itemsOf(pid);
            if (items.size() == 1) item = items.front();
            return item.has_value();
        });
        return item;
    }

  private:
    QProcess process_;
    bool ready_ = false;
};

// The real app in a fixture home of its own: the tools' local data (a Claude Code log folder and a
// Mistral Vibe store), no sign-ins; the test starts as many copies as it likes.
class AppEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (run through the harness)";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "needs xdotool";
        for (const char* folder : {".config", ".local/share", ".claude", ".vibe/logs/session", "run"}) {
            std::filesystem::create_directories(home_ / folder);
        }
        // The tools' local data, no sign-ins: a Claude Code log folder and a Mistral Vibe store.
        const std::filesystem::path fixtures = METERLARK_FIXTURES_DIR;
        std::filesystem::copy(fixtures / "Claude" / "projects", home_ / ".claude" / "projects",
                              std::filesystem::copy_options::recursive);
        std::filesystem::copy(fixtures / "Vibe" / "store" / "unified",
                              home_ / ".vibe" / "logs" / "session" / "unified",
                              std::filesystem::copy_options::recursive);
        ::chmod((home_ / "run").c_str(), 0700);
    }

    void TearDown() override {
        for (auto& app : apps_)
            stop(*app);
        // Copies the app started itself (a restart) are not children of the test.
        for (const qint64 pid : adopted_) {
            ::kill(static_cast<pid_t>(pid), SIGTERM);
            if (!waitUntil([pid] { return processEnded(pid); })) ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }

    // Settings the app reads at start.
    void writeDefaults(const std::string& json) {
        writeFile(home_ / ".config" / "Meterlark" / "defaults.json", json);
    }

    // Stops this copy of the app when the test ends.
    void adopt(qint64 pid) { adopted_.push_back(pid); }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const auto path = [&](const char* relative) {
            return QString::fromStdString((home_ / relative).string());
        };
        env.insert("HOME", path(""));
        env.insert("XDG_CONFIG_HOME", path(".config"));
        env.insert("XDG_DATA_HOME", path(".local/share"));
        env.insert("XDG_RUNTIME_DIR", path("run"));
        env.insert("METERLARK_TRACE_STARTUP", "1");
        env.remove("CLAUDE_CONFIG_DIR");
        // The app runs as a user's: its updater starts, unlike the tests' own.
        env.remove("METERLARK_UNDER_TEST");
        env.remove("QT_QPA_PLATFORM");
        for (const auto& [name, value] : extraEnvironment_)
            env.insert(name, value);
        return env;
    }

    QProcess& launch() {
        apps_.push_back(std::make_unique<QProcess>());
        QProcess& app = *apps_.back();
        app.setProcessEnvironment(environment());
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(QStringLiteral(METERLARK_APP_PATH), {});
        app.waitForStarted();
        return app;
    }

    struct Launched {
        QProcess& app;
        std::optional<QString> panel;
    };
    // A copy launched with the pointer at (640, 600), and its panel once it shows.
    Launched launchWithPanel() {
        movePointer(640, 600);
        QProcess& app = launch();
        return {app, waitForPanel()};
    }

    static void stop(QProcess& app) {
        if (app.state() == QProcess::NotRunning) return;
        app.terminate();
        if (!app.waitForFinished(5000)) {
            app.kill();
            app.waitForFinished();
        }
    }

    std::map<QString, QString> extraEnvironment_;
    TempDir dir_;
    std::filesystem::path home_ = dir_.path() / "home";
    std::vector<std::unique_ptr<QProcess>> apps_;
    std::vector<qint64> adopted_;
};

}  // namespace meterlark::testing
