/*
 * Builds the update dialog's widgets once and switches them between two states: a running check,
 * set by showChecking with a busy bar and a Cancel button, and a finished one, set by showOutcome
 * with an update, an up-to-date note or a failure message. The rejected signal becomes
 * cancelRequested only while the checking state is on, so closing a shown outcome asks nothing
 * more. The download button opens the page kept by showOutcome through the opener given at
 * construction. A page that fails to open is logged, and noted in the dialog if it still exists.
 * preferredSize reports what the current state needs; placing and sizing the dialog is left to the
 * caller.
 */
#include "App/UpdateDialog.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Goodhost/UrlOpener.h"
#include "System/Logger.h"

namespace meterlark {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

const Logger& logger() {
    static const Logger instance("Updates");
    return instance;
}

}  // namespace

UpdateDialog::UpdateDialog(std::string currentVersion, OpenURL open, QWidget* parent)
    : QDialog(parent), currentVersion_(std::move(currentVersion)), open_(std::move(open)) {
    // An empty opener is replaced here, so open_ is never empty when openDownloadPage calls it.
    if (!open_) {
        open_ = [](const QUrl& url, std::function<void(bool)> done) {
            goodhost::openUrl(url, std::move(done));
        };
    }
    setWindowTitle(QStringLiteral("Software Update"));

    heading_ = new QLabel(this);
    QFont bold = heading_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    heading_->setFont(bold);
    heading_->setTextFormat(Qt::PlainText);

    message_ = new QLabel(this);
    // Plain text: the release version and failure message come from the feed and are shown as they
    // are, never read as markup.
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);

    notesTitle_ = new QLabel(QStringLiteral("Release notes:"), this);
    notes_ = new QPlainTextEdit(this);
    notes_->setReadOnly(true);
    notes_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    notes_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    notes_->setMinimumHeight(140);

    openError_ = new QLabel(this);
    openError_->setTextFormat(Qt::PlainText);
    openError_->setWordWrap(true);
    openError_->hide();

    progress_ = new QProgressBar(this);
    progress_->setRange(0, 0);  // no measure of how far a fetch has come: a busy bar
    progress_->setTextVisible(false);
    progress_->hide();

    auto* buttons = new QDialogButtonBox(this);
    download_ = buttons->addButton(QStringLiteral("Open Download Page"), QDialogButtonBox::AcceptRole);
    close_ = buttons->addButton(QStringLiteral("Later"), QDialogButtonBox::RejectRole);
    connect(download_, &QPushButton::clicked, this, &UpdateDialog::openDownloadPage);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    // Every way of dismissing the dialog (the Cancel or Later button, Escape, the close box) ends
    // in rejected; checking_ keeps the cancel signal to the running state.
    connect(this, &QDialog::rejected, this, [this] {
        if (checking_) emit cancelRequested();
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading_);
    layout->addWidget(message_);
    layout->addWidget(notesTitle_);
    layout->addWidget(notes_);
    layout->addWidget(openError_);
    layout->addWidget(progress_);
    layout->addWidget(buttons);
    setMinimumWidth(420);
}

void UpdateDialog::showChecking() {
    checking_ = true;
    heading_->setText(QStringLiteral("Checking for Updates…"));
    message_->hide();
    notesTitle_->hide();
    notes_->hide();
    openError_->hide();
    download_->hide();
    // Clearing the page means nothing left over from an earlier outcome can be opened while a
    // check runs.
    downloadPage_ = QUrl();
    progress_->show();
    close_->setText(QStringLiteral("Cancel"));
    close_->setDefault(true);
}

void UpdateDialog::showOutcome(const updates::CheckOutcome& outcome) {
    using Kind = updates::CheckOutcome::Kind;
    checking_ = false;
    progress_->hide();
    message_->show();
    openError_->hide();
    // Reset before the branches so that only an update with an https page leaves a valid URL;
    // every other outcome hides the download button below.
    downloadPage_ = QUrl();
    // An updateAvailable outcome that carries no release fails this test, misses the upToDate
    // branch, and is shown as a failure.
    const bool update = outcome.kind == Kind::updateAvailable && outcome.update;
    if (update) {
        const auto& release = *outcome.update;
        heading_->setText(QStringLiteral("A new version of Meterlark is available"));
        message_->setText(QStringLiteral("Meterlark %1 is available. You have %2.")
                              .arg(text(release.version), text(currentVersion_)));
        notes_->setPlainText(text(release.releaseNotes));
        // The feed is outside data: only an https page is offered.
        if (updates::isHttpsURL(release.downloadPage))
            downloadPage_ = QUrl(text(release.downloadPage), QUrl::StrictMode);
        close_->setText(QStringLiteral("Later"));
    } else if (outcome.kind == Kind::upToDate) {
        heading_->setText(QStringLiteral("You're up to date"));
        message_->setText(
            QStringLiteral("Meterlark %1 is the newest version available.").arg(text(currentVersion_)));
        close_->setText(QStringLiteral("OK"));
    } else {
        heading_->setText(QStringLiteral("Update check failed"));
        message_->setText(text(outcome.failureMessage));
        close_->setText(QStringLiteral("OK"));
    }
    const bool hasNotes = update && !outcome.update->releaseNotes.empty();
    notesTitle_->setVisible(hasNotes);
    notes_->setVisible(hasNotes);
    download_->setVisible(downloadPage_.isValid());
    (downloadPage_.isValid() ? download_ : close_)->setDefault(true);
}

QSize UpdateDialog::preferredSize() const {
    // The layout gives the window its least size as it activates, which a hidden window's does
    // only once shown: brought up to date here, that size is the present state's, not the one
    // shown before the window was closed (the release notes' box, say).
    layout()->activate();
    // The largest of the three wins: a hint narrower than the fixed minimum width of 420 comes out
    // 420 wide.
    QSize size = sizeHint().expandedTo(minimumSizeHint()).expandedTo(minimumSize());
    if (layout()->hasHeightForWidth())
        size.setHeight(std::max(size.height(), layout()->totalHeightForWidth(size.width())));
    return size;
}

void UpdateDialog::openDownloadPage() {
    if (!downloadPage_.isValid()) return;
    // `done` may run after the dialog is gone: the failure is still logged, but the dialog's
    // widgets are only touched while the pointer is live.
    QPointer<UpdateDialog> self(this);
    open_(downloadPage_, [self](bool opened) {
        if (opened) return;
        logger().error("Could not open the download page");
        if (!self) return;
        self->openError_->setText(QStringLiteral("The download page could not be opened."));
        self->openError_->show();
    });
}

}  // namespace meterlark
