#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>
#include <string>

#include "Platform/UpdateFeed.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace meterlark {

// Says what an update check found: a newer release with its notes (plain text, never rendered) and
// a button that opens its download page, which must be https; that the app is up to date; or why
// the check failed.
class UpdateDialog : public QDialog {
    Q_OBJECT

  public:
    // Opens a page; `done` says later whether it could.
    using OpenURL = std::function<void(const QUrl& url, std::function<void(bool opened)> done)>;

    // An empty `open` starts xdg-open.
    explicit UpdateDialog(std::string currentVersion, OpenURL open = nullptr, QWidget* parent = nullptr);

    void showOutcome(const updates::CheckOutcome& outcome);

    QLabel* heading() const { return heading_; }
    QLabel* message() const { return message_; }
    QPlainTextEdit* releaseNotes() const { return notes_; }
    QPushButton* downloadButton() const { return download_; }
    QPushButton* closeButton() const { return close_; }
    QLabel* openError() const { return openError_; }

  private:
    void openDownloadPage();

    std::string currentVersion_;
    OpenURL open_;
    QUrl downloadPage_;
    QLabel* heading_;
    QLabel* message_;
    QLabel* notesTitle_;
    QPlainTextEdit* notes_;
    QLabel* openError_;
    QPushButton* download_;
    QPushButton* close_;
};

}  // namespace meterlark
