/*
 * Works out how long ago the process started from the kernel's per-process record, and prints
 * timing lines to standard error when tracing is enabled. The trace hooks the panel's first-paint
 * signal and reports the wall-clock time, the time since start and the opened frame.
 */
#include "App/StartupTrace.h"

#include <QRect>
#include <QtGlobal>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "App/UsagePanelController.h"

namespace meterlark {

namespace {

// now starts zeroed, so a failed read gives 0.
double clockMilliseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

std::optional<double> millisecondsSinceProcessStart() {
    std::ifstream file("/proc/self/stat");
    std::string stat;
    if (!std::getline(file, stat)) return std::nullopt;
    // The command name (field 2) may hold spaces and parentheses; fields after it follow the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // Fields 3 to 21 precede the start time (field 22).
    for (int i = 3; i <= 21; ++i) {
        if (!(fields >> field)) return std::nullopt;
    }
    unsigned long long startTicks = 0;
    if (!(fields >> startTicks)) return std::nullopt;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0) return std::nullopt;
    // For example, 250000 ticks at 100 ticks per second give a start 2,500,000 ms after boot.
    const double startMs = static_cast<double>(startTicks) * 1000.0 / static_cast<double>(ticksPerSecond);
    // The start time is counted from boot, including suspend, which CLOCK_BOOTTIME also counts, so
    // the difference is the real age of the process.
    return clockMilliseconds(CLOCK_BOOTTIME) - startMs;
}

double epochMilliseconds() {
    return clockMilliseconds(CLOCK_REALTIME);
}

void traceFirstPaintsWhenAsked(UsagePanelController& panel) {
    if (qEnvironmentVariable("METERLARK_TRACE_STARTUP") != QLatin1String("1")) return;
    QObject::connect(&panel, &UsagePanelController::panelFirstPainted, &panel,
                     [&panel, presentation = 0]() mutable {
                         ++presentation;
                         const auto sinceStart = millisecondsSinceProcessStart();
                         const QRect frame = panel.openedFrame();
                         std::fprintf(stderr,
                                      "meterlark: first-paint presentation=%d epoch-ms=%.3f "
                                      "since-start-ms=%.1f opened=%d,%d,%d,%d\n",
                                      presentation, epochMilliseconds(), sinceStart ? *sinceStart : -1.0,
                                      frame.x(), frame.y(), frame.width(), frame.height());
                         // Flushed after each line so that it shows at once.
                         std::fflush(stderr);
                     });
}

}  // namespace meterlark
