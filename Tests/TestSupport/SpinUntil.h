#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <functional>

namespace meterlark::testing {

// Runs the event loop until `done` holds or the timeout passes; returns `done()`.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}

// The visible top-level window of this class, once there is one (null when none came in time).
template <typename Window>
QPointer<Window> waitForVisibleWindow(int timeoutMs = 5000) {
    QPointer<Window> found;
    spinUntil(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible())
                    found = window;
            }
            return !found.isNull();
        },
        timeoutMs);
    return found;
}

}  // namespace meterlark::testing
