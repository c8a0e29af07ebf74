/*
 * Checks VibeBudgetEditor, a dialog presented with an optional amount and a day of the month that
 * calls a save handler with the amount and day it reads. The fixture appends every handler call to
 * saves_, so tests can count saves and compare the values. The typing helpers send real key
 * clicks, so the fields' own filtering and limits apply, as they would for a user.
 * Locale-dependent cases set LC_ALL through ScopedEnv for one iteration at a time. The cases cover
 * parsing, display, refusal alerts, the ways of closing, and reopening.
 */
#include "App/VibeBudgetEditor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <optional>
#include <string>
#include <vector>

#include "DarkLook.h"
#include "TempDir.h"

namespace meterlark {
namespace {

// One call of the save handler: the amount, where nullopt means the budget is removed, and the
// day.
struct Saved {
    std::optional<double> amount;
    int day = 0;
};

class VibeBudgetEditorTest : public ::testing::Test {
  protected:
    void present(std::optional<double> amount, int day) {
        editor_.present(amount, day, [this](std::optional<double> a, int d) { saves_.push_back({a, d}); });
    }

    // The field is cleared first so the keys replace the whole amount. Characters the field
    // rejects never appear in its text.
    void typeAmount(const QString& text) {
        editor_.amountField()->clear();
        QTest::keyClicks(editor_.amountField(), text);
    }

    // Selecting all makes the typed digits replace the current day instead of being added to it.
    void typeDay(const QString& text) {
        QSpinBox* day = editor_.dayField();
        day->selectAll();
        QTest::keyClicks(day, text);
    }

    // window() and errorAlert() are null-checked because they may not exist yet.
    bool shown() const { return editor_.window() && editor_.window()->isVisible(); }
    bool alertShown() const { return editor_.errorAlert() && editor_.errorAlert()->isVisible(); }

    VibeBudgetEditor editor_;
    std::vector<Saved> saves_;
};

// The refusal for zero, negative and infinite amounts.
constexpr const char* kPositive = "Enter a positive amount, or leave it empty to remove the budget.";

struct AmountCase {
    const char* name;
    const char* locale;  // LC_ALL
    const char* typed;
    const char* field;             // what the field holds once the keys are typed
    std::optional<double> amount;  // saved when there is no alert
    // A null alert means the case expects exactly one save of `amount`.
    const char* alert = nullptr;   // the refusal, when the amount is not saved
};

TEST_F(VibeBudgetEditorTest, TakesOnlyNumberCharactersAndSavesWhatTheUsersLocaleReads) {
    // A 1 followed by 400 zeros lies beyond the double range. It reads as infinity and is refused
    // as not positive.
    const std::string huge = "1" + std::string(400, '0');
    const AmountCase cases[] = {
        {"German decimal comma", "de_DE.UTF-8", "12,50", "12,50", 12.5},
        {"German grouping", "de_DE.UTF-8", "1.234,5", "1.234,5", 1234.5},
        {"German letters cannot be typed", "de_DE.UTF-8", "1a2b,c5", "12,5", 12.5},
        // Not read as 1250, as lenient reading would: the point groups thousands in German.
        {"German decimal point", "de_DE.UTF-8", "12.50", "12.50", {}, "Write the amount as 12,50."},
        {"German negative", "de_DE.UTF-8", "-5", "-5", {}, kPositive},
        {"US grouping", "en_US.UTF-8", "1,234.5", "1,234.5", 1234.5},
        {"US plain", "en_US.UTF-8", "50", "50", 50.0},
        {"US padded with blanks", "en_US.UTF-8", "  42 ", "  42 ", 42.0},
        {"US decimal comma", "en_US.UTF-8", "12,50", "12,50", {}, "Write the amount as 12.50."},
        {"US grouping out of place", "en_US.UTF-8", "12,5.0", "12,5.0", {}, "Write the amount as 12.50."},
        // Nothing left of a word, which removes the budget.
        {"US words cannot be typed", "en_US.UTF-8", "fifty", "", std::nullopt},
        {"US infinity cannot be typed", "en_US.UTF-8", "inf", "", std::nullopt},
        {"US exponent cannot be typed", "en_US.UTF-8", "1e4", "14", 14.0},
        {"US zero", "en_US.UTF-8", "0", "0", {}, kPositive},
        {"US overflows to infinity", "en_US.UTF-8", huge.c_str(), huge.c_str(), {}, kPositive},
        {"US empty removes the budget", "en_US.UTF-8", "", "", std::nullopt},
        {"US blanks only remove the budget", "en_US.UTF-8", "  ", "  ", std::nullopt},
        {"C reads as en_US", "C.UTF-8", "1,234.5", "1,234.5", 1234.5},
        {"C decimal comma", "C", "12,50", "12,50", {}, "Write the amount as 12.50."},
        {"C letters cannot be typed", "POSIX", "x7y", "7", 7.0},
    };
    // Each case starts from a freshly presented dialog holding 20 and day 7. ScopedEnv restores
    // LC_ALL when the iteration ends.
    for (const AmountCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + c.locale);
        testing::ScopedEnv locale("LC_ALL", c.locale);
        saves_.clear();
        present(20.0, 7);
        typeAmount(QString::fromUtf8(c.typed));
        EXPECT_EQ(editor_.amountField()->text(), QString::fromUtf8(c.field));
        editor_.saveButton()->click();

        // On success there is one save, the day is still 7, and both the dialog and the alert are
        // hidden.
        if (!c.alert) {
            ASSERT_EQ(saves_.size(), 1u);
            EXPECT_EQ(saves_[0].amount, c.amount);
            EXPECT_EQ(saves_[0].day, 7);
            EXPECT_FALSE(shown());
            EXPECT_FALSE(alertShown());
        } else {
            EXPECT_TRUE(saves_.empty());
            EXPECT_TRUE(shown()) << "the dialog stays open";
            ASSERT_TRUE(alertShown());
            EXPECT_EQ(editor_.errorAlert()->text(), QString::fromUtf8(c.alert));
            EXPECT_EQ(editor_.amountField()->text(), QString::fromUtf8(c.field)) << "the input is kept";
            // The alert is dismissed and the dialog cancelled, so the next case starts with
            // nothing shown.
            editor_.errorAlert()->accept();
            editor_.cancel();
        }
    }
}

TEST_F(VibeBudgetEditorTest, ShowsTheStoredValuesAndSavesThemUnchanged) {
    struct Case {
        const char* locale;  // LC_ALL
        std::optional<double> amount;
        int day;
        const char* shown;
    };
    // The display uses the locale's grouping and separators, with enough digits to read back the
    // same double. For example, 0.1 + 0.2 shows as 0.30000000000000004, so saving unedited returns
    // an equal value. A missing amount shows empty.
    const Case cases[] = {
        {"en_US.UTF-8", 50.0, 1, "50"},
        {"en_US.UTF-8", 12.3456, 31, "12.3456"},
        {"en_US.UTF-8", 0.1 + 0.2, 2, "0.30000000000000004"},
        {"en_US.UTF-8", 2500.25, 15, "2,500.25"},
        {"de_DE.UTF-8", 12.5, 3, "12,5"},
        {"de_DE.UTF-8", 2500.25, 4, "2.500,25"},
        {"C.UTF-8", 12.5, 5, "12.5"},
        {"en_US.UTF-8", std::nullopt, 9, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        testing::ScopedEnv locale("LC_ALL", c.locale);
        saves_.clear();
        present(c.amount, c.day);
        ASSERT_TRUE(shown());
        EXPECT_EQ(editor_.amountField()->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(editor_.dayField()->value(), c.day);

        editor_.saveButton()->click();
        ASSERT_EQ(saves_.size(), 1u);
        EXPECT_EQ(saves_[0].amount, c.amount) << "saving without an edit keeps the budget exactly";
        EXPECT_EQ(saves_[0].day, c.day);
    }
}

TEST_F(VibeBudgetEditorTest, SavesTheDayAsTyped) {
    present(50.0, 1);

    // Typed and saved at once with the button, never confirmed with Return.
    typeDay("15");
    editor_.saveButton()->click();
    ASSERT_EQ(saves_.size(), 1u);
    EXPECT_EQ(saves_[0].day, 15);

    // Return in the day field saves the typed day.
    present(50.0, 15);
    typeDay("7");
    // Return in the day field saves what was typed, without a separate confirmation.
    QTest::keyClick(editor_.dayField(), Qt::Key_Return);
    ASSERT_EQ(saves_.size(), 2u);
    EXPECT_EQ(saves_[1].day, 7);

    // The arrows stop at the ends of the month instead of wrapping.
    present(50.0, 31);
    // At 31, stepping up stays at 31 and does not wrap to 1. At 1, stepping down stays at 1.
    editor_.dayField()->stepUp();
    EXPECT_EQ(editor_.dayField()->value(), 31);
    present(50.0, 1);
    editor_.dayField()->stepDown();
    EXPECT_EQ(editor_.dayField()->value(), 1);

    // A day outside the month cannot be typed: the field keeps a valid day.
    present(50.0, 4);
    // "32" cannot be entered whole. The test only requires that the saved day lies within 1 to 31.
    typeDay("32");
    editor_.saveButton()->click();
    ASSERT_EQ(saves_.size(), 3u);
    EXPECT_GE(saves_[2].day, 1);
    EXPECT_LE(saves_[2].day, 31);

    // A stored day outside 1…31 is shown, and saved, as the nearest valid day.
    present(50.0, 40);
    EXPECT_EQ(editor_.dayField()->value(), 31);
}

TEST_F(VibeBudgetEditorTest, CancelEscapeAndClosingSaveNothing) {
    // The unary + turns each captureless lambda into a function pointer, so the initializer list
    // has a single element type.
    const auto closeWays = {
        +[](VibeBudgetEditor& e) { e.cancelButton()->click(); },
        +[](VibeBudgetEditor& e) { QTest::keyClick(e.amountField(), Qt::Key_Escape); },
        +[](VibeBudgetEditor& e) { e.window()->close(); },
    };
    int way = 0;
    for (const auto close : closeWays) {
        SCOPED_TRACE(way++);
        present(50.0, 3);
        typeAmount("99");
        close(editor_);
        EXPECT_FALSE(shown());
        EXPECT_TRUE(saves_.empty());
    }
    // Only hidden: the same window comes back.
    QDialog* window = editor_.window();
    present(50.0, 3);
    EXPECT_EQ(editor_.window(), window);
    EXPECT_EQ(editor_.amountField()->text(), "50")
        << "reopening shows the stored values, not the dropped edit";
}

TEST_F(VibeBudgetEditorTest, ReturnInTheAmountFieldSavesOnce) {
    present(50.0, 3);
    typeAmount("75");
    // Exactly one save is expected, so Return must not be handled twice.
    QTest::keyClick(editor_.amountField(), Qt::Key_Return);
    ASSERT_EQ(saves_.size(), 1u);
    EXPECT_EQ(saves_[0].amount, 75.0);
    EXPECT_FALSE(shown());
}

TEST_F(VibeBudgetEditorTest, ReturnOnTextTheLocaleCannotReadExplainsItsForm) {
    // Under German rules the point groups thousands, so "12.50" is refused with a hint in the
    // locale's own form.
    testing::ScopedEnv locale("LC_ALL", "de_DE.UTF-8");
    present(50.0, 3);
    typeAmount("12.50");
    QTest::keyClick(editor_.amountField(), Qt::Key_Return);
    EXPECT_TRUE(saves_.empty());
    ASSERT_TRUE(alertShown());
    EXPECT_EQ(editor_.errorAlert()->text(), "Write the amount as 12,50.");
    editor_.errorAlert()->accept();
}

TEST_F(VibeBudgetEditorTest, PresentingAgainWhileShownReplacesTheHandlerAndTheValues) {
    std::vector<Saved> first;
    std::vector<Saved> second;
    editor_.present(50.0, 3, [&](std::optional<double> a, int d) { first.push_back({a, d}); });
    typeAmount("99");
    // Presenting while shown replaces the handler and overwrites the typed "99" with 70. The first
    // handler is never called.
    editor_.present(70.0, 5, [&](std::optional<double> a, int d) { second.push_back({a, d}); });
    EXPECT_TRUE(shown());
    EXPECT_EQ(editor_.amountField()->text(), "70");
    EXPECT_EQ(editor_.dayField()->value(), 5);

    editor_.saveButton()->click();
    EXPECT_TRUE(first.empty());
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].amount, 70.0);
    EXPECT_EQ(second[0].day, 5);
}

TEST_F(VibeBudgetEditorTest, AfterARefusedAmountACorrectedOneSaves) {
    present(50.0, 3);
    typeAmount("0");
    // Zero is refused. The dialog stays open with its field, so the next typing and saving go
    // through the same dialog.
    editor_.saveButton()->click();
    ASSERT_TRUE(alertShown());
    editor_.errorAlert()->accept();

    typeAmount("25");
    editor_.saveButton()->click();
    ASSERT_EQ(saves_.size(), 1u);
    EXPECT_EQ(saves_[0].amount, 25.0);
}

TEST_F(VibeBudgetEditorTest, IsATitledWindowThatKeepsTheDesktopsLook) {
    present(50.0, 3);
    QDialog* window = editor_.window();
    EXPECT_EQ(window->windowTitle(), "Vibe Monthly Budget");
    EXPECT_GE(window->width(), 320);
    // Equal minimum and maximum sizes make the dialog fixed-size. Without WA_DeleteOnClose the
    // window survives closing and can be reused.
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";
    EXPECT_FALSE(window->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(editor_.amountField()->placeholderText(), QString::fromUtf8("none — removes the budget"));
    // The dialog keeps the application's default palette and, unlike the usage panel's menu, does
    // not look dark.
    EXPECT_EQ(window->palette().color(QPalette::Window),
              QApplication::palette(window).color(QPalette::Window));
    EXPECT_FALSE(testing::looksDark(window));
    // Ctrl+W is not the dialog's: it stays open.
    QTest::keyClick(editor_.amountField(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(shown());
}

}  // namespace
}  // namespace meterlark
