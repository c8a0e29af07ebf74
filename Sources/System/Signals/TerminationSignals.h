#pragma once

class QCoreApplication;

namespace meterlark {

// How the app meets the signals that would otherwise end it on the spot. Set up once, on the main
// thread, at start-up.
class TerminationSignals {
  public:
    // SIGINT and SIGTERM end the event loop of `app` normally, so whatever is released on quitting
    // (the one-copy lock and its socket) is released.
    static void quitOnTermination(QCoreApplication& app);

    // A copy started by a restart keeps the standard error of the copy it replaced, whose reader
    // (a terminal, a pipe) may be gone by now: a log line must not end the app.
    static void ignoreBrokenPipe();
};

}  // namespace meterlark
