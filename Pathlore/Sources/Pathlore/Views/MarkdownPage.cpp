/*
 * Turns Markdown into HTML with cmark-gfm, adapts the HTML to what Qt rich text can show, and
 * displays it in a QTextBrowser subclass. After each setHtml, three passes adjust the document:
 * heading sizes, the spacing of lines that hold pictures, and image widths. Images are resolved in
 * loadResource: a file or bundle image or a theme icon is returned at once, while an allowed
 * remote URL is fetched by RemoteImageLoader, whose result is cached in the document before the
 * page is laid out again. The link opener and the loader limits are process-wide statics shared by
 * every view and loader.
 */
#include "Pathlore/Views/MarkdownPage.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFontMetricsF>
#include <QHostAddress>
#include <QIcon>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <memory>
#include <mutex>
#include <vector>

#include "Pathlore/Model/HelpContent.h"

namespace pathlore {

namespace {

// Pixel size of body text; heading levels 4 to 6 get the same size in sizeHeadings.
constexpr int kBaseTextSize = 15;
// Used as the document margin and subtracted on both sides when images are fitted to the page.
constexpr int kPagePadding = 24;

// Qt's rich text knows no form controls and no <del>: task-list boxes become characters and
// struck text <s>. Raw HTML never reaches the output, so these tags can only be cmark's own.
QString adaptForQtRichText(QString html) {
    // These strings match cmark's tasklist output exactly; any other spelling would pass through
    // unchanged.
    html.replace(QLatin1String("<input type=\"checkbox\" checked=\"\" disabled=\"\" />"),
                 QStringLiteral("☑"));
    html.replace(QLatin1String("<input type=\"checkbox\" disabled=\"\" />"), QStringLiteral("☐"));
    html.replace(QLatin1String("<del>"), QLatin1String("<s>"));
    html.replace(QLatin1String("</del>"), QLatin1String("</s>"));
    return html;
}

// Set as each page's default style sheet; the grey tints are mid-grey at partial opacity, so they
// show on light and dark palettes alike.
const char* const kStyleSheet = R"(
h1 { font-weight: 600; margin-bottom: 10px; }
h2 { font-weight: 600; margin-top: 18px; margin-bottom: 8px; }
h3, h4, h5, h6 { font-weight: 600; margin-top: 14px; margin-bottom: 6px; }
p, li { line-height: 135%; }
code { font-family: monospace; }
pre { font-family: monospace; background-color: rgba(127,127,127,0.18); padding: 8px; }
table { border-collapse: collapse; margin-top: 6px; margin-bottom: 6px; }
th { font-weight: 600; border: 1px solid rgba(127,127,127,0.5); padding: 5px 9px; }
td { border: 1px solid rgba(127,127,127,0.5); padding: 5px 9px; }
blockquote { margin-left: 14px; }
)";

// One opener for the whole process, shared by every page view; setOpenURL replaces it for all of
// them.
MarkdownPageView::OpenURL& openURLFunction() {
    static MarkdownPageView::OpenURL openURL = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return openURL;
}

// One set of limits for the process; each loader copies it when constructed, so setDefaultLimits
// affects only loaders made afterwards.
RemoteImageLoader::Limits& limitsStore() {
    static RemoteImageLoader::Limits limits;
    return limits;
}

bool isLoopbackHost(const QString& host) {
    if (host == QLatin1String("localhost")) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

QString renderMarkdownToHtml(const QString& markdown) {
    static std::once_flag registered;
    // call_once registers the core extensions exactly once, even when pages render from several
    // threads.
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

    // CMARK_OPT_DEFAULT leaves out CMARK_OPT_UNSAFE: raw HTML is omitted and javascript:, vbscript:,
    // file: and data: (but for images) link targets are emptied.
    const int options = CMARK_OPT_DEFAULT;
    std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> parser(cmark_parser_new(options),
                                                                       cmark_parser_free);
    for (const char* name : {"autolink", "strikethrough", "tagfilter", "tasklist", "table"}) {
        // An extension missing from the registry is skipped, and the Markdown still renders
        // without it.
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
    const QByteArray utf8 = markdown.toUtf8();
    cmark_parser_feed(parser.get(), utf8.constData(), static_cast<size_t>(utf8.size()));
    std::unique_ptr<cmark_node, decltype(&cmark_node_free)> document(cmark_parser_finish(parser.get()),
                                                                     cmark_node_free);
    char* rendered =
        cmark_render_html(document.get(), options, cmark_parser_get_syntax_extensions(parser.get()));
    QString html = QString::fromUtf8(rendered);
    // The buffer comes from cmark's default allocator, so it is freed through that allocator.
    cmark_get_default_mem_allocator()->free(rendered);
    return adaptForQtRichText(std::move(html));
}

QImage BundleImageProvider::localImage(const QUrl& url, const std::optional<QUrl>& baseURL) {
    if (url.isEmpty()) return {};
    if (url.isLocalFile()) return QImage(url.toLocalFile());
    // Web images get a null image here and are left to RemoteImageLoader.
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) return {};

    // Folders in the reference play no part: the help's images all sit in one folder.
    const QString path = url.path();
    // Only the last path component is used: "images/arrow.png" becomes "arrow.png", which is
    // looked for in the bundle folder first and then as the theme icon "arrow".
    const QString component = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (component.isEmpty()) return {};
    if (baseURL) {
        if (const std::optional<QString> folder = HelpBundle::localPath(*baseURL)) {
            const QImage image(*folder + QLatin1Char('/') + component);
            if (!image.isNull()) return image;
        }
    }
    const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
    // dot > 0 keeps a name that only starts with a dot, such as ".hidden", whole.
    const QString name = dot > 0 ? component.left(dot) : component;
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) {
        const QIcon icon = QIcon::fromTheme(name);
        const QList<QSize> sizes = icon.availableSizes();
        // Takes the last size the icon lists, or 64×64 when it lists none.
        const QSize size = sizes.isEmpty() ? QSize(64, 64) : sizes.back();
        return icon.pixmap(size).toImage();
    }
    return {};
}

RemoteImageLoader::RemoteImageLoader(QObject* parent)
    : QObject(parent), network_(new QNetworkAccessManager(this)), limits_(limitsStore()) {}

RemoteImageLoader::Limits RemoteImageLoader::defaultLimits() {
    return limitsStore();
}

void RemoteImageLoader::setDefaultLimits(Limits limits) {
    limitsStore() = limits;
}

bool RemoteImageLoader::isAllowed(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    return url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

void RemoteImageLoader::load(const QUrl& url) {
    // Each URL is fetched at most once per loader; one that failed is not retried by this loader.
    if (!isAllowed(url) || started_.contains(url)) return;
    started_.insert(url);

    QNetworkRequest request(url);
    // Redirects are not followed: a 3xx reply finishes with its own status and fails the status
    // check below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // No cookies are sent or stored and no cache is read or written, so every load goes to the
    // network.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // The user agent is "name/version", or the name alone when no version is set.
    const QString version = QCoreApplication::applicationVersion();
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      version.isEmpty() ? QCoreApplication::applicationName()
                                        : QCoreApplication::applicationName() + QLatin1Char('/') + version);
    QNetworkReply* reply = network_->get(request);

    // Why a load ended early; empty while it runs.
    auto abortReason = std::make_shared<QString>();
    const qint64 maxBytes = limits_.maxBytes;
    auto abortWith = [reply, abortReason](const QString& reason) {
        if (!abortReason->isEmpty()) return;
        *abortReason = reason;
        reply->abort();
    };
    // The declared length can abort a load before any body arrives: with maxBytes 1000, a
    // Content-Length of 5000 stops it here.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes, abortWith] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes) abortWith(QStringLiteral("too large"));
    });
    // Counting received bytes catches replies that send no length or an understated one.
    connect(reply, &QNetworkReply::downloadProgress, reply, [maxBytes, abortWith](qint64 received, qint64) {
        if (received > maxBytes) abortWith(QStringLiteral("too large"));
    });
    // The reply is the timer's context, so the timeout does not fire once the reply is gone.
    QTimer::singleShot(limits_.timeout, reply, [abortWith] { abortWith(QStringLiteral("timed out")); });

    connect(reply, &QNetworkReply::finished, this, [this, reply, url, abortReason] {
        // Deferred deletion keeps the reply readable for the rest of this handler.
        reply->deleteLater();
        // The status reads 0 when the reply carries no HTTP status.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Checked before the error, because an abort also sets one; the reader sees "too large" or
        // "timed out" instead of a cancellation message.
        if (!abortReason->isEmpty()) {
            emit failed(url, *abortReason);
        } else if (reply->error() != QNetworkReply::NoError) {
            emit failed(url, reply->errorString());
        } else if (status != 200) {
            emit failed(url, QStringLiteral("HTTP status %1").arg(status));
        } else {
            const QImage image = QImage::fromData(reply->readAll());
            if (image.isNull()) {
                emit failed(url, QStringLiteral("not an image"));
            } else {
                emit loaded(url, image);
            }
        }
    });
}

MarkdownPageView::MarkdownPageView(QWidget* parent)
    : QTextBrowser(parent), remote_(new RemoteImageLoader(this)) {
    setObjectName(QStringLiteral("Pathlore.Page"));
    // The browser never navigates on its own: every click reaches followLink through
    // anchorClicked.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    QFont base = font();
    base.setPixelSize(kBaseTextSize);
    document()->setDefaultFont(base);
    document()->setDocumentMargin(kPagePadding);
    document()->setDefaultStyleSheet(QString::fromUtf8(kStyleSheet));
    connect(this, &QTextBrowser::anchorClicked, this, &MarkdownPageView::followLink);
    connect(remote_, &RemoteImageLoader::loaded, this, [this](const QUrl& url, const QImage& image) {
        document()->addResource(QTextDocument::ImageResource, url, image);
        // Laid out again with the image in the document's cache; the reader stays where they were.
        const int position = verticalScrollBar()->value();
        // setHtml rebuilds the document, so the three passes that adjust it are run again.
        setHtml(html_);
        sizeHeadings();
        spaceImageLines();
        fitImages();
        verticalScrollBar()->setValue(position);
        emit remoteImageLoaded(url);
    });
}

void MarkdownPageView::showMarkdown(const QString& markdown, const std::optional<QUrl>& imageBaseURL) {
    // Stored before setHtml, because setHtml calls loadResource, which reads the base URL.
    imageBaseURL_ = imageBaseURL;
    html_ = renderMarkdownToHtml(markdown);
    setHtml(html_);
    sizeHeadings();
    spaceImageLines();
    fitImages();
    // A new page starts at the top, unlike a relayout for a remote image.
    verticalScrollBar()->setValue(0);
}

bool MarkdownPageView::isOpenableLink(const QUrl& url) {
    // The scheme is lowercased, so "HTTPS:" qualifies while "file:" and "javascript:" do not.
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                             scheme == QLatin1String("mailto"));
}

void MarkdownPageView::setOpenURL(OpenURL openURL) {
    openURLFunction() = std::move(openURL);
}

void MarkdownPageView::followLink(const QUrl& url) {
    // A link that is only a fragment, such as "#install", scrolls within the page and never
    // reaches the opener.
    if (url.scheme().isEmpty() && url.path().isEmpty() && url.hasFragment()) {
        scrollToAnchor(url.fragment());
        return;
    }
    if (isOpenableLink(url) && openURLFunction()) openURLFunction()(url);
}

void MarkdownPageView::sizeHeadings() {
    // Qt scales headings by a size step on top of any size a style sheet gives; the step is
    // taken away and the size set here instead.
    constexpr int sizes[] = {15, 25, 20, 17, 15, 15, 15};
    // Changes are collected first and applied afterwards, so setting formats does not disturb the
    // fragments being walked.
    std::vector<std::pair<QTextFragment, QTextCharFormat>> changes;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        if (level <= 0) continue;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QTextCharFormat format = it.fragment().charFormat();
            format.clearProperty(QTextFormat::FontSizeAdjustment);
            format.setProperty(QTextFormat::FontPixelSize, sizes[std::min(level, 6)]);
            changes.emplace_back(it.fragment(), format);
        }
    }
    QTextCursor cursor(document());
    for (const auto& [fragment, format] : changes) {
        cursor.setPosition(fragment.position());
        cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
    }
}

void MarkdownPageView::spaceImageLines() {
    // A proportional line height grows with what the line holds: below a picture it would leave a
    // third of the picture's height blank. A line with a picture gets the room below it that a
    // line of the page's text gets instead.
    const qreal textLine = QFontMetricsF(document()->defaultFont()).height();
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        // Only blocks with a proportional line height, such as the style sheet's 135% for p and
        // li, are considered.
        if (format.lineHeightType() != QTextBlockFormat::ProportionalHeight) continue;
        bool holdsImage = false;
        for (auto it = block.begin(); !it.atEnd() && !holdsImage; ++it)
            holdsImage = it.fragment().charFormat().isImageFormat();
        if (!holdsImage) continue;
        // With an 18 px text line and 135%, the extra space is 18 × 35 / 100 = 6.3 px; a height
        // below 100% gives 0.
        const qreal extra = std::max(0.0, textLine * (format.lineHeight() - 100) / 100);
        format.setLineHeight(extra, QTextBlockFormat::LineDistanceHeight);
        // Only the block's format changes: the walk over the blocks stays valid.
        QTextCursor(block).setBlockFormat(format);
    }
}

void MarkdownPageView::fitImages() {
    // Each image as wide as itself or the page, whichever is narrower, its aspect ratio kept.
    const int available = viewport()->width() - 2 * kPagePadding - 4;
    if (available <= 0) return;
    QTextDocument* page = document();
    struct Change {
        int position;
        int length;
        QTextImageFormat format;
    };
    std::vector<Change> changes;
    for (QTextBlock block = page->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat()) continue;
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            const QSize natural =
                page->resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>().size();
            // An image with no size yet, such as a remote one still loading, is skipped; the
            // loaded handler runs this pass again once it arrives.
            if (natural.isEmpty()) continue;
            const double width = std::min(natural.width(), available);
            // A 1200×800 image on a 548 px page becomes 548 × 365.3; one narrower than the page
            // keeps its own size.
            const double height = width * natural.height() / natural.width();
            // Images already at their target size are skipped, so a resize that changes nothing
            // writes no formats.
            if (image.width() == width && image.height() == height) continue;
            image.setWidth(width);
            image.setHeight(height);
            changes.push_back({fragment.position(), fragment.length(), image});
        }
    }
    // Applied after the walk, which changing formats would disturb.
    for (const Change& change : changes) {
        QTextCursor cursor(page);
        cursor.setPosition(change.position);
        cursor.setPosition(change.position + change.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(change.format);
    }
}

void MarkdownPageView::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    // The base class resizes first, so the viewport width read in fitImages is already the new
    // one.
    fitImages();
}

QVariant MarkdownPageView::loadResource(int type, const QUrl& name) {
    // Only images are resolved; any other resource type gets an empty value.
    if (type != QTextDocument::ImageResource) return {};
    const QImage image = BundleImageProvider::localImage(name, imageBaseURL_);
    if (!image.isNull()) return image;
    // A remote image is requested and an empty value returned for now; the loaded handler adds it
    // to the document and lays the page out again.
    if (RemoteImageLoader::isAllowed(name)) remote_->load(name);
    return {};
}

}  // namespace pathlore
