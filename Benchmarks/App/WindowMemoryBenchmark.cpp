// What opening and closing a window leaves behind on the heap: the help window and the feedback
// form, opened as the app opens them and closed as the user closes them. A window made again must
// cost nothing that lasts, so the bytes still in use per opening ("retained_per_opening") stay
// near 0; images made afresh for each opening would pile up in Qt's pixmap cache instead.
//
//     build/main/Benchmarks/App/WindowMemoryBenchmark
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <malloc.h>

#include <cstdlib>
#include <functional>

#include "App/GoodhostSupport.h"
#include "App/HelpSupport.h"
#include "Pathlore/Window/HelpWindowController.h"
#include "Widgets/PaletteSharingStyle.h"

namespace meterlark {
namespace {

// Until a closed window's parts have been deleted.
void settle() {
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

size_t heapInUse() {
    malloc_trim(0);
    return mallinfo2().uordblks;
}

// Opens and closes a window once per iteration, after openings enough that every cache Qt fills
// once (fonts, styles, the resources) is full.
void measureOpenings(benchmark::State& state, const std::function<QWidget*()>& open) {
    const auto openOnce = [&] {
        QPointer<QWidget> window = open();
        QCoreApplication::processEvents();
        if (window) window->grab();  // painted, as on the screen
        if (window) window->close();
        settle();
    };
    for (int warmUp = 0; warmUp < 20; ++warmUp)
        openOnce();
    const size_t before = heapInUse();
    for (auto _ : state)
        openOnce();
    const size_t after = heapInUse();
    state.counters["retained_per_opening"] =
        benchmark::Counter((double(after) - double(before)) / double(state.iterations()));
}

void helpWindowOpenings(benchmark::State& state) {
    measureOpenings(state, [] {
        pathlore::HelpWindowController::showHelp(HelpSupport::content());
        return static_cast<QWidget*>(pathlore::HelpWindowController::shared().window());
    });
}
BENCHMARK(helpWindowOpenings)->Iterations(300)->Unit(benchmark::kMillisecond);

void feedbackFormOpenings(benchmark::State& state) {
    measureOpenings(state, [] {
        GoodhostSupport::shared().showFeedback();
        return static_cast<QWidget*>(GoodhostSupport::shared().feedbackWindow());
    });
}
BENCHMARK(feedbackFormOpenings)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace meterlark

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("METERLARK_UNDER_TEST", "1", 0);
    // Whatever the windows keep (the help window's frame) goes to a folder of this run's own.
    char folder[] = "/tmp/meterlark-bench.XXXXXX";
    if (!mkdtemp(folder)) return 1;
    setenv("HOME", folder, 1);
    setenv("XDG_CONFIG_HOME", folder, 1);
    setenv("XDG_DATA_HOME", folder, 1);
    QApplication app(argc, argv);
    // Offscreen, every opening would say that windows cannot be raised there.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication::setStyle(new meterlark::PaletteSharingStyle);  // as the app does
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
