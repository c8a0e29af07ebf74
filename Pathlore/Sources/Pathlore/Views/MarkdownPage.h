#pragma once

#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTextBrowser>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace pathlore {

// A topic's Markdown as HTML: CommonMark with the table, task-list, strikethrough, autolink and
// tag-filter extensions. Raw HTML in the page is dropped and unsafe link targets are emptied;
// task-list boxes become ☐ and ☑, which the text view can show.
QString renderMarkdownToHtml(const QString& markdown);

// Finds page images among the help's own files.
struct BundleImageProvider {
    std::optional<QUrl> baseURL;

    // A file location loads that file. http and https locations are never looked up locally.
    // Anything else is looked up by its last path component in the base folder, then, without its
    // extension, as a named icon of the desktop's icon theme.
    static QImage localImage(const QUrl& url, const std::optional<QUrl>& baseURL);
};

// Loads remote page images off the main thread's work: https only (plain http only to this
// machine, for tests), no redirects, no cookies, bounded in size and time. Each location is tried
// once.
class RemoteImageLoader : public QObject {
    Q_OBJECT

  public:
    struct Limits {
        qint64 maxBytes = 8 * 1024 * 1024;
        std::chrono::milliseconds timeout{15000};
    };

    explicit RemoteImageLoader(QObject* parent = nullptr);

    static bool isAllowed(const QUrl& url);
    // Starts a load unless one was started before for the same location.
    void load(const QUrl& url);

    static Limits defaultLimits();
    // Tests shrink the bounds.
    static void setDefaultLimits(Limits limits);

  signals:
    void loaded(const QUrl& url, const QImage& image);
    void failed(const QUrl& url, const QString& reason);

  private:
    QNetworkAccessManager* network_;
    QSet<QUrl> started_;
    Limits limits_;
};

// The rendered page: read-only, selectable, base text size 15, links opened only for http, https
// and mailto.
class MarkdownPageView : public QTextBrowser {
    Q_OBJECT

  public:
    using OpenURL = std::function<bool(const QUrl&)>;

    explicit MarkdownPageView(QWidget* parent = nullptr);

    // Shows a page from its start.
    void showMarkdown(const QString& markdown, const std::optional<QUrl>& imageBaseURL);
    const QString& html() const { return html_; }

    static bool isOpenableLink(const QUrl& url);
    // Where links go; the desktop's default handler unless replaced.
    static void setOpenURL(OpenURL openURL);

  signals:
    void remoteImageLoaded(const QUrl& url);

  protected:
    QVariant loadResource(int type, const QUrl& name) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void followLink(const QUrl& url);
    void sizeHeadings();
    void spaceImageLines();
    void fitImages();

    QString html_;
    std::optional<QUrl> imageBaseURL_;
    RemoteImageLoader* remote_;
};

}  // namespace pathlore
