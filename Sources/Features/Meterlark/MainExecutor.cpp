/*
 * Binds the executor interfaces to Qt: main-thread work goes to the application's event loop,
 * background work to the global thread pool.
 */
#include "Features/Meterlark/MainExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

namespace meterlark {

void QtMainExecutor::post(std::function<void()> work) {
    // Queued delivery makes this call return before `work` runs.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

std::shared_ptr<MainExecutor> QtMainExecutor::shared() {
    static auto instance = std::make_shared<QtMainExecutor>();
    return instance;
}

BackgroundRunner threadPoolRunner() {
    return [](std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); };
}

}  // namespace meterlark
