// The real app with all three cards filled (sign-ins in a fixture home, the two services on
// loopback servers, a Mistral Vibe store written moments ago), on screens and desktop fonts a
// user has. Each case runs under the harness with its own screen size (see Tests/App/CMakeLists);
// the pictures land in the build folder for a person to look at.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QProcess>

#include <chrono>
#include <filesystem>
#include <string>

#include "Core/Sha256.h"
#include "EndToEndSupport.h"
#include "LoopbackHttpServer.h"

namespace meterlark {
namespace {

using namespace testing;

constexpr double kReferenceDateOffset = 978307200;  // 2001-01-01 in Unix seconds

std::string number(double value) {
    return QString::number(value, 'f', 3).toStdString();
}

class PanelScreenshots : public AppEndToEndTest {
  protected:
    void SetUp() override {
        AppEndToEndTest::SetUp();
        if (IsSkipped()) return;
        if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
            GTEST_SKIP() << "needs ImageMagick's import";
        const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
        const std::string origin = server_.origin();

        writeFile(home_ / ".config" / "Meterlark" / "defaults.json",
                  R"({"codex.serviceOrigin":")" + origin + R"(","claude.apiOrigin":")" + origin + R"("})");
        writeFile(home_ / ".codex" / "auth.json",
                  R"({"tokens":{"access_token":"codex-token","account_id":"acct-e2e"}})");
        writeFile(home_ / ".claude" / ".credentials.json",
                  R"({"claudeAiOauth":{"accessToken":"claude-token"}})");

        // Balance observations of the last hours, so the spending rows carry estimates.
        writeFile(home_ / ".local" / "share" / "Meterlark" / "codex-credit-history.json",
                  R"({"accountScope":")" + sha256Hex("acct-e2e") + R"(","samples":[)" + R"({"date":)" +
                      number(now - 5 * 3600 - kReferenceDateOffset) + R"(,"balance":1436},)" + R"({"date":)" +
                      number(now - 40 * 60 - kReferenceDateOffset) + R"(,"balance":1318}]})");
        server_.route(
            "/backend-api/wham/usage",
            {200,
             {{"Content-Type", "application/json"}},
             R"({"rate_limit":{"primary_window":{"used_percent":23,"limit_window_seconds":18000,"reset_at":)" +
                 number(now + 2 * 3600) +
                 R"(},"secondary_window":{"used_percent":61,"limit_window_seconds":604800,"reset_at":)" +
                 number(now + 3 * 86400 + 5 * 3600) +
                 R"(}},"credits":{"unlimited":false,"balance":"1290.50"},)"
                 R"("rate_limit_reset_credits":{"available_count":1}})"});
        server_.route("/backend-api/wham/rate-limit-reset-credits",
                      {200, {}, R"({"available_count":1,"credits":[]})"});
        server_.route(
            "/api/oauth/usage",
            {200,
             {{"Content-Type", "application/json"}},
             R"({"five_hour":{"utilization":38,"resets_at":)" + number(now + 3 * 3600) +
                 R"(},"seven_day":{"utilization":54,"resets_at":)" + number(now + 4 * 86400) +
                 R"(},"limits":[{"kind":"weekly_scoped","percent":12,"scope":"Fable","resets_at":)" +
                 number(now + 4 * 86400) + "}]}"});

        // A Mistral Vibe 3.x session of the last hours.
        const std::filesystem::path session = home_ / ".vibe" / "logs" / "session" / "unified" / "e2e-vibe3";
        writeFile(session / "CURRENT", R"({"store_format":"mistral.vibe.unified-session-store/v1"})");
        writeFile(session / "meta.json", R"({"config":{"active_model":"mistral-medium-3.5"}})");
        std::string journal;
        for (int i = 0; i < 3; ++i) {
            const std::string id = "act-" + std::to_string(i);
            journal += R"({"type":"core_input","payload":{"action_id":")" + id +
                       R"(","input":{"determinism":{"time_unix_ms":)" +
                       std::to_string(static_cast<long long>(now - 3600 * (i + 1)) * 1000) + "}}}}\n";
            journal += R"({"type":"action_result","payload":{"action_id":")" + id +
                       R"(","result":{"type":"completion_succeeded","result":{"usage":{"input_tokens":74000,)"
                       R"("cached_input_tokens":21000,"output_tokens":6100}}}}}
)";
        }
        writeFile(session / "journal" / "0000000000000001.jsonl", journal);
    }

    // Opens the panel and waits until all three services have answered and the panel has kept
    // its size for a moment.
    QString openFilledPanel() {
        movePointer(screenSize().width() / 2, screenSize().height() - 40);
        QProcess& app = launch();
        const auto panel = waitForPanel();
        EXPECT_TRUE(panel.has_value()) << app.readAllStandardError().toStdString();
        if (!panel) return {};
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 15000 && (server_.requestCount("/backend-api/wham/usage") == 0 ||
                                           server_.requestCount("/api/oauth/usage") == 0)) {
            pause(50);
        }
        settle(*panel);
        return *panel;
    }

    // A click on the first card's figures expands it.
    static void expandFirstCard(const QString& panel) {
        const QRect frame = geometry(panel);
        movePointer(frame.center().x(), frame.top() + 175);
        xdotool({"click", "1"});
        settle(panel);
    }

    static void save(const QString& panel, const char* name) {
        // Out of the way, so no hover tip covers the picture.
        movePointer(screenSize().width() - 1, screenSize().height() - 1);
        pause(200);
        const QRect frame = geometry(panel);
        const QRect shot = frame.adjusted(-12, -12, 12, 12).intersected(QRect(QPoint(0, 0), screenSize()));
        const Result saved = run(
            QStringLiteral("import"),
            {"-window", "root", "-crop",
             QStringLiteral("%1x%2+%3+%4").arg(shot.width()).arg(shot.height()).arg(shot.x()).arg(shot.y()),
             "+repage", outputPath(name)});
        EXPECT_EQ(saved.exitCode, 0);
        std::printf("Panel screenshot: %s\n", qPrintable(outputPath(name)));
    }

    bool screenIs(QSize size) {
        if (screenSize() == size) return true;
        std::printf("screen is %dx%d, not %dx%d\n", screenSize().width(), screenSize().height(), size.width(),
                    size.height());
        return false;
    }

    LoopbackHttpServer server_;
};

TEST_F(PanelScreenshots, DesktopScreen) {
    if (!screenIs({1280, 800})) GTEST_SKIP() << "runs on a 1280x800 screen";
    const QString panel = openFilledPanel();
    ASSERT_FALSE(panel.isEmpty());
    EXPECT_EQ(geometry(panel).width(), 340);
    save(panel, "panel-1280x800.png");
    expandFirstCard(panel);
    EXPECT_EQ(geometry(panel).width(), 340);
    save(panel, "panel-1280x800-expanded.png");
}

TEST_F(PanelScreenshots, SmallScreenScrolled) {
    if (!screenIs({800, 500})) GTEST_SKIP() << "runs on an 800x500 screen";
    const QString panel = openFilledPanel();
    ASSERT_FALSE(panel.isEmpty());
    expandFirstCard(panel);
    const QRect frame = geometry(panel);
    // Taller than the screen: as tall as the screen, still 340 wide, scrolling inside.
    EXPECT_EQ(frame.width(), 340);
    EXPECT_EQ(frame.height(), 500);
    movePointer(frame.center().x(), frame.center().y());
    for (int i = 0; i < 6; ++i)
        xdotool({"click", "5"});
    pause(300);
    save(panel, "panel-800x500-scrolled.png");
}

TEST_F(PanelScreenshots, LargeDesktopFont) {
    if (!screenIs({1280, 800})) GTEST_SKIP() << "runs on a 1280x800 screen";
    // A desktop set to 14-point text, as KDE Plasma keeps it.
    writeFile(home_ / ".config" / "kdeglobals", "[General]\nfont=DejaVu Sans,14,-1,5,50,0,0,0,0,0\n");
    extraEnvironment_ = {
        {"XDG_CURRENT_DESKTOP", "KDE"}, {"KDE_SESSION_VERSION", "5"}, {"KDE_FULL_SESSION", "true"}};
    const QString panel = openFilledPanel();
    ASSERT_FALSE(panel.isEmpty());
    EXPECT_EQ(geometry(panel).width(), 340);
    save(panel, "panel-font-14pt.png");
    expandFirstCard(panel);
    save(panel, "panel-font-14pt-expanded.png");
}

}  // namespace
}  // namespace meterlark
