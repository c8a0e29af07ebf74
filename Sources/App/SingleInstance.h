#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QLocalServer;

namespace meterlark {

// Keeps one running copy per user: the first copy holds a lock file and listens on a local
// socket beside it; a later copy finds the lock taken, asks the first one to show its panel and
// exits.
class SingleInstance : public QObject {
    Q_OBJECT

  public:
    enum class Role {
        primary,    // this copy holds the lock and listens
        secondary,  // another copy holds the lock
        unguarded,  // no safe folder for the lock or socket; this copy runs without them
    };

    // `directory`: where the lock and the socket live; by default defaultDirectory().
    explicit SingleInstance(std::optional<QString> directory = std::nullopt, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock (and starts listening) or finds it taken. With `waitMs` > 0 a taken lock is
    // waited for that long: a restarted copy waits for the copy it replaces to let go.
    Role claim(int waitMs = 0);

    // As a secondary copy: asks the running copy to show its panel; true once it confirmed.
    // Retries the connection until `timeoutMs` passes, since the running copy may still be
    // starting.
    bool askRunningCopyToShow(int timeoutMs = 3000);

    // $XDG_RUNTIME_DIR when it is an absolute path to a folder of ours, else /tmp/meterlark-<uid>
    // (created private when missing); nothing when neither is a private folder of ours.
    static std::optional<QString> defaultDirectory();

    // Stops listening and gives up the lock, for a copy about to end; also done when destroyed.
    void release();

    QString lockPath() const;
    QString socketPath() const;

  signals:
    // A later copy asked this one to show its panel.
    void showRequested();

  private:
    void acceptConnection();

    std::optional<QString> directory_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace meterlark
