/*
 * Tests `UpdateController` against a loopback HTTP server. `Fixture` builds `Dependencies` with a
 * fixed clock, an in-memory defaults store, current version 0.1.0 and a presenter that records
 * each outcome. A check fetches the feed and reports one outcome with its origin, user or
 * scheduled, and records the last check date on completion. While it runs, `canCheckForUpdates`
 * reports false. The tests cover one check at a time, scheduling from the last check, proxy
 * failures logged once, the dialog shown when no presenter is given, and the ways a check can be
 * cancelled or cut short.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <thread>

#include "App/UpdateController.h"
#include "App/UpdateDialog.h"
#include "AppcastFixtures.h"
#include "DarkLook.h"
#include "LoopbackHttpServer.h"
#include "ProxyEnvironment.h"
#include "SpinUntil.h"
#include "System/AppInfo.h"
#include "System/Logger.h"
#include "System/UserDefaults.h"
#include "TempDir.h"

namespace meterlark {
namespace {

using namespace std::chrono_literals;
using testing::feed;
using testing::item;
using testing::LoopbackHttpServer;
using testing::spinUntil;
using Kind = updates::CheckOutcome::Kind;
using Origin = UpdateController::Origin;

// Every check made through `Fixture` sees this instant, so `lastUpdateCheckDate` must equal
// `Date::fromReference(kNow)` once a check is done.
constexpr double kNow = 800000000;  // the test's clock, seconds since 2001

// One call to the presenter, with the outcome and the origin it was given.
struct Presented {
    updates::CheckOutcome outcome;
    Origin origin;
};

// A controller on a fresh in-memory defaults store, reading the loopback feed, with a fixed clock
// and every outcome it shows recorded.
struct Fixture {
    LoopbackHttpServer server;
    // Each `Fixture` has its own store, so cases share no settings or dates.
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>();
    std::vector<Presented> presented;
    // The values of `canCheckForUpdatesChanged` in order. One full check yields {false, true}.
    std::vector<bool> canCheckReports;

    // `automatic` defaults to false, so a started controller makes no check of its own. The
    // user-check tests then see exactly one request and one presentation.
    explicit Fixture(bool automatic = false) {
        defaults->set(UpdateController::kFeedURLKey, server.url("/appcast.xml"));
        defaults->set(UpdateController::kAutomaticChecksKey, automatic);
    }

    // Defaults are a 5 s request timeout and a 24 h interval between scheduled checks.
    UpdateController::Dependencies dependencies(std::chrono::milliseconds requestTimeout = 5s,
                                                std::chrono::milliseconds interval = 24h) {
        UpdateController::Dependencies d;
        d.defaults = defaults;
        // The clock never moves, so the due times in the schedule tests follow only from the
        // stored last check.
        d.now = [] { return Date::fromReference(kNow); };
        d.requestTimeout = requestTimeout;
        d.checkInterval = interval;
        d.currentVersion = "0.1.0";
        // The presenter captures `this`, so the `Fixture` must outlive every controller made from
        // it. Each test's declaration order, or the explicit reset, ensures that.
        d.present = [this](const updates::CheckOutcome& outcome, Origin origin) {
            presented.push_back({outcome, origin});
        };
        return d;
    }

    // `starting` set to false gives a controller that never checks. The connection records every
    // report of `canCheckForUpdatesChanged`.
    std::unique_ptr<UpdateController> make(bool starting = true,
                                           std::chrono::milliseconds requestTimeout = 5s,
                                           std::chrono::milliseconds interval = 24h) {
        auto controller =
            std::make_unique<UpdateController>(starting, dependencies(requestTimeout, interval));
        QObject::connect(controller.get(), &UpdateController::canCheckForUpdatesChanged,
                         [this](bool value) { canCheckReports.push_back(value); });
        return controller;
    }
};

// The update dialog on screen, if any.
UpdateDialog* visibleDialog() {
    // Returns the first visible `UpdateDialog` among Qt's top-level widgets, or null.
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<UpdateDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

struct CheckCase {
    const char* name;
    LoopbackHttpServer::Reply reply;
    updates::CheckOutcome expected;
};

// Each case gets a new fixture and a 300 ms timeout, so the stalled reply ends quickly with the
// "did not answer in time" outcome.
TEST(UpdateController, AUsersCheckShowsWhatItFound) {
    const updates::Release newer{"0.2.0", "Meterlark 0.2.0", "https://example.org/meterlark/", "Fixes."};
    auto failed = [](std::string message) {
        return updates::CheckOutcome{Kind::failed, std::nullopt, std::move(message)};
    };
    const CheckCase cases[] = {
        {"newer", {200, {}, feed(item("0.1.0") + item("0.2.0"))}, {Kind::updateAvailable, newer, {}}},
        {"newer, in the common appcast form",
         {200, {}, feed(testing::commonItem("0.1.0") + testing::commonItem("0.2.0"))},
         {Kind::updateAvailable, newer, {}}},
        {"same", {200, {}, feed(item("0.1.0"))}, {Kind::upToDate, std::nullopt, {}}},
        {"older", {200, {}, feed(item("0.0.9"))}, {Kind::upToDate, std::nullopt, {}}},
        {"empty feed", {200, {}, feed("")}, {Kind::upToDate, std::nullopt, {}}},
        {"malformed", {200, {}, "<rss><channel><item>"}, failed("The update feed could not be read.")},
        {"redirect", LoopbackHttpServer::Reply::redirect(302, "/elsewhere.xml"),
         failed("The update feed has moved; redirects are not followed.")},
        {"not found", {404, {}, "Not found"}, failed("The update server answered with status 404.")},
        {"stall", LoopbackHttpServer::Reply::stall(), failed("The update server did not answer in time.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        fixture.server.route("/appcast.xml", c.reply);
        // `/elsewhere.xml` offers version 9.0. A followed redirect would show that update, and its
        // request count of 0 proves that did not happen.
        fixture.server.route("/elsewhere.xml", {200, {}, feed(item("9.0"))});
        auto controller = fixture.make(true, 300ms);
        EXPECT_TRUE(controller->canCheckForUpdates());
        EXPECT_EQ(controller->lastUpdateCheckDate(), std::nullopt);

        controller->checkForUpdates();
        // The second call comes while the first is running and is ignored, which the single
        // request and single presentation confirm.
        controller->checkForUpdates();  // while one runs, another is not started
        EXPECT_FALSE(controller->canCheckForUpdates());
        ASSERT_TRUE(spinUntil([&] { return controller->canCheckForUpdates(); }));

        ASSERT_EQ(fixture.presented.size(), 1u);
        EXPECT_EQ(fixture.presented[0].outcome, c.expected);
        EXPECT_EQ(fixture.presented[0].origin, Origin::user);
        EXPECT_EQ(fixture.server.requestCount("/appcast.xml"), 1u);
        EXPECT_EQ(fixture.server.requestCount("/elsewhere.xml"), 0u);
        EXPECT_EQ(controller->lastUpdateCheckDate(), Date::fromReference(kNow));
        // Exactly one drop to false and one return to true, with no extra reports from the ignored
        // second call.
        EXPECT_EQ(fixture.canCheckReports, (std::vector<bool>{false, true}));
    }
}

// A controller that was not started reports that it cannot check, plans no check, and treats
// `checkForUpdates` as a no-op, even with automatic checks on.
TEST(UpdateController, NotStartedItNeverChecks) {
    Fixture fixture(true);
    fixture.server.route("/appcast.xml", {200, {}, feed(item("0.2.0"))});
    auto controller = fixture.make(false);
    EXPECT_FALSE(controller->canCheckForUpdates());
    EXPECT_EQ(controller->timeUntilScheduledCheck(), std::nullopt);
    controller->checkForUpdates();
    // Gives any queued work one chance to run before the request and report counts are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(fixture.server.requestCount("/appcast.xml"), 0u);
    EXPECT_TRUE(fixture.canCheckReports.empty());
    EXPECT_TRUE(fixture.presented.empty());
}

// `METERLARK_UNDER_TEST` set to "1" stops the updater from starting; with the variable unset, it
// starts.
TEST(UpdateController, StartsOnlyOutsideTheTestHarness) {
    {
        testing::ScopedEnv underTest("METERLARK_UNDER_TEST", "1");
        EXPECT_FALSE(UpdateController::shouldStartUpdater());
    }
    testing::ScopedEnv notUnderTest("METERLARK_UNDER_TEST", nullptr);
    EXPECT_TRUE(UpdateController::shouldStartUpdater());
}

TEST(UpdateController, FeedURLDefaultsToTheMakersHost) {
    auto defaults = std::make_shared<UserDefaults>();
    UpdateController::Dependencies d;
    d.defaults = defaults;
    UpdateController controller(false, d);
    // With no stored key, the URL is built from `AppInfo::makerHost`. A key stored after
    // construction changes the result, so the setting is read on each call.
    EXPECT_EQ(controller.feedURL(), "https://" + std::string(AppInfo::makerHost()) + "/appcast.xml");
    defaults->set(UpdateController::kFeedURLKey, std::string("https://example.org/feed.xml"));
    EXPECT_EQ(controller.feedURL(), "https://example.org/feed.xml");
}

TEST(UpdateController, ABuildWithoutTheMakersHostSaysItHasNoUpdateAddress) {
    // Runs only when the host ends in ".invalid", which is the case in which the build has no
    // usable update address.
    if (!AppInfo::makerHost().ends_with(".invalid")) GTEST_SKIP() << "built with the maker's host";
    Fixture fixture;
    // Removing the key makes the controller fall back to the built-in address.
    fixture.defaults->remove(UpdateController::kFeedURLKey);
    auto controller = fixture.make();
    controller->checkForUpdates();
    ASSERT_TRUE(spinUntil([&] { return !fixture.presented.empty(); }));
    EXPECT_EQ(fixture.presented[0].outcome,
              (updates::CheckOutcome{Kind::failed, std::nullopt, "This build has no update address."}));
}

// Scheduled checks run silently unless they find a release, which they show like a user's check.
TEST(UpdateController, ScheduledChecksShowOnlyAnUpdate) {
    // An up-to-date scheduled check presents nothing, but it still records the date and reports
    // {false, true}.
    Fixture fixture(true);
    fixture.server.route("/appcast.xml", {200, {}, feed(item("0.1.0"))});
    auto controller = fixture.make();
    ASSERT_TRUE(spinUntil([&] { return controller->lastUpdateCheckDate().has_value(); }));
    EXPECT_TRUE(spinUntil([&] { return controller->canCheckForUpdates(); }));
    EXPECT_TRUE(fixture.presented.empty());
    EXPECT_EQ(fixture.canCheckReports, (std::vector<bool>{false, true}));

    // A second controller whose feed offers 0.3.0 presents it, tagged with origin `scheduled`.
    Fixture found(true);
    found.server.route("/appcast.xml", {200, {}, feed(item("0.3.0"))});
    auto second = found.make();
    ASSERT_TRUE(spinUntil([&] { return !found.presented.empty(); }));
    EXPECT_EQ(found.presented[0].origin, Origin::scheduled);
    EXPECT_EQ(found.presented[0].outcome.update->version, "0.3.0");
}

TEST(UpdateController, ChecksAgainEachIntervalWhileAutomaticChecksAreOn) {
    Fixture fixture(true);
    fixture.server.route("/appcast.xml", {200, {}, feed(item("0.1.0"))});
    // With a 40 ms interval, at least 3 requests show that checks repeat.
    auto controller = fixture.make(true, 5s, 40ms);
    EXPECT_TRUE(spinUntil([&] { return fixture.server.requestCount("/appcast.xml") >= 3; }));

    // Turning checks off stores false under the key. `value_or(true)` makes a missing key fail the
    // expectation as well.
    controller->setAutomaticallyChecksForUpdates(false);
    EXPECT_FALSE(fixture.defaults->boolean(UpdateController::kAutomaticChecksKey).value_or(true));
    // Waits for any check already running to finish before taking the count.
    spinUntil([&] { return controller->canCheckForUpdates(); });
    const size_t seen = fixture.server.requestCount("/appcast.xml");
    // 200 ms covers five 40 ms intervals with no new request, and no check is planned any more.
    spinUntil([] { return false; }, 200);
    EXPECT_EQ(fixture.server.requestCount("/appcast.xml"), seen);
    EXPECT_EQ(controller->timeUntilScheduledCheck(), std::nullopt);
}

struct ScheduleCase {
    const char* name;
    std::optional<double> lastCheck;  // seconds since 2001
    bool automatic;
    std::optional<std::chrono::hours> due;  // nothing: no check planned
};

// With a 24 h interval: a check an hour ago is due in 23 h, and one two days ago is overdue,
// giving 0 h. A last check a week in the future counts as a full 24 h, not eight days. With
// automatic checks off, nothing is planned. The stalled route keeps any check that starts from
// finishing, and due times may differ by up to 5 s.
TEST(UpdateController, PlansTheNextCheckFromTheLastOne) {
    const ScheduleCase cases[] = {
        {"checked an hour ago", kNow - 3600, true, 23h},
        {"checked two days ago", kNow - 2 * 86400, true, 0h},
        {"clock set back a week", kNow + 7 * 86400, true, 24h},
        {"automatic checks off", kNow - 2 * 86400, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture(c.automatic);
        fixture.server.route("/appcast.xml", LoopbackHttpServer::Reply::stall());
        if (c.lastCheck) fixture.defaults->set(UpdateController::kLastCheckDateKey, *c.lastCheck);
        auto controller = fixture.make();
        const auto due = controller->timeUntilScheduledCheck();
        ASSERT_EQ(due.has_value(), c.due.has_value());
        if (due) {
            EXPECT_NEAR(std::chrono::duration<double>(*due).count(),
                        std::chrono::duration<double>(*c.due).count(), 5);
        }
    }
}

// Behind a proxy that fails, the user sees what a dead server always shows; the log says why, once
// while the failure lasts, and never with the proxy's credentials.
TEST(UpdateController, AFailedCheckLogsItsCauseOnceWhileItLasts) {
    // `FailingProxies` supplies three proxy settings, `asking`, `bad` and `dead`, each with its
    // value and the cause expected in the log.
    const testing::FailingProxies proxies("updates.example");
    const std::string asking = proxies.asking.value;
    const std::string behindProxy = "https://updates.example/appcast.xml";
    const updates::CheckOutcome unreachable{Kind::failed, std::nullopt,
                                            "The update server could not be reached."};
    const std::string refused = "Update check failed: " + proxies.asking.cause;

    Fixture fixture;
    fixture.server.route("/appcast.xml", {200, {}, feed(item("0.1.0"))});
    auto controller = fixture.make();
    LogCapture capture;
    std::vector<std::string> logged;
    // Sets `https_proxy` and the feed URL for a single check, then waits for a new outcome and
    // compares it. It then checks that the Error records in the "Updates" log equal the running
    // list `logged`. A `line` of `nullopt` means this check must add no log line.
    auto check = [&](const std::string& proxyValue, const std::string& feedURL,
                     std::optional<std::string> line, const updates::CheckOutcome& outcome) {
        const testing::ProxyEnvironment environment({{"https_proxy", proxyValue}});
        fixture.defaults->set(UpdateController::kFeedURLKey, feedURL);
        const size_t before = fixture.presented.size();
        controller->checkForUpdates();
        ASSERT_TRUE(spinUntil([&] { return fixture.presented.size() > before; }));
        EXPECT_EQ(fixture.presented.back().outcome, outcome);
        if (line) logged.push_back(*line);
        std::vector<std::string> seen;
        for (const auto& record : capture.records("Updates")) {
            if (record.level == LogLevel::Error) seen.push_back(record.message);
        }
        EXPECT_EQ(seen, logged);
    };
    check(asking, behindProxy, refused, unreachable);
    // The same failure again adds no log line, so it is logged once while it lasts.
    check(asking, behindProxy, std::nullopt, unreachable);
    check(proxies.bad.value, behindProxy, "Update check failed: " + proxies.bad.cause, unreachable);
    check(proxies.dead.value, behindProxy, "Update check failed: " + proxies.dead.cause, unreachable);
    // After a different cause, the `asking` failure counts as new and is logged again.
    check(asking, behindProxy, refused, unreachable);
    // The loopback feed is asked directly, whatever the proxy.
    check(asking, fixture.server.url("/appcast.xml"), std::nullopt, {Kind::upToDate, std::nullopt, {}});
    // After the success, the same failure is logged once more, because the success ended the run
    // of failures.
    check(asking, behindProxy, refused, unreachable);
    // Searches all captured log text for two strings that must never appear in it.
    EXPECT_EQ(capture.allText().find("alice"), std::string::npos) << capture.allText();
    EXPECT_EQ(capture.allText().find("s3cret"), std::string::npos) << capture.allText();
}

// With no presenter, the controller shows `UpdateDialog` itself. The wait ends once the heading
// has moved past the checking text.
TEST(UpdateController, WithoutAPresenterItShowsTheUpdateDialog) {
    Fixture fixture;
    fixture.server.route("/appcast.xml", {200, {}, feed(item("0.2.0"))});
    auto d = fixture.dependencies();
    d.present = nullptr;
    UpdateController controller(true, d);
    controller.checkForUpdates();
    ASSERT_TRUE(spinUntil([&] {
        return visibleDialog() &&
               visibleDialog()->heading()->text() != QStringLiteral("Checking for Updates…");
    }));
    EXPECT_EQ(visibleDialog()->heading()->text(), QStringLiteral("A new version of Meterlark is available"));
    EXPECT_FALSE(visibleDialog()->progressBar()->isVisible());
    EXPECT_TRUE(testing::looksDark(visibleDialog())) << "dark like the windows and menus that start a check";
}

struct DismissCase {
    const char* name;
    std::function<void(UpdateDialog&)> dismiss;
};

// A feed that takes its time: the user's check shows the dialog before any answer, and every way of
// dismissing it ends the request, after which another check can start.
TEST(UpdateController, AUsersCheckShowsTheDialogAtOnceAndCancelEndsTheRequest) {
    // Three ways of dismissing the dialog. Each must end the stalled request long before its 30 s
    // timeout.
    const DismissCase cases[] = {
        {"Cancel", [](UpdateDialog& d) { QTest::mouseClick(d.closeButton(), Qt::LeftButton); }},
        {"Escape", [](UpdateDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close box", [](UpdateDialog& d) { d.close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        fixture.server.route("/appcast.xml", LoopbackHttpServer::Reply::stall());
        auto d = fixture.dependencies(30s);
        d.present = nullptr;
        UpdateController controller(true, d);

        controller.checkForUpdates();
        // Found without running the event loop, so `checkForUpdates` shows the dialog before it
        // returns.
        UpdateDialog* dialog = visibleDialog();  // no event loop yet: shown before any answer
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->heading()->text(), QStringLiteral("Checking for Updates…"));
        EXPECT_TRUE(dialog->progressBar()->isVisible());
        EXPECT_EQ(dialog->progressBar()->minimum(), dialog->progressBar()->maximum());  // busy bar
        EXPECT_EQ(dialog->closeButton()->text(), QStringLiteral("Cancel"));
        EXPECT_FALSE(dialog->downloadButton()->isVisible());
        EXPECT_FALSE(controller.canCheckForUpdates());
        // Makes sure the request has reached the server before dismissing, so the cancel has a
        // live connection to end.
        ASSERT_TRUE(fixture.server.waitForRequests(1));

        c.dismiss(*dialog);
        EXPECT_FALSE(dialog->isVisible());
        // Far sooner than the 30 s time-out: the connection is dropped, not waited out.
        ASSERT_TRUE(spinUntil([&] { return controller.canCheckForUpdates(); }, 3000));
        // The server sees exactly one finished connection, the dropped one.
        EXPECT_TRUE(spinUntil([&] { return fixture.server.finishedConnectionCount() == 1; }, 3000));
        EXPECT_EQ(visibleDialog(), nullptr);
        // A cancelled check records no date.
        EXPECT_EQ(controller.lastUpdateCheckDate(), std::nullopt);

        // The next check starts afresh, and its result replaces the checking state.
        fixture.server.route("/appcast.xml", {200, {}, feed(item("0.1.0"))});
        controller.checkForUpdates();
        ASSERT_EQ(visibleDialog(), dialog);
        EXPECT_EQ(dialog->heading()->text(), QStringLiteral("Checking for Updates…"));
        ASSERT_TRUE(spinUntil([&] { return controller.canCheckForUpdates(); }));
        EXPECT_EQ(visibleDialog(), dialog);
        EXPECT_EQ(dialog->heading()->text(), QStringLiteral("You're up to date"));
        EXPECT_FALSE(dialog->progressBar()->isVisible());
        EXPECT_EQ(dialog->closeButton()->text(), QStringLiteral("OK"));
        EXPECT_EQ(fixture.server.requestCount("/appcast.xml"), 2u);
    }
}

// Automatic checks run unseen, however long the feed takes.
TEST(UpdateController, AnAutomaticCheckShowsNothingWhileItRuns) {
    // An automatic check against a stalled feed with a 30 s timeout. After its request and a
    // further 100 ms, the check is still running and no dialog has appeared.
    Fixture fixture(true);
    fixture.server.route("/appcast.xml", LoopbackHttpServer::Reply::stall());
    auto d = fixture.dependencies(30s);
    d.present = nullptr;
    UpdateController controller(true, d);
    ASSERT_TRUE(spinUntil([&] { return fixture.server.requestCount("/appcast.xml") == 1; }));
    spinUntil([] { return false; }, 100);
    EXPECT_FALSE(controller.canCheckForUpdates());
    EXPECT_EQ(visibleDialog(), nullptr);
}

// An answer that was already on its way when the user cancelled is dropped.
TEST(UpdateController, AnAnswerAfterCancelIsNotShown) {
    Fixture fixture;
    std::atomic<bool> asked = false;
    auto d = fixture.dependencies();
    // This transport never contacts the server. It waits until stop is requested and then still
    // returns a newer release, so that answer arrives after the cancel and must be dropped.
    d.transport = [&](const HttpRequest&, std::stop_token stop) -> HttpResult {
        asked = true;
        while (!stop.stop_requested())
            std::this_thread::sleep_for(1ms);
        return HttpResponse{200, {}, feed(item("0.2.0"))};  // a server that answered regardless
    };
    UpdateController controller(true, d);
    controller.checkForUpdates();
    ASSERT_TRUE(spinUntil([&] { return asked.load(); }));
    controller.cancelCheck();
    ASSERT_TRUE(spinUntil([&] { return controller.canCheckForUpdates(); }));
    EXPECT_TRUE(fixture.presented.empty());
    EXPECT_EQ(controller.lastUpdateCheckDate(), std::nullopt);
}

// A check still running when the controller goes away is stopped; its result finds nothing.
TEST(UpdateController, GoingAwayDuringACheckIsHarmless) {
    // The controller is destroyed while its request is stalled. After 200 ms, nothing has been
    // presented and no last-check number has been stored.
    Fixture fixture;
    fixture.server.route("/appcast.xml", LoopbackHttpServer::Reply::stall());
    auto controller = fixture.make(true, 10s);
    controller->checkForUpdates();
    ASSERT_TRUE(fixture.server.waitForRequests(1));
    controller.reset();
    spinUntil([] { return false; }, 200);
    EXPECT_TRUE(fixture.presented.empty());
    EXPECT_FALSE(fixture.defaults->number(UpdateController::kLastCheckDateKey).has_value());
}

}  // namespace
}  // namespace meterlark
