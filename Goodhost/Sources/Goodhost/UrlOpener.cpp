/*
 * Starts an external program to open a URL, does not wait for it, and reports how it ended exactly
 * once through an optional callback.
 */
#include "Goodhost/UrlOpener.h"

#include <QProcess>

#include <memory>

namespace goodhost {

void openUrl(const QUrl& url, std::function<void(bool opened)> done, const QString& program) {
    // The process has no parent; it deletes itself through deleteLater in finish.
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    // All three streams go to the null device, so the child neither waits for input nor writes
    // into this process's output.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());

    // A crash reports both an error and its end; a failed start only the error. Answer once.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    // The shared callback is cleared before it is called, so a second signal only schedules the
    // deletion again.
    auto finish = [process, answer](bool opened) {
        if (*answer) {
            auto callback = std::move(*answer);
            *answer = nullptr;
            callback(opened);
        }
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::finished, process, [finish](int code, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit && code == 0);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError error) {
        // Other errors, such as a crash, are followed by finished, which gives the answer.
        if (error == QProcess::FailedToStart) finish(false);
    });
    // NotOpen is used because every channel is already redirected.
    process->start(QIODevice::NotOpen);
}

}  // namespace goodhost
