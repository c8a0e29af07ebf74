// The help window offscreen: one window per process, its states and keys, its frame.
#include <gtest/gtest.h>

#include "QStringPrinter.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <map>
#include <vector>

#include "Pathlore/Integration/Pathlore.h"
#include "Pathlore/ViewModel/HelpViewModel.h"
#include "Pathlore/Views/ContentUnavailableView.h"
#include "Pathlore/Views/FindBar.h"
#include "Pathlore/Views/HelpDetailView.h"
#include "Pathlore/Views/HelpSidebarView.h"
#include "Pathlore/Views/HelpTopicDelegate.h"
#include "Pathlore/Views/HelpWindowView.h"
#include "Pathlore/Views/HighlightingTextView.h"
#include "Pathlore/Views/MarkdownPage.h"
#include "Pathlore/Window/HelpWindowController.h"

namespace pathlore {
namespace {

// Drives the help window offscreen through the shared HelpWindowController singleton. Each test
// opens the window with showHelp, reaches the view model, sidebar and detail view through the
// fixture's accessors, and pumps Qt's event loop before checking state. The controller and its
// window outlive a single test, so TearDown closes any open window, delivers the deferred deletes
// and installs an empty frame store. That way the next test starts with no window. The
// PathloreCommand tests install the help action on the application and check that it, and any
// command carried the same way, reaches each shown widget except menus.
QString q(const char* text) {
    return QString::fromUtf8(text);
}

HelpContent sample(const char* title = "Guide") {
    QString longPage = QStringLiteral("# Long\n\n");
    for (int i = 0; i < 120; ++i)
        longPage += QStringLiteral("Line %1 of a long page.\n\n").arg(i);
    longPage += QStringLiteral("The needle is here.\n");
    return HelpContent{
        {HelpTopic{"intro", "Introduction", "# Introduction\n\nThe panel shows usage.", std::nullopt},
         HelpTopic{"long", "Long Page", longPage, QStringLiteral("Reference")},
         HelpTopic{"tray", "Tray Item", "# Tray\n\nThe tray item stands in.", QStringLiteral("Reference")}},
        q(title),
        std::nullopt};
}

// Every accessor reads through the shared controller, so sidebar() and detail() dereference a
// window that must already be open: call them only after showHelp and before the window is closed.
class HelpWindowTest : public ::testing::Test {
  protected:
    // Closing alone does not remove the window: as ClosingStartsAfresh shows, window() turns null
    // only once posted deferred deletes are sent, so both steps run here before the next test
    // calls showHelp.
    void TearDown() override {
        if (HelpWindow* window = controller().window()) window->close();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Replaces the in-memory store that FrameIsRestoredWhenOnAScreenAndSavedOnClose installs,
        // whose lambdas capture a local map by reference that no longer exists after that test.
        controller().setFrameStore({});
    }

    static HelpWindowController& controller() { return HelpWindowController::shared(); }
    static HelpWindow* window() { return controller().window(); }
    static HelpViewModel* model() { return controller().viewModel(); }
    static HelpSidebarView* sidebar() { return window()->view()->sidebar(); }
    static HelpDetailView* detail() { return window()->view()->detail(); }

    // Setting the text emits the field's change signals; processEvents then lets any queued
    // updates reach the sidebar and detail views before the caller checks them.
    static void type(const QString& text) {
        sidebar()->searchField()->setText(text);
        QApplication::processEvents();
    }
};

// With no topic ID given, the first topic, intro, is selected and rendered as a page, and the
// content's title becomes the window title.
TEST_F(HelpWindowTest, OpensOneWindowWithItsShape) {
    HelpWindowController::showHelp(sample());
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->objectName(), QStringLiteral("Pathlore.HelpWindow"));
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("Guide"));
    // 820 x 560 where the screen has room; the test screen is 800 x 600, so narrower and on it.
    EXPECT_EQ(window()->height(), 560);
    EXPECT_LT(window()->width(), 800);
    EXPECT_TRUE(window()->screen()->availableGeometry().contains(window()->geometry()));
    EXPECT_EQ(window()->minimumSize(), QSize(640, 420));
    EXPECT_GE(sidebar()->minimumWidth(), 200);
    EXPECT_EQ(sidebar()->searchField()->placeholderText(), QStringLiteral("Search Help"));
    EXPECT_EQ(model()->selection(), QStringLiteral("intro"));
    EXPECT_EQ(detail()->state(), HelpDetailView::State::page);
    EXPECT_TRUE(detail()->page()->toPlainText().contains(QStringLiteral("The panel shows usage.")));
    // Dark whatever the desktop's theme.
    EXPECT_LT(window()->palette().color(QPalette::Window).lightness(), 80);
}

// The second call passes content titled "Other", yet the title, selection and search all stay as
// they were: an already open window is reused rather than rebuilt with the new content.
TEST_F(HelpWindowTest, ASecondCallRaisesTheWindowAndKeepsItsState) {
    HelpWindowController::showHelp(sample());
    HelpWindow* first = window();
    model()->setSelection(QStringLiteral("tray"));
    type(QStringLiteral("tray"));

    HelpWindowController::showHelp(sample("Other"));
    EXPECT_EQ(window(), first);
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("Guide"));
    EXPECT_EQ(model()->selection(), QStringLiteral("tray"));
    EXPECT_EQ(model()->searchText(), QStringLiteral("tray"));
}

// An unknown ID and a missing ID both leave the current selection untouched; only the ID of an
// existing topic changes it.
TEST_F(HelpWindowTest, SelectingATopicByID) {
    HelpWindowController::showHelp(sample(), QStringLiteral("long"));
    EXPECT_EQ(model()->selection(), QStringLiteral("long"));
    HelpWindowController::showHelp(sample(), QStringLiteral("no-such-topic"));
    EXPECT_EQ(model()->selection(), QStringLiteral("long"));
    HelpWindowController::showHelp(sample(), std::nullopt);
    EXPECT_EQ(model()->selection(), QStringLiteral("long"));
    HelpWindowController::showHelp(sample(), QStringLiteral("tray"));
    EXPECT_EQ(model()->selection(), QStringLiteral("tray"));
}

// Once the window is closed and its deletion delivered, the controller holds neither window nor
// view model, so the next showHelp builds both anew with intro selected and an empty search.
TEST_F(HelpWindowTest, ClosingStartsAfresh) {
    HelpWindowController::showHelp(sample());
    model()->setSelection(QStringLiteral("tray"));
    type(QStringLiteral("tray"));
    window()->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(model(), nullptr);

    HelpWindowController::showHelp(sample());
    EXPECT_EQ(model()->selection(), QStringLiteral("intro"));
    EXPECT_TRUE(sidebar()->searchField()->text().isEmpty());
}

TEST_F(HelpWindowTest, KeysThatCloseAndKeysThatDoNot) {
    struct KeyCase {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    };
    // Escape and Ctrl+W close the window, but Ctrl+Shift+W and Meta+W must not, so the close
    // shortcut matches the exact modifier set.
    for (const KeyCase& c : {KeyCase{"escape", Qt::Key_Escape, Qt::NoModifier, true},
                             KeyCase{"ctrlW", Qt::Key_W, Qt::ControlModifier, true},
                             KeyCase{"ctrlShiftW", Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, false},
                             KeyCase{"superW", Qt::Key_W, Qt::MetaModifier, false}}) {
        SCOPED_TRACE(c.name);
        HelpWindowController::showHelp(sample());
        HelpWindow* shown = window();
        // Both the window and QApplication are told the window is active, because window-level
        // shortcuts only reach an active window and the key is sent to the page inside it.
        shown->activateWindow();
        QApplication::setActiveWindow(shown);
        QTest::keyClick(detail()->page(), c.key, c.modifiers);
        // Closing posts the window's deletion; sending DeferredDelete makes window() report
        // nullptr before the check.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(window() == nullptr, c.closes);
        // A window left open by a key that does not close is closed here, so the next case opens a
        // fresh one instead of raising this one.
        if (window()) window()->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// With no topics the sidebar shows its noTopics placeholder, and the detail pane shows noTopic
// because nothing can be selected.
TEST_F(HelpWindowTest, EmptyContentShowsBothPlaceholders) {
    HelpWindowController::showHelp(HelpContent{{}, QStringLiteral("Help"), std::nullopt});
    EXPECT_EQ(sidebar()->state(), HelpSidebarView::State::noTopics);
    ASSERT_NE(sidebar()->placeholder(), nullptr);
    EXPECT_EQ(sidebar()->placeholder()->title(), QStringLiteral("No Help Topics"));
    EXPECT_EQ(sidebar()->placeholder()->description(),
              QStringLiteral("This app hasn't provided any help content yet."));
    EXPECT_EQ(detail()->state(), HelpDetailView::State::noTopic);
    EXPECT_EQ(detail()->placeholder()->title(), QStringLiteral("Select a Topic"));
    EXPECT_EQ(detail()->placeholder()->description(),
              QStringLiteral("Choose a topic from the sidebar to read it here."));
}

// A window opened again shows the placeholders' symbols made at the first opening: made afresh, each
// copy would also stay in Qt's pixmap cache.
TEST_F(HelpWindowTest, ThePlaceholdersSymbolsAreMadeOnce) {
    // Reads the pixmap cache key of the label named "symbol" in each placeholder; a missing label
    // fails the check and records 0, so the vectors can still be compared.
    const auto symbolsShown = [&] {
        std::vector<qint64> keys;
        for (ContentUnavailableView* view : {sidebar()->placeholder(), detail()->placeholder()}) {
            const auto* symbol = view ? view->findChild<QLabel*>(QStringLiteral("symbol")) : nullptr;
            EXPECT_NE(symbol, nullptr);
            keys.push_back(symbol ? symbol->pixmap().cacheKey() : 0);
        }
        return keys;
    };
    HelpWindowController::showHelp(HelpContent{{}, QStringLiteral("Help"), std::nullopt});
    const std::vector<qint64> first = symbolsShown();
    // Distinct keys show the two placeholders hold different pixmaps, so equal keys after
    // reopening cannot come from one shared image.
    EXPECT_NE(first[0], first[1]) << "two symbols";
    window()->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    HelpWindowController::showHelp(HelpContent{{}, QStringLiteral("Help"), std::nullopt});
    // Equal cache keys after the window is rebuilt mean the same pixmaps were reused rather than
    // drawn again.
    EXPECT_EQ(symbolsShown(), first);
}

TEST_F(HelpWindowTest, SearchListsHitsAndHighlightsThePage) {
    HelpWindowController::showHelp(sample());
    // The surrounding spaces are ignored: " tray " selects and marks exactly as "tray" would.
    type(QStringLiteral(" tray "));
    EXPECT_EQ(sidebar()->state(), HelpSidebarView::State::topics);
    // The hidden selection moved to the first match; its page shows as marked plain text.
    EXPECT_EQ(model()->selection(), QStringLiteral("tray"));
    EXPECT_EQ(detail()->state(), HelpDetailView::State::highlighted);
    // The highlighted view shows plain text: the heading's "# " marker is gone and the blank line
    // between blocks remains as "\n\n".
    EXPECT_EQ(detail()->highlighted()->toPlainText(), QStringLiteral("Tray\n\nThe tray item stands in."));

    QListWidget* list = sidebar()->topicList();
    ASSERT_EQ(list->count(), 2);  // the "Reference" header and the hit
    // A section's topics are grouped under a header row, which has no item flags and so can be
    // neither enabled nor selected.
    EXPECT_EQ(list->item(0)->data(HelpTopicDelegate::kind).toInt(), HelpTopicDelegate::header);
    EXPECT_EQ(list->item(0)->flags(), Qt::NoItemFlags);
    const QListWidgetItem* hit = list->item(1);
    // The range {0, 4} marks "Tray", the first four characters of "Tray Item"; the lowercase query
    // matched the capitalised title, so matching ignores case.
    EXPECT_EQ(hit->data(HelpTopicDelegate::highlightedTitle).value<HighlightedText>(),
              (HighlightedText{q("Tray Item"), {{0, 4}}}));
    // The snippet flattens the page: the heading and the paragraph are joined by a single space.
    EXPECT_EQ(hit->data(HelpTopicDelegate::snippet).value<HighlightedText>().text,
              q("Tray The tray item stands in."));
    EXPECT_EQ(list->currentItem(), hit);

    // Clearing the search shows every topic again, unmarked, and the rendered page.
    type(QString());
    // Without a search there are four rows: intro, which has no section, the Reference header, and
    // the long and tray topics.
    EXPECT_EQ(list->count(), 4);
    // A row without a match has no highlightedTitle role at all, rather than an empty highlight.
    EXPECT_FALSE(list->item(3)->data(HelpTopicDelegate::highlightedTitle).isValid());
    // Clearing the search keeps the selection that the search moved to.
    EXPECT_EQ(model()->selection(), QStringLiteral("tray"));
    EXPECT_EQ(detail()->state(), HelpDetailView::State::page);
}

// Matches are told apart from the selection: the page marks them in yellow, the sidebar in bold on
// a light tint of the accent.
TEST_F(HelpWindowTest, MatchesAreMarkedApartFromTheSelection) {
    HelpWindowController::showHelp(sample());
    type(QStringLiteral("tray"));
    HighlightingTextView* page = detail()->highlighted();
    const QColor selection = page->palette().color(QPalette::Highlight);
    QColor pageMark(255, 214, 10);  // the dark shade of the desktop's yellow: the help window is dark
    // The page mark is that yellow at 55% opacity, and the sidebar mark is the list's highlight
    // colour at 25%; both must differ from the selection colour.
    pageMark.setAlphaF(0.55f);
    QColor listMark = sidebar()->topicList()->palette().color(QPalette::Highlight);
    listMark.setAlphaF(0.25f);

    const auto formatAt = [page](int position) {
        QTextCursor cursor(page->document());
        cursor.setPosition(position + 1);  // the format of the character before the cursor
        return cursor.charFormat();
    };
    const QString text = page->toPlainText();
    const int match = static_cast<int>(text.indexOf(QStringLiteral("tray")));
    ASSERT_GE(match, 0);
    const QTextCharFormat pageFormat = formatAt(match);
    // The sidebar's format is taken from the delegate, built from the list's palette, rather than
    // read from a painted row.
    const QTextCharFormat listFormat = HelpTopicDelegate::matchFormat(sidebar()->topicList()->palette());
    struct Case {
        const char* name;
        QTextCharFormat format;
        QColor background;
        bool bold;
    };
    for (const Case& c :
         {Case{"page", pageFormat, pageMark, false}, Case{"sidebar", listFormat, listMark, true}}) {
        SCOPED_TRACE(c.name);
        // rgba() includes alpha, so the opacities set above must match exactly.
        EXPECT_EQ(c.format.background().color().rgba(), c.background.rgba());
        EXPECT_NE(c.format.background().color().rgba(), selection.rgba());
        EXPECT_EQ(c.format.fontWeight() == QFont::Bold, c.bold);
    }
    // Text between the matches stays unmarked.
    EXPECT_EQ(formatAt(static_cast<int>(text.indexOf(QStringLiteral("The")))).background().style(),
              Qt::NoBrush);
}

// A search with no hits leaves intro selected, but the detail pane still switches from the
// rendered page to the plain highlighted text.
TEST_F(HelpWindowTest, NoResultsKeepsTheTopicInTheDetailPane) {
    HelpWindowController::showHelp(sample());
    type(QStringLiteral("zebra"));
    EXPECT_EQ(sidebar()->state(), HelpSidebarView::State::noResults);
    // The query is quoted with curly quotes in the placeholder title.
    EXPECT_EQ(sidebar()->placeholder()->title(), q("No Results for “zebra”"));
    EXPECT_EQ(sidebar()->placeholder()->description(),
              QStringLiteral("Check the spelling or try a new search."));
    EXPECT_EQ(model()->selection(), QStringLiteral("intro"));
    EXPECT_EQ(detail()->state(), HelpDetailView::State::highlighted);
    EXPECT_EQ(detail()->highlighted()->toPlainText(),
              QStringLiteral("Introduction\n\nThe panel shows usage."));
}

// Making a row current selects its topic and re-renders the page without any event pumping.
TEST_F(HelpWindowTest, ChoosingARowSelectsItsTopic) {
    HelpWindowController::showHelp(sample());
    QListWidget* list = sidebar()->topicList();
    QListWidgetItem* tray = list->findItems(QStringLiteral("Tray Item"), Qt::MatchExactly).front();
    list->setCurrentItem(tray);
    EXPECT_EQ(model()->selection(), QStringLiteral("tray"));
    EXPECT_TRUE(detail()->page()->toPlainText().startsWith(QStringLiteral("Tray")));
    // Headers cannot be chosen.
    list->setCurrentItem(list->findItems(QStringLiteral("Reference"), Qt::MatchExactly).front());
    EXPECT_EQ(model()->selection(), QStringLiteral("tray"));
}

// Showing the same text with the same query must keep the reader's scroll position; only a new
// query scrolls, to its first match.
TEST_F(HelpWindowTest, SameQueryAndTextKeepTheScrollPosition) {
    HelpWindowController::showHelp(sample(), QStringLiteral("long"));
    type(QStringLiteral("line"));
    HighlightingTextView* text = detail()->highlighted();
    // Pumps events so the long page is laid out and the scroll bar has a maximum before it is
    // moved.
    QApplication::processEvents();
    text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum() / 2);
    const int scrolled = text->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    // A reload and a direct re-show of identical text and query are both tried, and the position
    // is checked after both.
    detail()->reload();
    text->showText(text->toPlainText(), QStringLiteral("line"));
    EXPECT_EQ(text->verticalScrollBar()->value(), scrolled);

    // A new query scrolls its first match into view: "needle" sits at the end.
    type(QStringLiteral("needle"));
    // The cursor lands at the start of the first match, and the scroll moves down far enough that
    // the cursor sits inside the viewport.
    EXPECT_EQ(text->textCursor().position(), text->toPlainText().indexOf(QStringLiteral("needle")));
    EXPECT_GT(text->verticalScrollBar()->value(), scrolled);
    EXPECT_TRUE(text->viewport()->rect().contains(text->cursorRect()));
}

// The find bar starts hidden and searches the rendered page, not the highlighted view.
TEST_F(HelpWindowTest, FindBarFindsInThePage) {
    HelpWindowController::showHelp(sample(), QStringLiteral("long"));
    FindBar* bar = detail()->findBar();
    EXPECT_FALSE(bar->isVisible());
    detail()->showFindBar();
    EXPECT_TRUE(bar->isVisible());
    bar->field()->setText(QStringLiteral("NEEDLE"));
    // Matching ignores case: the uppercase query selects the lowercase word.
    EXPECT_EQ(detail()->page()->textCursor().selectedText(), QStringLiteral("needle"));
    bar->field()->setText(QStringLiteral("nowhere to be found"));
    EXPECT_FALSE(bar->find(false));
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_NE(window(), nullptr);  // Escape closed the bar, not the window
}

// The frame store is a pair of functions backed by a local map: the first returns the saved frame
// for a name, or nullopt when there is none, and the second records one.
TEST_F(HelpWindowTest, FrameIsRestoredWhenOnAScreenAndSavedOnClose) {
    std::map<QString, QString> saved;
    controller().setFrameStore({[&](const QString& name) -> std::optional<QString> {
                                    const auto at = saved.find(name);
                                    return at == saved.end() ? std::nullopt
                                                             : std::optional<QString>(at->second);
                                },
                                [&](const QString& name, const QString& frame) { saved[name] = frame; }});
    // A frame is stored as "x y width height"; this one fits on the 800 x 600 test screen, so it
    // is applied as is.
    saved[QStringLiteral("MeterlarkHelpWindow")] = QStringLiteral("40 50 700 500");
    HelpWindowController::showHelp(sample());
    EXPECT_EQ(window()->geometry(), QRect(40, 50, 700, 500));
    window()->setGeometry(60, 70, 680, 480);
    window()->close();
    // Closing writes the window's current geometry back under the same name and in the same
    // format.
    EXPECT_EQ(saved[QStringLiteral("MeterlarkHelpWindow")], QStringLiteral("60 70 680 480"));

    // Frames from another or a larger screen, and unreadable ones: the window opens wholly on the
    // test screen (800 wide), with the saved size or its own where the screen has room for it, else
    // shrunk to fit.
    struct Case {
        const char* frame;
        std::optional<QSize> size;
    };
    for (const Case& c :
         {Case{"-90000 -90000 700 500", QSize(700, 500)}, Case{"300 200 1600 1000", std::nullopt},
          Case{"garbage", std::nullopt}, Case{"1 2 3", std::nullopt}}) {
        SCOPED_TRACE(c.frame);
        saved[QStringLiteral("MeterlarkHelpWindow")] = q(c.frame);
        HelpWindowController::showHelp(sample());
        const QRect available = window()->screen()->availableGeometry();
        EXPECT_TRUE(available.contains(window()->geometry()));
        if (c.size) {
            EXPECT_EQ(window()->size(), *c.size);
        } else {
            EXPECT_LT(window()->width(), available.width());
            EXPECT_LT(window()->height(), available.height());
            // At least 560 high, the window's own height, since the test screen has room for it.
            EXPECT_GE(window()->height(), 560);
        }
        window()->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A zero width also makes a frame unreadable, as do text that is not numbers and the wrong
    // number of fields.
    EXPECT_EQ(HelpWindow::parseFrame(QStringLiteral("1 2 0 4")), std::nullopt);
}

// The first Escape in the search field clears the search, in the field and in the model, and
// leaves the window open; only a second Escape, on an empty field, closes it.
TEST_F(HelpWindowTest, EscapeInTheSearchFieldClearsItFirst) {
    HelpWindowController::showHelp(sample());
    QLineEdit* search = sidebar()->searchField();
    type(QStringLiteral("tray"));
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(model()->searchText(), QString());
    ASSERT_NE(window(), nullptr);
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_EQ(window(), nullptr);
}

// The title is the app name, a space and the content's title; with no name it is the content's
// title alone, while an empty name still adds the space.
TEST(PathloreCommand, TitleFollowsTheAppName) {
    const HelpContent content{{}, QStringLiteral("Help"), std::nullopt};
    EXPECT_EQ(pathloreTitle(content, QStringLiteral("Meterlark")), QStringLiteral("Meterlark Help"));
    EXPECT_EQ(pathloreTitle(content, std::nullopt), QStringLiteral("Help"));
    EXPECT_EQ(pathloreTitle(content, QString()), QStringLiteral(" Help"));
}

// Installing with no application returns nullptr. A second install deletes the first action, so
// the application has exactly one help command, and it reaches widgets shown before and after
// installation but not menus.
TEST(PathloreCommand, InstalledOnceOnEveryWindowButMenus) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    EXPECT_EQ(AppKitPathlore::install(nullptr, sample(), QStringLiteral("Meterlark")), nullptr);

    QWidget before;
    before.show();
    QPointer<QAction> first = AppKitPathlore::install(app, sample(), QStringLiteral("Meterlark"));
    ASSERT_FALSE(first.isNull());
    QAction* action = AppKitPathlore::install(app, sample(), QStringLiteral("Meterlark"));
    ASSERT_NE(action, nullptr);
    // The QPointer turning null proves the first action was deleted, not merely detached.
    EXPECT_TRUE(first.isNull());  // the earlier one is gone
    EXPECT_EQ(AppKitPathlore::installedAction(app), action);
    EXPECT_EQ(app->findChildren<QAction*>(QStringLiteral("Pathlore.HelpCommand"), Qt::FindDirectChildrenOnly)
                  .size(),
              1);
    EXPECT_EQ(action->text(), QStringLiteral("Meterlark Help"));
    EXPECT_EQ(action->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::Key_F1), QKeySequence(Qt::CTRL | Qt::Key_Question)}));
    // The application-wide context lets F1 or Ctrl+? fire from any window.
    EXPECT_EQ(action->shortcutContext(), Qt::ApplicationShortcut);
    EXPECT_EQ(before.actions(), QList<QAction*>{action});

    QWidget later;
    later.show();
    EXPECT_EQ(later.actions(), QList<QAction*>{action});
    QMenu menu;
    menu.addAction(QStringLiteral("Item"));
    menu.show();
    EXPECT_FALSE(menu.actions().contains(action));

    // Triggering opens help with the content passed to install, so the window takes that content's
    // title, and the open menu is closed.
    action->trigger();
    ASSERT_NE(HelpWindowController::shared().window(), nullptr);
    EXPECT_EQ(HelpWindowController::shared().window()->windowTitle(), QStringLiteral("Guide"));
    EXPECT_FALSE(menu.isVisible());
    HelpWindowController::shared().window()->close();
    // Deleting the action removes the command before another test installs its own.
    delete action;
}

// carryOnEveryWindow adds an application action to each shown widget except menus, as the help
// command is added. Adding it twice still leaves one copy, and deleting it takes it off existing
// widgets and keeps it from new ones.
TEST(PathloreCommand, TheApplicationsOwnCommandsRideAlongOnEveryWindow) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    QAction* help = AppKitPathlore::install(app, sample(), QStringLiteral("Meterlark"));
    QWidget before;
    before.show();
    auto* quit = new QAction(QStringLiteral("Quit"), app);
    AppKitPathlore::carryOnEveryWindow(app, quit);
    AppKitPathlore::carryOnEveryWindow(app, quit);  // once is enough
    // The actions appear in the order they were handed out: help first, then quit.
    EXPECT_EQ(before.actions(), (QList<QAction*>{help, quit}));

    QWidget later;
    later.show();
    EXPECT_EQ(later.actions(), (QList<QAction*>{help, quit}));
    QMenu menu;
    menu.show();
    EXPECT_TRUE(menu.actions().isEmpty());

    // A deleted command leaves the windows and is not handed to new ones.
    delete quit;
    EXPECT_EQ(before.actions(), QList<QAction*>{help});
    QWidget last;
    last.show();
    EXPECT_EQ(last.actions(), QList<QAction*>{help});
    delete help;
}

}  // namespace
}  // namespace pathlore
