/*
 * Starts xdg-open on a URL without waiting for it, and turns a failed or unsuccessful launch into
 * a log entry and an optional callback. Two signal handlers share one report lambda, and whichever
 * handler fires deletes the process later.
 */
#include "App/OpenUrl.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>

#include "Platform/Logger.h"

namespace meterlark {

namespace {

const Logger& logger() {
    static const Logger instance("App");
    return instance;
}

}  // namespace

void openUrlExternally(const QUrl& url, QObject* context, std::function<void(const QString& reason)> failed) {
    // Owned by the application, not the caller: closing a window must not end a browser launch.
    auto* process = new QProcess(QCoreApplication::instance());
    // The guard becomes null once context is destroyed, so a late failure is still logged but
    // never calls back into it.
    QPointer<QObject> guard(context);
    auto report = [guard, failed](const QString& reason) {
        logger().error("Could not open a web page: {}", reason.toStdString());
        if (guard && failed) failed(reason);
    };
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, report](QProcess::ProcessError error) {
                         // Only a failed start is handled here: Qt then never emits finished, so
                         // this is the one place that deletes the process. A crash still arrives
                         // through finished.
                         if (error != QProcess::FailedToStart) return;
                         report(QStringLiteral("xdg-open could not be started"));
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, report](int exitCode, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit) {
                             report(QStringLiteral("xdg-open crashed"));
                         } else if (exitCode != 0) {
                             // For example, an exit code of 3 reports "xdg-open exited with status
                             // 3", and an exit code of 0 reports nothing.
                             report(QStringLiteral("xdg-open exited with status %1").arg(exitCode));
                         }
                         process->deleteLater();
                     });
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

}  // namespace meterlark
