/*
 * Derives URLs and the feedback kit's settings from a GoodhostConfig: donateURL adds the app query
 * item to the tip page, feedbackConfig converts the Qt values into what murmur takes, and the
 * default endpoints put fixed paths under https on a given host.
 */
#include "Goodhost/GoodhostConfig.h"

#include <QUrlQuery>

#include "Murmur/FeedbackView.h"

namespace goodhost {

namespace {

QUrl onHost(const QString& host, const QString& path) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPath(path);
    return url;
}

}  // namespace

QUrl GoodhostConfig::donateURL() const {
    // An invalid base is returned as it stands, with no query item added.
    if (!donateBaseURL.isValid()) return donateBaseURL;
    QUrl url = donateBaseURL;
    QUrlQuery query(url);
    // Qt escapes what would end the value early ("&", "#"); "app" goes last whatever came before.
    query.addQueryItem(QStringLiteral("app"), appID);
    url.setQuery(query);
    return url.isValid() ? url : donateBaseURL;
}

murmur::FeedbackConfig GoodhostConfig::feedbackConfig() const {
    return murmur::FeedbackConfig{appID.toStdString(),
                                  feedbackEndpoint.toString(QUrl::FullyEncoded).toStdString(),
                                  murmur::toAccentColor(accent), logProvider};
}

QUrl GoodhostConfig::defaultFeedbackEndpoint(const QString& host) {
    return onHost(host, QStringLiteral("/feedback-submit.php"));
}

QUrl GoodhostConfig::defaultDonateBaseURL(const QString& host) {
    return onHost(host, QStringLiteral("/donate.html"));
}

}  // namespace goodhost
