#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>
#include <string>

#include "System/Updates/UpdateFeed.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace meterlark {

// Says that a check the user started is running, with a Cancel button, and then what it found: a
// newer release with its notes (plain text, never rendered) and a button that opens its download
// page, which must be https; that the app is up to date; or why the check failed.
class UpdateDialog : public QDialog {
    Q_OBJECT

  public:
    // Opens a page; `done` says later whether it could.
    using OpenURL = std::function<void(const QUrl& url, std::function<void(bool opened)> done)>;

    // An empty `open` starts xdg-open.
    explicit UpdateDialog(std::string currentVersion, OpenURL open = nullptr, QWidget* parent = nullptr);

    // The running state: "Checking for Updates…" over a busy bar. Dismissing the dialog in this
    // state (Cancel, Escape, the close box) emits cancelRequested.
    void showChecking();
    void showOutcome(const updates::CheckOutcome& outcome);
    bool isChecking() const { return checking_; }
    // The size the state shown asks for: the layout's, with the height its wrapped texts take at
    // that width. The dialog never sizes itself; whoever places it does, with this size.
    QSize preferredSize() const;

    QLabel* heading() const { return heading_; }
    QLabel* message() const { return message_; }
    QPlainTextEdit* releaseNotes() const { return notes_; }
    QPushButton* downloadButton() const { return download_; }
    QPushButton* closeButton() const { return close_; }
    QLabel* openError() const { return openError_; }
    QProgressBar* progressBar() const { return progress_; }

  signals:
    void cancelRequested();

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
    QProgressBar* progress_;
    QPushButton* download_;
    QPushButton* close_;
    bool checking_ = false;
};

}  // namespace meterlark
