#include "App/VibeBudgetEditor.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "App/WindowActivation.h"
#include "Platform/WindowPlacement.h"

namespace meterlark {

namespace {

constexpr int kMinimumDay = 1;
constexpr int kMaximumDay = 31;

bool onMainThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Every digit the value needs, so saving without an edit keeps the stored amount exactly.
QString formatAmount(double amount) {
    return QLocale().toString(amount, 'f', QLocale::FloatingPointShortest);
}

QString trimSpacesAndTabs(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

}  // namespace

VibeBudgetEditor& VibeBudgetEditor::shared() {
    // Lives as long as the process, like its window.
    static VibeBudgetEditor* const editor = new VibeBudgetEditor;
    return *editor;
}

VibeBudgetEditor::VibeBudgetEditor() = default;

VibeBudgetEditor::~VibeBudgetEditor() {
    delete window_.data();
}

void VibeBudgetEditor::present(std::optional<double> amount, int resetDay, SaveHandler onSave) {
    Q_ASSERT(onMainThread());
    onSave_ = std::move(onSave);
    const bool firstShowing = !window_;
    if (firstShowing) build(resetDay);
    updateControls(amount, resetDay);
    if (firstShowing) window_placement::placeWindow(window_, {window_->size()});
    bringToFront(window_);
    amountField_->setFocus(Qt::OtherFocusReason);
}

void VibeBudgetEditor::build(int resetDay) {
    // Above other windows like the panel it is opened from, which stays open and would otherwise
    // cover it.
    window_ = new QDialog(
        nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    window_->setWindowTitle(QString::fromLatin1(kTitle));
    window_->setModal(false);

    amountField_ = new QLineEdit;
    amountField_->setPlaceholderText(QStringLiteral("none — removes the budget"));
    const QFontMetrics metrics(amountField_->font());
    amountField_->setMinimumWidth(metrics.horizontalAdvance(amountField_->placeholderText()) + 24);

    // One spin box holds both the typed day and the arrows, so the two can never disagree.
    dayField_ = new QSpinBox;
    dayField_->setRange(kMinimumDay, kMaximumDay);
    dayField_->setWrapping(false);
    dayField_->setValue(std::clamp(resetDay, kMinimumDay, kMaximumDay));

    saveButton_ = new QPushButton(QStringLiteral("Save"));
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"));
    // Return anywhere in the dialog saves; Escape rejects the dialog, which cancels.
    saveButton_->setDefault(true);
    cancelButton_->setAutoDefault(false);
    connect(saveButton_, &QPushButton::clicked, this, &VibeBudgetEditor::save);
    connect(cancelButton_, &QPushButton::clicked, this, &VibeBudgetEditor::cancel);

    // Labels in one column and fields in the next, so the two fields line up.
    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(8);
    fields->setVerticalSpacing(12);
    fields->addWidget(new QLabel(QStringLiteral("Monthly budget (USD)")), 0, 0);
    fields->addWidget(amountField_, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("Resets on day of month")), 1, 0);
    fields->addWidget(dayField_, 1, 1, Qt::AlignLeading);
    fields->setColumnStretch(2, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(saveButton_);

    auto* content = new QVBoxLayout(window_);
    content->setSpacing(12);
    content->setContentsMargins(16, 16, 16, 16);
    content->addLayout(fields);
    content->addLayout(buttons);

    // Not resizable: as wide as the content needs, and at least 320.
    const QSize fitting = window_->sizeHint();
    window_->setFixedSize(std::max(fitting.width(), 320), fitting.height());
}

void VibeBudgetEditor::updateControls(std::optional<double> amount, int resetDay) {
    amountField_->setText(amount ? formatAmount(*amount) : QString());
    dayField_->setValue(std::clamp(resetDay, kMinimumDay, kMaximumDay));
}

void VibeBudgetEditor::save() {
    Q_ASSERT(onMainThread());
    if (!window_) return;

    std::optional<double> amount;
    const QString text = trimSpacesAndTabs(amountField_->text());
    if (!text.isEmpty()) {
        bool ok = false;
        const double value = QLocale().toDouble(text, &ok);
        // The locale reads "inf" and "nan" as numbers; stored, either would be dropped as "no
        // budget" while the dialog closed as if it had saved one.
        if (!ok || !std::isfinite(value) || !(value > 0)) {
            showAmountError();
            return;
        }
        amount = value;
    }
    // A day typed but not yet confirmed with Return or a focus change is the one the user sees.
    dayField_->interpretText();
    const int day = std::clamp(dayField_->value(), kMinimumDay, kMaximumDay);

    window_->hide();
    if (onSave_) onSave_(amount, day);
}

void VibeBudgetEditor::cancel() {
    Q_ASSERT(onMainThread());
    if (window_) window_->reject();
}

void VibeBudgetEditor::showAmountError() {
    if (!errorAlert_) {
        errorAlert_ = new QMessageBox(QMessageBox::Warning, QString::fromLatin1(kTitle),
                                      QString::fromLatin1(kAmountError), QMessageBox::Ok, window_);
        errorAlert_->setWindowModality(Qt::WindowModal);
        window_placement::placeWindow(errorAlert_, {errorAlert_->sizeHint(), 0, std::nullopt, window_});
    }
    errorAlert_->open();
}

}  // namespace meterlark
