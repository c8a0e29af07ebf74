#include <QApplication>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>

#include "App/AppDelegate.h"
#include "App/SingleInstance.h"
#include "App/StartupTrace.h"
#include "System/AppInfo.h"
#include "System/Logger.h"
#include "System/Signals/TerminationSignals.h"
#include "Widgets/PaletteSharingStyle.h"
#include "Widgets/WindowAccessibility.h"

namespace {

// How long quitting waits for background work that has not yet noticed it was cancelled.
constexpr int kQuitGraceMs = 700;

}  // namespace

int main(int argc, char** argv) {
    // The panel's window behaviour (no focus, every desktop, global pointer) is built for X11;
    // under Wayland the app runs through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    // Windows opened again draw with what the first opening drew (see the style).
    QApplication::setStyle(new meterlark::PaletteSharingStyle);
    // Settings, the help window and the feedback form are announced as windows.
    meterlark::widgets::publishPlainWindowsAsWindows();
    QApplication::setApplicationName(QStringLiteral("Meterlark"));
    // Where the kits read the app's version and build (About, the feedback form's environment).
    const auto version = meterlark::AppInfo::shortVersion();
    const auto build = meterlark::AppInfo::buildNumber();
    QApplication::setApplicationVersion(
        QString::fromUtf8(version.data(), static_cast<qsizetype>(version.size())));
    if (!build.empty()) {
        app.setProperty("applicationBuild",
                        QString::fromUtf8(build.data(), static_cast<qsizetype>(build.size())));
    }
    QApplication::setDesktopFileName(QStringLiteral("meterlark"));
    // The panel comes and goes; the app lives on without any window.
    QApplication::setQuitOnLastWindowClosed(false);

    // A copy started by "Restart Meterlark" waits for the copy it replaces to let go, instead of
    // asking it to show; the marker is not handed on to anything this copy starts.
    const bool restarted = qgetenv("METERLARK_RESTARTED") == "1";
    qunsetenv("METERLARK_RESTARTED");

    meterlark::SingleInstance guard;
    if (guard.claim(restarted ? 10000 : 0) == meterlark::SingleInstance::Role::secondary) {
        if (restarted) {
            std::fprintf(stderr, "meterlark: the copy being restarted did not quit in time\n");
            return 1;
        }
        if (guard.askRunningCopyToShow()) return 0;
        std::fprintf(stderr, "meterlark: another copy is running but did not answer\n");
        return 1;
    }

    meterlark::TerminationSignals::quitOnTermination(app);
    meterlark::TerminationSignals::ignoreBrokenPipe();

    meterlark::AppDelegate delegate;
    delegate.installApplicationCommands(app);
    QObject::connect(&guard, &meterlark::SingleInstance::showRequested, &delegate,
                     [&delegate] { delegate.showHUD(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    meterlark::traceFirstPaintsWhenAsked(delegate.panel());

    delegate.applicationDidFinishLaunching();
    const int status = app.exec();

    // Every refresh was cancelled as the app terminated, and a cancelled request ends at once.
    // Work that notices later (a log tally between two files) is given a short grace, no more:
    // own files are replaced atomically, so ending during a write loses nothing.
    if (!QThreadPool::globalInstance()->waitForDone(kQuitGraceMs)) {
        meterlark::Logger("App").notice("Quitting without waiting for {} background tasks",
                                        QThreadPool::globalInstance()->activeThreadCount());
        guard.release();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
