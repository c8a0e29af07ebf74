#pragma once

#include <QColor>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>

#include "Murmur/FeedbackSubmission.h"

namespace goodhost {

// How an application presents itself: its name and slug, its accent colour, where feedback goes,
// where the tip page is, and optional links for the About window. A plain value; the host builds
// one at start-up and hands it to whatever shows these things.
struct GoodhostConfig {
    QString appID;    // the slug: the feedback field "app" and the tip page's "app" query item
    QString appName;  // shown as "About <name>"
    QColor accent;
    QUrl feedbackEndpoint;
    QUrl donateBaseURL;  // the tip page before the slug is added
    std::optional<QUrl> websiteURL;
    std::optional<QUrl> privacyURL;
    std::optional<QString> supportEmail;  // a bare address
    // The recent diagnostic log the feedback form may attach; callable from any thread.
    std::function<std::optional<std::string>()> logProvider;

    // The tip page with "app=<slug>" appended to its query (items already there keep their places,
    // an "app" item among them too). The base unchanged when it is not a valid URL.
    QUrl donateURL() const;

    // What the feedback kit needs of this configuration.
    murmur::FeedbackConfig feedbackConfig() const;

    // The maker's endpoints on `host` (a bare host name, a setting of the build).
    static QUrl defaultFeedbackEndpoint(const QString& host);
    static QUrl defaultDonateBaseURL(const QString& host);
};

}  // namespace goodhost
