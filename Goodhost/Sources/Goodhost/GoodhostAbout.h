#pragma once

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

#include "Goodhost/GoodhostConfig.h"

class QAction;
class QDialog;
class QObject;

namespace goodhost {

// The application's About window: its icon, name and version (from the QApplication: window icon,
// applicationName, applicationVersion and the text property "applicationBuild"), and under them one
// centred line of links: Website, Tip Jar, Privacy, Email, each only when the configuration has it.
class GoodhostAbout {
  public:
    struct Link {
        QString title;
        QUrl url;
        friend bool operator==(const Link&, const Link&) = default;
    };

    // The credits' links in order. The tip page is always there.
    static std::vector<Link> creditLinks(const GoodhostConfig& config);
    // The line as markup: each link in `linkColor`, four spaces between them; empty without links.
    static QString creditsHtml(const std::vector<Link>& links, const QColor& linkColor);

    // Opens the About window, or brings the open one forward, and activates it.
    static QDialog* show(const GoodhostConfig& config);
    // The window while it is open.
    static QDialog* window();
};

// A link to the tip page: `label`, or "♥ Leave a Tip", shown as it stands; a click opens the page
// in the default browser.
class DonateLink : public QLabel {
  public:
    explicit DonateLink(GoodhostConfig config, std::optional<QString> label = std::nullopt,
                        QWidget* parent = nullptr);

  private:
    GoodhostConfig config_;
};

// Ready-made commands for a host's menu: "Send Feedback…", then optionally a separator with
// "Leave a Tip", and "About <name>".
class GoodhostCommands {
  public:
    GoodhostCommands(GoodhostConfig config, bool includeDonate, bool includeAbout);

    // The commands as actions owned by `parent`, in menu order (a separator is an action too).
    QList<QAction*> makeActions(QObject* parent) const;

  private:
    GoodhostConfig config_;
    bool includeDonate_;
    bool includeAbout_;
};

}  // namespace goodhost
