/*
 * Tests of UpdateDialog driven directly, with no network or browser: each test builds a dialog
 * around a recording URL opener, puts it into a state with showOutcome or showChecking, then reads
 * its heading, message, notes, buttons and progress bar through the dialog's accessors. One dialog
 * is reused across states to prove that a later state leaves nothing of an earlier one. The tests
 * also check that only https download pages are offered, that notes appear as literal text, and
 * that each state's preferredSize does not depend on what was shown before.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <string>

#include "App/UpdateDialog.h"
#include "System/Logger.h"

namespace meterlark {
namespace {

using Kind = updates::CheckOutcome::Kind;

// What the recording opener saw, and what it reports back; succeeds starts true, so a click counts
// as opened unless a test says otherwise.
struct Opened {
    std::vector<QUrl> urls;
    bool succeeds = true;
};

// The lambda holds opened by reference, so the Opened must outlive the dialog; done runs before
// the lambda returns, which lets a test check openError right after the click.
UpdateDialog::OpenURL recordingOpener(Opened& opened) {
    return [&opened](const QUrl& url, std::function<void(bool)> done) {
        opened.urls.push_back(url);
        done(opened.succeeds);
    };
}

// Builds an updateAvailable outcome for release 0.2.0 titled "Meterlark 0.2.0"; the third member,
// which failed outcomes fill with their message, stays empty.
updates::CheckOutcome available(std::string page, std::string notes) {
    return {Kind::updateAvailable,
            updates::Release{"0.2.0", "Meterlark 0.2.0", std::move(page), std::move(notes)},
            {}};
}

TEST(UpdateDialog, OffersTheDownloadPageAndShowsNotesAsPlainText) {
    Opened opened;
    UpdateDialog dialog("0.1.0", recordingOpener(opened));
    const std::string notes = "<b>Faster</b> refresh <img src=\"https://tracker.example/p.png\">";
    dialog.showOutcome(available("https://example.org/meterlark/download", notes));
    // Shown before any isVisible check, since a child of a hidden window never reports itself
    // visible.
    dialog.show();

    EXPECT_EQ(dialog.heading()->text(), QStringLiteral("A new version of Meterlark is available"));
    EXPECT_EQ(dialog.message()->text(), QStringLiteral("Meterlark 0.2.0 is available. You have 0.1.0."));
    // The notes carry markup and an image tag, yet toPlainText must equal the raw string.
    EXPECT_EQ(dialog.releaseNotes()->toPlainText(),
              QString::fromStdString(notes));  // tags shown, never rendered
    EXPECT_TRUE(dialog.releaseNotes()->isVisible());
    EXPECT_EQ(dialog.closeButton()->text(), QStringLiteral("Later"));
    ASSERT_TRUE(dialog.downloadButton()->isVisible());

    // One click asks the opener for the release page exactly once, and success leaves the error
    // label hidden.
    QTest::mouseClick(dialog.downloadButton(), Qt::LeftButton);
    EXPECT_EQ(opened.urls, std::vector<QUrl>{QUrl("https://example.org/meterlark/download")});
    EXPECT_FALSE(dialog.openError()->isVisible());
}

TEST(UpdateDialog, SaysWhenThePageCouldNotBeOpened) {
    Opened opened;
    opened.succeeds = false;
    UpdateDialog dialog("0.1.0", recordingOpener(opened));
    dialog.showOutcome(available("https://example.org/", "Notes."));
    dialog.show();
    // Captured only around the click, so the one "Updates" record comes from the failed open.
    LogCapture capture;
    QTest::mouseClick(dialog.downloadButton(), Qt::LeftButton);
    EXPECT_EQ(capture.records("Updates").size(), 1u);
    EXPECT_TRUE(dialog.openError()->isVisible());
    EXPECT_EQ(dialog.openError()->text(), QStringLiteral("The download page could not be opened."));
}

// Plain http, a file URL, an empty page and a script URL all hide the download button; the empty
// notes also hide the notes box, while the close button stays.
TEST(UpdateDialog, OffersNoPageThatIsNotHttps) {
    for (const char* page :
         {"http://example.org/meterlark", "file:///usr/bin/meterlark", "", "javascript:alert(1)"}) {
        SCOPED_TRACE(page);
        Opened opened;
        UpdateDialog dialog("0.1.0", recordingOpener(opened));
        dialog.showOutcome(available(page, ""));
        dialog.show();
        EXPECT_FALSE(dialog.downloadButton()->isVisible());
        EXPECT_FALSE(dialog.releaseNotes()->isVisible());  // no notes, no notes box
        EXPECT_TRUE(dialog.closeButton()->isVisible());
    }
}

// One row per outcome that is not a release, with the heading and message it must produce.
struct OutcomeCase {
    const char* name;
    updates::CheckOutcome outcome;
    const char* heading;
    const char* message;
};

// One dialog serves every check: showing a later outcome leaves nothing of an earlier one.
TEST(UpdateDialog, SaysUpToDateOrWhyTheCheckFailed) {
    const OutcomeCase cases[] = {
        {"up to date",
         {Kind::upToDate, std::nullopt, {}},
         "You're up to date",
         "Meterlark 0.1.0 is the newest version available."},
        {"failed",
         {Kind::failed, std::nullopt, "The update server answered with status 404."},
         "Update check failed",
         "The update server answered with status 404."},
    };
    Opened opened;
    UpdateDialog dialog("0.1.0", recordingOpener(opened));
    dialog.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A release with notes is shown first every time, so the checks prove the later outcome
        // clears its download button and notes.
        dialog.showOutcome(available("https://example.org/", "Notes."));
        dialog.showOutcome(c.outcome);
        EXPECT_EQ(dialog.heading()->text(), QString::fromUtf8(c.heading));
        EXPECT_EQ(dialog.message()->text(), QString::fromUtf8(c.message));
        EXPECT_FALSE(dialog.downloadButton()->isVisible());
        EXPECT_FALSE(dialog.releaseNotes()->isVisible());
        EXPECT_EQ(dialog.closeButton()->text(), QStringLiteral("OK"));
    }
}

// While a check runs the dialog offers only Cancel; dismissing it asks for the check to end, and only
// then: dismissing an outcome cancels nothing.
TEST(UpdateDialog, WhileCheckingOffersCancelAndOnlyThenAsksToCancel) {
    Opened opened;
    UpdateDialog dialog("0.1.0", recordingOpener(opened));
    // Counts cancelRequested emissions across both dismissals below.
    QSignalSpy cancels(&dialog, &UpdateDialog::cancelRequested);
    dialog.showOutcome(available("https://example.org/", "Notes."));
    // Checking after a release must hide that release's parts too.
    dialog.showChecking();
    dialog.show();
    EXPECT_TRUE(dialog.isChecking());
    EXPECT_EQ(dialog.heading()->text(), QStringLiteral("Checking for Updates…"));
    EXPECT_FALSE(dialog.message()->isVisible());
    EXPECT_TRUE(dialog.progressBar()->isVisible());
    // Minimum and maximum both 0 make QProgressBar a busy indicator with no percentage.
    EXPECT_EQ(dialog.progressBar()->minimum(), 0);
    EXPECT_EQ(dialog.progressBar()->maximum(), 0);
    EXPECT_FALSE(dialog.downloadButton()->isVisible());  // nothing left of the earlier release
    EXPECT_FALSE(dialog.releaseNotes()->isVisible());
    EXPECT_EQ(dialog.closeButton()->text(), QStringLiteral("Cancel"));

    // Clicking Cancel while checking hides the dialog and emits cancelRequested once.
    QTest::mouseClick(dialog.closeButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(cancels.count(), 1);

    dialog.showChecking();
    dialog.showOutcome({Kind::upToDate, std::nullopt, {}});
    dialog.show();
    EXPECT_FALSE(dialog.isChecking());
    EXPECT_FALSE(dialog.progressBar()->isVisible());
    EXPECT_TRUE(dialog.message()->isVisible());
    EXPECT_EQ(dialog.heading()->text(), QStringLiteral("You're up to date"));
    // Escape on an outcome closes the dialog without emitting, so the count stays at 1.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(cancels.count(), 1);
}

// Each state asks for its own size whatever the dialog showed before it was closed: the checking
// state is as compact after a release with notes as in a dialog that never showed one.
TEST(UpdateDialog, EachStateAsksForItsOwnSizeWhateverCameBefore) {
    struct State {
        const char* name;
        std::function<void(UpdateDialog&)> show;
    };
    const State states[] = {
        {"checking", [](UpdateDialog& dialog) { dialog.showChecking(); }},
        {"release with notes",
         [](UpdateDialog& dialog) {
             dialog.showOutcome(available("https://example.org/", "Faster refresh.\nA quieter panel."));
         }},
        {"up to date",
         [](UpdateDialog& dialog) {
             dialog.showOutcome({Kind::upToDate, std::nullopt, {}});
         }},
        {"failed",
         [](UpdateDialog& dialog) {
             dialog.showOutcome({Kind::failed, std::nullopt, "The update server could not be reached."});
         }},
    };
    Opened opened;
    for (const State& after : states) {
        // A dialog that has shown nothing else gives the size the `after` state asks for on its
        // own.
        UpdateDialog fresh("0.1.0", recordingOpener(opened));
        after.show(fresh);
        const QSize own = fresh.preferredSize();
        for (const State& before : states) {
            SCOPED_TRACE(std::string(after.name) + " after " + before.name);
            UpdateDialog dialog("0.1.0", recordingOpener(opened));
            before.show(dialog);
            // Sized, shown and exposed at the `before` state's size, then closed, so the dialog
            // has really been laid out in that state before switching.
            dialog.resize(dialog.preferredSize());
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            dialog.close();
            after.show(dialog);
            // Width and height are compared apart so a failure names the dimension that carried
            // over.
            EXPECT_EQ(dialog.preferredSize().width(), own.width());
            EXPECT_EQ(dialog.preferredSize().height(), own.height());
        }
    }
}

}  // namespace
}  // namespace meterlark
