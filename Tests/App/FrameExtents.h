#pragma once

#include <QMargins>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace meterlark::testing {

// The title bar and borders the window manager says it put round an X window
// (_NET_FRAME_EXTENTS: left, right, top, bottom); nothing while it has not framed the window.
inline std::optional<QMargins> frameExtents(const QString& windowId) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {"-id", windowId, "_NET_FRAME_EXTENTS"});
    if (!xprop.waitForFinished(5000)) return std::nullopt;
    const QStringList extents = QString::fromLatin1(xprop.readAllStandardOutput()).section('=', 1).split(',');
    if (extents.size() != 4) return std::nullopt;
    return QMargins(extents[0].trimmed().toInt(), extents[2].trimmed().toInt(), extents[1].trimmed().toInt(),
                    extents[3].trimmed().toInt());
}

}  // namespace meterlark::testing
