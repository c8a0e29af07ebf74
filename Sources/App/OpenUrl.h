#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QObject;

namespace meterlark {

// Opens `url` with the desktop's handler (xdg-open, started asynchronously, the URL as its one
// argument). A launch that fails or exits non-zero is logged and reported through `failed`, on the
// main thread and only while `context` exists.
void openUrlExternally(const QUrl& url, QObject* context, std::function<void(const QString& reason)> failed);

}  // namespace meterlark
