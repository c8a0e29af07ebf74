/*
 * Keeps one copy per user through a lock file and a local socket in a private folder. claim takes
 * the lock and, only while it holds it, replaces any old socket and listens. A later copy, finding
 * the lock held, calls askRunningCopyToShow, which sends one request line and waits for one answer
 * line. The listening copy emits showRequested for an exact request, answers, and disconnects each
 * peer after its first line. release, or the destructor, closes the server and unlocks.
 */
#include "App/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "System/Logger.h"

namespace meterlark {

namespace {

const Logger& logger() {
    static const Logger instance("App");
    return instance;
}

// Both are compared as whole lines, newline included; canReadLine needs that newline to see a
// line.
constexpr char kShowRequest[] = "show\n";
constexpr char kShowAnswer[] = "ok\n";

// A folder that only this user can reach: ours, not a link, no access for group or others.
bool isPrivateFolder(const QByteArray& path) {
    // lstat does not follow a link, so a link, even one pointing at a private folder, fails
    // S_ISDIR. The 077 mask makes mode 0700 pass and 0755 fail.
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

}  // namespace

SingleInstance::SingleInstance(std::optional<QString> directory, QObject* parent)
    : QObject(parent), directory_(directory ? directory : defaultDirectory()) {}

SingleInstance::~SingleInstance() {
    release();
}

void SingleInstance::release() {
    if (server_) server_->close();
    if (lock_) lock_->unlock();
}

std::optional<QString> SingleInstance::defaultDirectory() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // An empty or relative value is not used.
    if (!runtime.isEmpty() && runtime.startsWith('/') && isPrivateFolder(runtime)) {
        return QString::fromLocal8Bit(runtime);
    }
    // For user id 1000 this is /tmp/meterlark-1000.
    const QByteArray fallback = QByteArray("/tmp/meterlark-") + QByteArray::number(::getuid());
    // An existing folder is accepted here and checked just below.
    if (::mkdir(fallback.constData(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    // Someone else may have made the folder first; only a private folder of ours is used.
    if (!isPrivateFolder(fallback)) return std::nullopt;
    return QString::fromLocal8Bit(fallback);
}

QString SingleInstance::lockPath() const {
    // Without a folder the path is empty; claim and askRunningCopyToShow check directory_ before
    // using either path.
    return directory_ ? *directory_ + QStringLiteral("/meterlark.lock") : QString();
}

QString SingleInstance::socketPath() const {
    return directory_ ? *directory_ + QStringLiteral("/meterlark.socket") : QString();
}

SingleInstance::Role SingleInstance::claim(int waitMs) {
    if (!directory_) {
        logger().error("No private runtime folder; running without the one-copy guard");
        return Role::unguarded;
    }
    lock_ = std::make_unique<QLockFile>(lockPath());
    // A lock is taken over only when its process is gone, never because it is old.
    lock_->setStaleLockTime(0);
    // A negative wait becomes 0, a single attempt.
    if (!lock_->tryLock(std::max(0, waitMs))) {
        // Only LockFailedError means another copy holds the lock. Any other error leaves this copy
        // unguarded, and lock_ is reset so that release has nothing to unlock.
        if (lock_->error() == QLockFile::LockFailedError) return Role::secondary;
        logger().error("Cannot create the lock file {}; running without the one-copy guard",
                       lockPath().toStdString());
        lock_.reset();
        return Role::unguarded;
    }

    // Holding the lock makes any socket left here by a crashed copy ours to replace.
    QLocalServer::removeServer(socketPath());
    server_ = new QLocalServer(this);
    // UserAccessOption limits the socket to this user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A failed listen is only logged: this copy stays primary and the lock still keeps later
    // copies out, but their requests time out.
    if (!server_->listen(socketPath())) {
        logger().error("Cannot listen on {}: {}", socketPath().toStdString(),
                       server_->errorString().toStdString());
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    return Role::primary;
}

void SingleInstance::acceptConnection() {
    // All pending connections are drained; each socket deletes itself once disconnected.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                // Nothing this short needs more than one line; a peer that sends a long
                // stream without one is dropped.
                if (socket->bytesAvailable() > 64) socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(64);
            if (line == kShowRequest) {
                emit showRequested();
                socket->write(kShowAnswer);
                socket->flush();
            }
            // Any other line gets no answer, so the asking copy returns false.
            socket->disconnectFromServer();
        });
    }
}

bool SingleInstance::askRunningCopyToShow(int timeoutMs) {
    if (!directory_) return false;
    QElapsedTimer elapsed;
    elapsed.start();
    // Each attempt uses a fresh socket, with a 50 ms pause after a failed connection.
    while (elapsed.elapsed() < timeoutMs) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        // The wait is whatever time is left, at least 1 ms: with a 3000 ms limit and 2990 ms gone
        // it is 10 ms.
        if (socket.waitForConnected(std::max<int>(1, timeoutMs - static_cast<int>(elapsed.elapsed())))) {
            socket.write(kShowRequest);
            socket.flush();
            while (elapsed.elapsed() < timeoutMs && !socket.canReadLine()) {
                if (!socket.waitForReadyRead(
                        std::max<int>(1, timeoutMs - static_cast<int>(elapsed.elapsed()))))
                    break;
            }
            // The first connection decides: connected but unanswered gives false without another
            // attempt.
            return socket.canReadLine() && socket.readLine(64) == kShowAnswer;
        }
        QThread::msleep(50);
    }
    return false;
}

}  // namespace meterlark
