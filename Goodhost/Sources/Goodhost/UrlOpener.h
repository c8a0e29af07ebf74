#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace goodhost {

// Opens `url` in the desktop's handler for it (the default browser for a web page) by starting
// `program`, normally xdg-open, with the URL as its one argument. Returns at once; `done`, when
// given, is called later on this thread: true when the program ran and exited with status 0.
//
// A program still running when the application quits is left running: xdg-open may have become
// the browser itself.
void openUrl(const QUrl& url, std::function<void(bool opened)> done = {},
             const QString& program = QStringLiteral("xdg-open"));

}  // namespace goodhost
