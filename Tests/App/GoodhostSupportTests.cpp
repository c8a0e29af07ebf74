#include "App/GoodhostSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <filesystem>

#include "DarkLook.h"
#include "Goodhost/UrlOpener.h"
#include "SpinUntil.h"
#include "System/AppInfo.h"
#include "System/Logger.h"
#include "TempDir.h"

namespace meterlark {
namespace {

using testing::spinUntil;

struct Alert {
    QString title;
    QString message;
};

class GoodhostSupportTest : public ::testing::Test {
  protected:
    std::unique_ptr<GoodhostSupport> make(GoodhostSupport::OpenURL openURL = {}) {
        goodhost::GoodhostConfig config = GoodhostSupport::appConfig();
        config.donateBaseURL =
            goodhost::GoodhostConfig::defaultDonateBaseURL(QStringLiteral("maker.invalid"));
        return std::make_unique<GoodhostSupport>(
            config, openURL ? openURL : [](const QUrl&, std::function<void(bool)> done) { done(true); },
            [this](const QString& title, const QString& message) {
                alerts.push_back({title, message});
            },
            [](murmur::FeedbackDraft, std::function<void(std::optional<murmur::FeedbackError>)>) {});
    }

    static QLineEdit* titleField(QWidget* window) { return window->findChild<QLineEdit*>("title"); }

    std::vector<Alert> alerts;
};

TEST_F(GoodhostSupportTest, TheAppsConfiguration) {
    const goodhost::GoodhostConfig config = GoodhostSupport::appConfig();
    EXPECT_EQ(config.appID, "meterlark");
    EXPECT_EQ(config.appName, "Meterlark");
    EXPECT_EQ(config.feedbackEndpoint.scheme(), "https");
    EXPECT_EQ(config.feedbackEndpoint.path(), "/feedback-submit.php");
    EXPECT_EQ(config.donateURL().path(), "/donate.html");
    EXPECT_EQ(config.donateURL().query(), "app=meterlark");
    EXPECT_FALSE(config.logProvider);
    EXPECT_FALSE(config.websiteURL || config.privacyURL || config.supportEmail);
}

TEST_F(GoodhostSupportTest, ABuildWithoutTheMakersHostSaysItHasNoFeedbackAddress) {
    if (!AppInfo::makerHost().ends_with(".invalid")) GTEST_SKIP() << "built with the maker's host";
    const murmur::FeedbackSubmitter submitter(GoodhostSupport::appConfig().feedbackConfig(),
                                              murmur::FeedbackEnvironment{"1", "2", "3"},
                                              GoodhostSupport::feedbackTransport());
    EXPECT_EQ(
        submitter.submit(murmur::FeedbackDraft{}),
        (murmur::FeedbackError{murmur::FeedbackError::Kind::network, "This build has no feedback address."}));
}

TEST_F(GoodhostSupportTest, OneDarkFixedSizeFeedbackWindow) {
    auto support = make();
    support->showFeedback();
    QPointer<FeedbackWindow> window = support->feedbackWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Send Feedback");
    EXPECT_EQ(window->size(), QSize(460, 540));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";
    EXPECT_LT(window->palette().color(QPalette::Window).lightnessF(), 0.3);
    EXPECT_GT(titleField(window)->palette().color(QPalette::Text).lightnessF(), 0.7)
        << "the form is dark too";

    titleField(window)->setText("half written");
    support->showFeedback();
    EXPECT_EQ(support->feedbackWindow(), window.data());
    EXPECT_EQ(titleField(window)->text(), "half written") << "the draft survives a second call";
}

TEST_F(GoodhostSupportTest, KeysThatCloseTheWindowAndOneThatDoesNot) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    } cases[] = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier, true},
        {"Ctrl+W", Qt::Key_W, Qt::ControlModifier, true},
        {"Ctrl+Shift+W", Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, false},
        {"W", Qt::Key_W, Qt::NoModifier, false},
    };
    for (const auto& c : cases) {
        auto support = make();
        support->showFeedback();
        QPointer<FeedbackWindow> window = support->feedbackWindow();
        ASSERT_TRUE(window);
        window->activateWindow();
        spinUntil([&] { return QApplication::activeWindow() == window; }, 1000);
        QTest::keyClick(titleField(window), c.key, c.modifiers);
        spinUntil([&] { return !window; }, c.closes ? 2000 : 100);
        EXPECT_EQ(!window, c.closes) << c.name;
        if (c.closes) {
            EXPECT_EQ(support->feedbackWindow(), nullptr) << c.name;
            support->showFeedback();
            EXPECT_TRUE(titleField(support->feedbackWindow())->text().isEmpty())
                << "a new window, a new draft";
        }
    }
}

TEST_F(GoodhostSupportTest, CancelClosesTheWindow) {
    auto support = make();
    support->showFeedback();
    QPointer<FeedbackWindow> window = support->feedbackWindow();
    window->findChild<QPushButton*>("cancel")->click();
    EXPECT_TRUE(spinUntil([&] { return !window; }));
}

TEST_F(GoodhostSupportTest, ATipPageTheBrowserRefusesIsLoggedAndShown) {
    testing::TempDir dir;
    const auto stub = dir.write("xdg-open", "#!/bin/sh\nexit 3\n");
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    auto support = make(
        [program = QString::fromStdString(stub.string())](const QUrl& url, std::function<void(bool)> done) {
            goodhost::openUrl(url, std::move(done), program);
        });

    LogCapture capture;
    support->leaveTip();
    ASSERT_TRUE(spinUntil([&] { return !alerts.empty(); }, 10000));
    const QString address = "https://maker.invalid/donate.html?app=meterlark";
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Couldn't open the tip page");
    EXPECT_EQ(alerts[0].message, address);
    const auto lines = capture.records("Goodhost");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::Error);
    EXPECT_EQ(lines[0].message, "Could not open tip page " + address.toStdString());
}

// The alert of the app itself, raised by a choice in the dark panel's menu, is dark too.
TEST_F(GoodhostSupportTest, TheTipPagesOwnAlertIsDark) {
    GoodhostSupport support(
        GoodhostSupport::appConfig(), [](const QUrl&, std::function<void(bool)> done) { done(false); },
        nullptr, [](murmur::FeedbackDraft, std::function<void(std::optional<murmur::FeedbackError>)>) {});
    support.leaveTip();
    const QPointer<QMessageBox> alert = testing::waitForVisibleWindow<QMessageBox>();
    ASSERT_FALSE(alert.isNull());
    EXPECT_EQ(alert->text(), "Couldn't open the tip page");
    EXPECT_TRUE(testing::looksDark(alert));
    alert->close();
}

TEST_F(GoodhostSupportTest, AnOpenedTipPageSaysNothing) {
    std::vector<QUrl> opened;
    auto support = make([&opened](const QUrl& url, std::function<void(bool)> done) {
        opened.push_back(url);
        done(true);
    });
    LogCapture capture;
    support->leaveTip();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://maker.invalid/donate.html?app=meterlark"));
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(capture.records().empty());
}

}  // namespace
}  // namespace meterlark
