#include "App/VibeBudgetEditor.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>
#include <cmath>
#include <string>

#include "App/AlertBox.h"
#include "App/WindowActivation.h"
#include "Core/LocaleFormat.h"
#include "Widgets/WindowPlacement.h"

namespace meterlark {

namespace {

constexpr int kMinimumDay = 1;
constexpr int kMaximumDay = 31;

bool onMainThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Every digit the value needs, so saving without an edit keeps the stored amount exactly; written
// by the same locale rules that read it back.
QString formatAmount(double amount) {
    return QString::fromStdString(locale_format::number(amount, 0, 999));
}

// How the user's locale writes an amount, for text it cannot read ("12,50" in de_DE).
QString unreadableAmountMessage() {
    return QStringLiteral("Write the amount as %1.")
        .arg(QString::fromStdString(locale_format::number(12.5, 2, 2)));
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

// Keeps letters and other characters no number has out of the amount field. Text made of number
// characters that the locale cannot read (yet) stays: the user may be part-way through typing, or
// may write another locale's form, which saving then explains.
class AmountValidator : public QValidator {
  public:
    using QValidator::QValidator;

    State validate(QString& input, int& /*position*/) const override {
        const std::string text = trimSpacesAndTabs(input).toStdString();
        if (text.empty()) return Acceptable;
        if (!locale_format::hasOnlyNumberCharacters(text)) return Invalid;
        return locale_format::parseNumber(text) ? Acceptable : Intermediate;
    }
};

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
    amountField_->setValidator(new AmountValidator(amountField_));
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
        const std::optional<double> value = locale_format::parseNumber(text.toStdString());
        if (!value) {
            showAmountError(unreadableAmountMessage());
            return;
        }
        // Hundreds of digits read as infinity; stored, it would be dropped as "no budget" while the
        // dialog closed as if it had saved one.
        if (!std::isfinite(*value) || !(*value > 0)) {
            showAmountError(QString::fromLatin1(kAmountError));
            return;
        }
        amount = *value;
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

void VibeBudgetEditor::showAmountError(const QString& message) {
    if (!errorAlert_) {
        auto* alert = new AlertBox(QString::fromLatin1(kTitle), QString(), window_);
        alert->setOver(window_);
        alert->setWindowModality(Qt::WindowModal);
        errorAlert_ = alert;
    }
    // Sized and placed for the message it shows now as it opens: the two messages differ in length.
    errorAlert_->setText(message);
    errorAlert_->open();
}

}  // namespace meterlark
