#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>

#include <functional>
#include <optional>

namespace meterlark {

// The small dialog in which the user sets the Mistral Vibe monthly budget in US dollars (or
// removes it) and the day of the month on which it restarts. Saving hands the values to the
// caller; the dialog stores nothing itself. The window is built on the first presentation and
// kept for the life of the process: closing, cancelling and saving only hide it. Main thread only.
class VibeBudgetEditor : public QObject {
    Q_OBJECT

  public:
    // The amount is absent when the budget is to be removed; the day is 1…31.
    using SaveHandler = std::function<void(std::optional<double> amount, int day)>;

    static constexpr const char* kTitle = "Vibe Monthly Budget";
    static constexpr const char* kAmountError =
        "Enter a positive amount, or leave it empty to remove the budget.";

    // The one dialog of the process, created on first use.
    static VibeBudgetEditor& shared();

    VibeBudgetEditor();
    ~VibeBudgetEditor() override;

    // Shows the dialog with these values and brings it to the front; `onSave` replaces any
    // earlier handler, also while the dialog is already shown.
    void present(std::optional<double> amount, int resetDay, SaveHandler onSave);

    // Reads the amount in the user's locale. An empty field removes the budget. Text the locale
    // cannot read is refused with an alert that shows the locale's form, and a number that is not
    // finite and above 0 with the amount error; either way the dialog stays open.
    void save();
    void cancel();

    // The controls, built on the first presentation (null before).
    QDialog* window() const { return window_; }
    QLineEdit* amountField() const { return amountField_; }
    QSpinBox* dayField() const { return dayField_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    // The error alert of the last refused save, while it exists.
    QMessageBox* errorAlert() const { return errorAlert_; }

  private:
    void build(int resetDay);
    void updateControls(std::optional<double> amount, int resetDay);
    void showAmountError(const QString& message);

    QPointer<QDialog> window_;
    QPointer<QLineEdit> amountField_;
    QPointer<QSpinBox> dayField_;
    QPointer<QPushButton> saveButton_;
    QPointer<QPushButton> cancelButton_;
    QPointer<QMessageBox> errorAlert_;
    SaveHandler onSave_;
};

}  // namespace meterlark
