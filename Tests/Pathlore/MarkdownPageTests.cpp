// Rendering a page: the Markdown extensions, images from the help folder and the network, links.
#include <gtest/gtest.h>

#include "QStringPrinter.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextLayout>
#include <QTextTable>

#include "LoopbackHttpServer.h"
#include "Pathlore/Views/MarkdownPage.h"
#include "TempDir.h"

namespace pathlore {
namespace {

using meterlark::testing::LoopbackHttpServer;
using meterlark::testing::TempDir;

// Tests the Markdown page view and its helpers: rendering extensions into a QTextDocument,
// dropping raw HTML and unsafe link schemes, and opening only web and mail links. It also covers
// finding local images in a base folder by file name, the spacing after pictures, and fetching
// remote images from a loopback HTTP server. The free helpers build PNG bytes and read formats,
// images and line positions back from the rendered document. RemoteImageTest lowers the loader's
// default limits for each test and restores them afterwards, so the failure cases reach the size
// and time limits quickly.
QString q(const char* text) {
    return QString::fromUtf8(text);
}

// Encodes a solid-colour image of the given size as PNG bytes, for writing to the temporary folder
// or serving over HTTP.
std::string pngBytes(QSize size, QColor colour = Qt::red) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The character format at the first occurrence of `text` in the document.
QTextCharFormat formatAt(QTextDocument* document, const QString& text) {
    // The text must occur in the document; the cursor goes one past the match start because a
    // cursor reports the format of the character before it.
    QTextCursor found = document->find(text);
    QTextCursor cursor(document);
    cursor.setPosition(found.selectionStart() + 1);
    return cursor.charFormat();
}

// Collects every inline image in document order by walking each block's fragments and keeping
// those whose format is an image format.
std::vector<QTextImageFormat> images(QTextDocument* document) {
    std::vector<QTextImageFormat> result;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                result.push_back(it.fragment().charFormat().toImageFormat());
        }
    }
    return result;
}

// Tables, task lists, strikethrough and bare-domain autolinks are all rendered; a task item
// becomes a ballot-box glyph before its text, and a bare domain gets an http link.
TEST(MarkdownPage, RendersTheGitHubExtensions) {
    MarkdownPageView page;
    page.resize(600, 400);
    page.showMarkdown(
        q("# Title\n\n| Card | Shows |\n|---|---|\n| Codex | limits |\n\n- [ ] open\n- [x] done\n\n"
          "~~gone~~ kept, www.example.com\n"),
        std::nullopt);
    QTextDocument* document = page.document();
    QTextCursor inTable = document->find(QStringLiteral("Codex"));
    ASSERT_FALSE(inTable.isNull());
    ASSERT_NE(inTable.currentTable(), nullptr);
    // Two rows: the header row and one body row.
    EXPECT_EQ(inTable.currentTable()->rows(), 2);
    EXPECT_EQ(inTable.currentTable()->columns(), 2);

    const QString text = page.toPlainText();
    EXPECT_TRUE(text.contains(q("☐ open"))) << text.toStdString();
    EXPECT_TRUE(text.contains(q("☑ done")));
    EXPECT_TRUE(formatAt(document, QStringLiteral("gone")).fontStrikeOut());
    EXPECT_FALSE(formatAt(document, QStringLiteral("kept")).fontStrikeOut());
    EXPECT_EQ(formatAt(document, QStringLiteral("example")).anchorHref(),
              QStringLiteral("http://www.example.com"));
    EXPECT_EQ(document->defaultFont().pixelSize(), 15);
    EXPECT_TRUE(page.textInteractionFlags() & Qt::TextSelectableByMouse);
}

// Raw HTML is not passed through: no tags or event handlers survive, while text inside the tags,
// such as "bold", is kept. Links with javascript or file schemes leave no trace in the output.
TEST(MarkdownPage, RawHtmlAndUnsafeLinksStayOff) {
    const QString html =
        renderMarkdownToHtml(q("<script>alert(1)</script>\n\n<b>bold</b> <img src=x onerror=y>\n\n"
                               "[js](javascript:alert(1)) [file](file:///etc/passwd)\n"));
    EXPECT_FALSE(html.contains(QStringLiteral("<script")));
    EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
    EXPECT_FALSE(html.contains(QStringLiteral("onerror")));
    EXPECT_FALSE(html.contains(QStringLiteral("javascript:")));
    EXPECT_FALSE(html.contains(QStringLiteral("file:")));
    EXPECT_TRUE(html.contains(QStringLiteral("bold")));
}

TEST(MarkdownPage, OnlyWebAndMailLinksOpen) {
    std::vector<QUrl> opened;
    // setOpenURL replaces the static opener, so clicked links are recorded in click order instead
    // of opened; only https, http and mailto reach it, and relative or fragment links never do.
    MarkdownPageView::setOpenURL([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    MarkdownPageView page;
    for (const char* link :
         {"https://example.com/a", "http://example.com", "mailto:help@example.com", "file:///etc/passwd",
          "javascript:alert(1)", "ftp://example.com", "settings.md", "#section"}) {
        emit page.anchorClicked(QUrl(q(link)));
    }
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl(q("https://example.com/a")), QUrl(q("http://example.com")),
                                         QUrl(q("mailto:help@example.com"))}));
    // The opener is static and shared by every page, so it is reset to one that opens nothing.
    MarkdownPageView::setOpenURL([](const QUrl&) { return false; });
}

TEST(MarkdownPage, LocalImagesComeFromTheHelpFolderByName) {
    TempDir dir;
    const std::string wide = pngBytes({1600, 400});
    dir.write("shot.png", wide);
    dir.write("images/other.png", pngBytes({10, 10}));
    const std::optional<QUrl> base = QUrl::fromLocalFile(QString::fromStdString(dir.path().string()));

    EXPECT_EQ(BundleImageProvider::localImage(QUrl(q("images/shot.png")), base).size(), QSize(1600, 400));
    EXPECT_EQ(BundleImageProvider::localImage(QUrl(q("shot.png")), base).size(), QSize(1600, 400));
    // Folders in the reference play no part: images/other.png is looked up as other.png.
    EXPECT_TRUE(BundleImageProvider::localImage(QUrl(q("images/other.png")), base).isNull());
    // Without a base folder a relative name has nothing to resolve against; an absolute file URL,
    // below, needs none.
    EXPECT_TRUE(BundleImageProvider::localImage(QUrl(q("shot.png")), std::nullopt).isNull());
    EXPECT_TRUE(BundleImageProvider::localImage(QUrl(), base).isNull());
    // An https image is never looked up locally, even under a name the folder holds.
    EXPECT_TRUE(BundleImageProvider::localImage(QUrl(q("https://example.com/shot.png")), base).isNull());
    EXPECT_EQ(BundleImageProvider::localImage(
                  QUrl::fromLocalFile(QString::fromStdString((dir / "shot.png").string())), std::nullopt)
                  .size(),
              QSize(1600, 400));

    // Shown no wider than the page, its aspect ratio kept.
    MarkdownPageView page;
    page.resize(600, 400);
    page.showMarkdown(q("![Panel](images/shot.png)"), base);
    const std::vector<QTextImageFormat> shown = images(page.document());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_LE(shown[0].width(), 600);
    EXPECT_GT(shown[0].width(), 400);
    EXPECT_DOUBLE_EQ(shown[0].height(), shown[0].width() / 4);
}

// Where a block's text ends and the next block's begins, in the page's layout (laid out on demand:
// asking for a block's frame lays out the page up to it).
qreal lineBottom(const QTextBlock& block) {
    const QRectF frame = block.document()->documentLayout()->blockBoundingRect(block);
    const QTextLayout* layout = block.layout();
    // A block with no lines has nothing to measure, so the bottom of its frame is used.
    if (layout->lineCount() == 0) return frame.bottom();
    const QTextLine line = layout->lineAt(layout->lineCount() - 1);
    // A line's y is relative to its block, so the frame's top is added to it.
    return frame.top() + line.y() + line.height();
}

// Top of the block's first line, or of its frame when it has no lines.
qreal lineTop(const QTextBlock& block) {
    const QRectF frame = block.document()->documentLayout()->blockBoundingRect(block);
    return block.layout()->lineCount() == 0 ? frame.top() : frame.top() + block.layout()->lineAt(0).y();
}

// The block holding the first occurrence of text; if the text does not occur, the block is
// invalid.
QTextBlock blockWith(QTextDocument* document, const QString& text) {
    return document->find(text).block();
}

// A picture is followed by the space that follows a paragraph, not by a third of its own height.
TEST(MarkdownPage, APictureIsFollowedByTheParagraphSpacing) {
    TempDir dir;
    dir.write("tall.png", pngBytes({300, 700}));
    const std::optional<QUrl> base = QUrl::fromLocalFile(QString::fromStdString(dir.path().string()));
    MarkdownPageView page;
    page.resize(600, 400);
    page.show();  // a hidden view leaves its page without a width, unlaid
    struct Case {
        const char* name;
        const char* markdown;
    };
    for (const Case& c :
         {Case{"alone", "First.\n\nSecond.\n\n![Tall](tall.png)\n\nAfter the picture.\n"},
          Case{"in a list", "First.\n\nSecond.\n\n- ![Tall](tall.png)\n\nAfter the picture.\n"}}) {
        SCOPED_TRACE(c.name);
        page.showMarkdown(q(c.markdown), base);
        QTextDocument* document = page.document();
        // The gap between two plain paragraphs, from the last line of the first to the first line
        // of the second, is the spacing the picture is held to.
        const qreal textGap =
            lineTop(blockWith(document, q("Second."))) - lineBottom(blockWith(document, q("First.")));
        // In both cases the picture's block comes directly after the "Second." paragraph.
        QTextBlock picture = blockWith(document, q("Second.")).next();
        ASSERT_TRUE(picture.isValid());
        ASSERT_EQ(images(document).size(), 1u);
        EXPECT_DOUBLE_EQ(images(document).front().height(), 700);
        const qreal pictureGap = lineTop(blockWith(document, q("After the picture."))) - lineBottom(picture);
        EXPECT_GT(textGap, 0);
        // The two gaps may differ by at most 2 pixels; a gap that grew with the 700-pixel picture
        // would fail this.
        EXPECT_NEAR(pictureGap, textGap, 2.0);
    }
}

// Plain http is allowed only for loopback hosts; https needs a host, and every other scheme is
// refused.
TEST(RemoteImages, OnlyHttpsOrThisMachine) {
    for (auto [url, allowed] :
         std::initializer_list<std::pair<const char*, bool>>{{"https://example.com/a.png", true},
                                                             {"http://127.0.0.1:8080/a.png", true},
                                                             {"http://localhost/a.png", true},
                                                             {"http://[::1]/a.png", true},
                                                             {"http://example.com/a.png", false},
                                                             {"http://192.168.1.2/a.png", false},
                                                             {"ftp://example.com/a.png", false},
                                                             {"file:///tmp/a.png", false},
                                                             {"https:///a.png", false}}) {
        EXPECT_EQ(RemoteImageLoader::isAllowed(QUrl(q(url))), allowed) << url;
    }
}

// The loader's default limits are process-wide, so each test lowers them and TearDown restores the
// saved values for other tests.
class RemoteImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = RemoteImageLoader::defaultLimits();
        RemoteImageLoader::setDefaultLimits({4096, std::chrono::milliseconds(600)});
    }
    void TearDown() override { RemoteImageLoader::setDefaultLimits(saved_); }

    // Serves reply at /image.png, loads it with a fresh loader and returns the failure's second
    // argument. If no failure arrives within 5 seconds it returns "(no failure)"; otherwise it
    // checks that no loaded signal fired.
    static QString failureFor(LoopbackHttpServer& server, const LoopbackHttpServer::Reply& reply) {
        server.route("/image.png", reply);
        RemoteImageLoader loader;
        QSignalSpy loaded(&loader, &RemoteImageLoader::loaded);
        QSignalSpy failed(&loader, &RemoteImageLoader::failed);
        loader.load(QUrl(QString::fromStdString(server.url("/image.png"))));
        if (!failed.wait(5000)) return QStringLiteral("(no failure)");
        EXPECT_EQ(loaded.count(), 0);
        return failed.front().at(1).toString();
    }

    RemoteImageLoader::Limits saved_;
};

// Two references to one URL cause a single request, the decoded image is stored as the document's
// resource under that URL, and the request carries no Cookie header.
TEST_F(RemoteImageTest, LoadsIntoThePageWithoutMovingTheReader) {
    LoopbackHttpServer server;
    server.route("/shot.png", {200, {{"Content-Type", "image/png"}}, pngBytes({40, 20}, Qt::blue)});
    const QString url = QString::fromStdString(server.url("/shot.png"));

    MarkdownPageView page;
    page.resize(600, 400);
    QSignalSpy arrived(&page, &MarkdownPageView::remoteImageLoaded);
    page.showMarkdown(QStringLiteral("![Remote](%1)\n\n![Again](%1)").arg(url), std::nullopt);
    ASSERT_TRUE(arrived.wait(5000));
    EXPECT_EQ(page.document()->resource(QTextDocument::ImageResource, QUrl(url)).value<QImage>().size(),
              QSize(40, 20));
    EXPECT_EQ(server.requestCount("/shot.png"), 1u);  // one load per location
    const auto request = server.requests().front();
    EXPECT_EQ(request.header("Cookie"), std::nullopt);
}

TEST_F(RemoteImageTest, FailuresAreBoundedAndNamed) {
    LoopbackHttpServer server;
    // The 5000-byte body is over the 4096 set in SetUp, and so is the chunked body of one
    // 0x1400-byte chunk, whose length appears only as the chunk arrives.
    EXPECT_EQ(failureFor(server, {200, {}, std::string(5000, 'x')}), QStringLiteral("too large"));
    LoopbackHttpServer::Reply chunked{200, {{"Transfer-Encoding", "chunked"}}, {}};
    chunked.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n1400\r\n" +
                  std::string(0x1400, 'x') + "\r\n0\r\n\r\n";
    EXPECT_EQ(failureFor(server, chunked), QStringLiteral("too large"));
    // A reply that never completes runs into the 600 ms limit from SetUp.
    EXPECT_EQ(failureFor(server, LoopbackHttpServer::Reply::stall()), QStringLiteral("timed out"));
    // Redirects are not followed: the 302 is reported as the failure, and the check at the end
    // confirms the target was never requested.
    EXPECT_EQ(failureFor(server, LoopbackHttpServer::Reply::redirect(302, server.url("/elsewhere.png"))),
              QStringLiteral("HTTP status 302"));
    EXPECT_EQ(failureFor(server, {200, {}, "not an image"}), QStringLiteral("not an image"));
    EXPECT_EQ(server.requestCount("/elsewhere.png"), 0u);
}

}  // namespace
}  // namespace pathlore
