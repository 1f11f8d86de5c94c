/*
 * Exercises the server and local lists of a real home window with synthetic clicks, keys, tooltips
 * and drops, then compares the application state, the models and the painted pixels. init() builds
 * a new window for each test and cleanup() destroys it, so nothing in m_home carries over. Tests
 * put paths and entries into the state with changeForTest() and call redrawNow() to bring the
 * widgets up to date before they aim at a row. showServerRows() connects to a scripted peer that
 * refuses all requests, so anything a test starts on the server ends quickly with an error.
 * Results that arrive through the event loop are awaited with the QTRY macros.
 */
#include "fixtures/peer_transports.h"
#include "fixtures/renders.h"
#include "fixtures/test_data.h"
#include "fixtures/wait.h"
#include "fixtures/window_on_screen.h"
#include "home/quelm_file_home_state.h"
#include "window/dialogs.h"
#include "window/header_bar.h"
#include "window/pane_lists.h"
#include "window/panes.h"
#include "window/quelm_file_home.h"
#include "window/theme.h"
#include "window/widgets.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

// The rows of both panes offscreen: clicks with modifiers, double clicks, select-all, the actions
// menu, the local listing, and what the rows paint.
class PaneViewsTest : public QObject, WindowOnScreen {
    Q_OBJECT

    PaneListView *serverList() { return m_home->serverPane()->list(); }
    // Both lists are looked up on each call and not kept, because m_home is replaced between
    // tests.
    PaneListView *localList() { return m_home->localPane()->list(); }

    void showServerRows()
    {
        // The peer refuses every request, so that a listing started by a row ends at once.
        auto peer = std::make_unique<ScriptedPeer>();
        // The callback needs the peer after ownership has moved to the session, so it captures
        // this plain pointer. It stays valid as long as the peer itself, which also holds the
        // callback.
        ScriptedPeer *p = peer.get();
        // The reply repeats the request's id so that it can be matched to its request. The text
        // "refused" comes back in the transfer errors that
        // transferButtonsMenuAndDropStartTransfers() checks.
        peer->onRequest = [p](const ScriptedPeer::Request &r) { p->reply(ScriptedPeer::status(r.id, 4, "refused")); };
        waitTask(state()._session().connectOver(std::move(peer)), 5000);
        QVERIFY(state()._session().isConnected());
        const QDateTime when(QDate(2024, 3, 2), QTime(9, 5, 3));
        // Path and entries are written straight into the state, so the rows appear without a
        // listing from the peer.
        state().remoteListing().changeForTest([&](auto f) { f._remotePath = QStringLiteral("/srv"); });
        // Tests address these rows by number: 0 and 1 are folders, 2 to 4 are files. Row 3,
        // "notes.txt", has neither size nor date and covers the missing values. Inserting or
        // reordering entries shifts the rows that clicks and expected selections refer to.
        state().remoteListing().changeForTest([&](auto f) {
            f._remoteEntries = {
                {QStringLiteral("backups"), true, std::nullopt, when},
                {QStringLiteral("public_html"), true, std::nullopt, when},
                {QStringLiteral("deploy.sh"), false, 2048, when},
                {QStringLiteral("notes.txt"), false, std::nullopt, std::nullopt},
                {QStringLiteral("site.tar.gz"), false, 73400320, when},
            };
        });
        // Carries the new state into the model. Row rectangles taken before this would belong to
        // the earlier rows.
        m_home->redrawNow();
        QCOMPARE(m_home->serverPane()->listArea()->currentWidget(), serverList());
    }

    static QPoint rowCentre(PaneListView *list, int row)
    {
        // The rectangle is in viewport coordinates, which is why the mouse events are sent to the
        // viewport and not to the list itself.
        return list->visualRect(list->model()->index(row, 0)).center();
    }

    static void click(PaneListView *list, int row, Qt::KeyboardModifiers held = {})
    {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, held, rowCentre(list, row));
    }

    // As the system delivers one: the first press makes a click, the second a double click.
    static void doubleClick(PaneListView *list, int row)
    {
        click(list, row);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rowCentre(list, row));
    }

    // The background at the left edge of each row, as painted.
    QList<bool> paintedSelection(PaneListView *list)
    {
        // Selection lives in the state, so the window is redrawn first; otherwise the picture
        // could show the rows as they were before the last click.
        m_home->redrawNow();
        const QImage shot = list->viewport()->grab().toImage();
        QList<bool> selected;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QPoint at = list->visualRect(list->model()->index(row, 0)).topLeft() + QPoint(3, 3);
            // The grabbed image is in device pixels while row rectangles are in logical ones. At a
            // ratio of 2, the probe for a row starting at (0, 30) is (3, 33) and is read at (6,
            // 66).
            const QColor seen = shot.pixelColor(at * shot.devicePixelRatio());
            // The colour depends on the row as well as on the selection, so each pixel is compared
            // with the selected shade of its own row.
            selected.append(seen == theme::zebra(row, true));
            // A pixel that is not the selected shade must be exactly the unselected one, so a
            // wrong colour is not taken for "not selected". QCOMPARE contains a plain return,
            // which would not compile in a function that returns a list; the lambda gives it a
            // void function to leave.
            if (!selected.last())
                [&] { QCOMPARE(seen, theme::zebra(row, false)); }();
        }
        return selected;
    }

    static QStringList names(const QAbstractItemModel *model)
    {
        // data() without a role reads the display text, which is the entry's name in both panes.
        QStringList out;
        for (int row = 0; row < model->rowCount(); ++row)
            out.append(model->index(row, 0).data().toString());
        return out;
    }

private slots:
    void initTestCase() { configureApp(); }

    void init()
    {
        QVERIFY(showHome());
        // Starts each test with no local folder, the state in which the pane shows its prompt and
        // not a list.
        state().localPane().changeForTest([&](auto f) { f._localPath.reset(); });
        m_home->redrawNow();
    }

    void cleanup() { m_home.reset(); }

    void serverRowsShowTheEntries()
    {
        showServerRows();
        QAbstractItemModel *model = serverList()->model();
        QCOMPARE(names(model), (QStringList{"backups", "public_html", "deploy.sh", "notes.txt", "site.tar.gz"}));
        // Folders show a word in place of a size, and a file without a known size reads as "0
        // bytes".
        const QStringList details{"Folder", "Folder", "2048 bytes", "0 bytes", "73400320 bytes"};
        for (int row = 0; row < model->rowCount(); ++row) {
            QCOMPARE(model->index(row, 0).data(paneroles::Detail).toString(), details[row]);
            QCOMPARE(serverList()->visualRect(model->index(row, 0)).height(), 30);
        }
        QCOMPARE(model->index(2, 0).data(paneroles::Date).toString(), QStringLiteral("2024-03-02 09:05:03"));
        // A missing date is shown as nothing at all.
        QCOMPARE(model->index(3, 0).data(paneroles::Date).toString(), QString());
        QVERIFY(serverList()->uniformItemSizes());
        // Qt's own selection is switched off. What is selected is kept in the remote listing's
        // state and painted from there, so tests must ask the state or the pixels, not the
        // selection model.
        QCOMPARE(serverList()->selectionMode(), QAbstractItemView::NoSelection);

        // The actions button says what it is.
        const QPoint button = serverList()->actionsRect(2).center();
        // The event carries the position twice: in viewport coordinates to find what is under it,
        // and in screen coordinates to place the tip.
        QHelpEvent tip(QEvent::ToolTip, button, serverList()->viewport()->mapToGlobal(button));
        QApplication::sendEvent(serverList()->viewport(), &tip);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("Actions"));
    }

    void clicksWithModifiersSelectServerRows()
    {
        showServerRows();
        PaneListView *list = serverList();
        using Sel = QList<bool>;
        // A plain click selects the row and gives its list the focus, both as a widget and in the
        // state's own focus object, which select-all relies on.
        click(list, 1);
        QCOMPARE(state().remoteListing()._selRemote().items(), QStringList{"public_html"});
        QVERIFY(list->hasFocus());
        QVERIFY(state().serverPane()._remoteFocus()->hasFocus());
        // Ctrl adds row 3 to row 1 and makes 3 the anchor. Shift on row 4 then takes in 3 to 4
        // without dropping row 1, which leaves rows 1, 3 and 4 selected.
        click(list, 3, Qt::ControlModifier);
        click(list, 4, Qt::ShiftModifier);  // the range 3..4 from the anchor 3
        QCOMPARE(state().remoteListing()._selRemote().items(),
                 (QStringList{"public_html", "notes.txt", "site.tar.gz"}));
        // A Shift click moves the anchor to the row clicked, so the next range starts there and
        // not at the old anchor.
        QCOMPARE(state().remoteListing()._remoteAnchor(), 4);
        QCOMPARE(paintedSelection(list), (Sel{false, true, false, true, true}));
        QVERIFY(m_home->serverPane()->downloadButton()->isEnabled());

        // Row 1 was selected, so this removes it, leaves 3 and 4, and puts the anchor on 1. The
        // following Shift click covers 1 to 3, where 1 and 2 are unselected, so the whole range is
        // added and rows 1 to 4 are selected.
        click(list, 1, Qt::MetaModifier);   // Cmd toggles as Ctrl does
        click(list, 3, Qt::ShiftModifier);  // 3..1: not all selected, so all are added
        QCOMPARE(paintedSelection(list), (Sel{false, true, true, true, true}));
        // The anchor is now 3 and rows 1 to 3 are all selected, so the range is taken away and row
        // 4 alone remains. Toggling row 4 after that empties the selection.
        click(list, 1, Qt::ShiftModifier);  // 1..3 are all selected now: they are removed
        QCOMPARE(state().remoteListing()._selRemote().items(), QStringList{"site.tar.gz"});
        QCOMPARE(state().remoteListing()._remoteAnchor(), 1);
        click(list, 4, Qt::ControlModifier);
        QVERIFY(state().remoteListing()._selRemote().isEmpty());
        QCOMPARE(paintedSelection(list), (Sel{false, false, false, false, false}));
        // The button follows the selection: with nothing selected there is nothing to download.
        // paintedSelection() has just redrawn the window, so its state is current.
        QVERIFY(!m_home->serverPane()->downloadButton()->isEnabled());
    }

    void doubleClickOnServerRows_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("selection");
        // Row 2 is a file, so path and selection are expected to be the same as before the double
        // click.
        QTest::newRow("file: nothing but the focus") << 2 << "/srv" << QStringList{"backups", "notes.txt"};
        // Row 1 is a folder: its name is added to "/srv", and the selection and anchor of the
        // folder left behind are dropped.
        QTest::newRow("folder opens") << 1 << "/srv/public_html" << QStringList{};
    }

    void doubleClickOnServerRows()
    {
        QFETCH(int, row);
        QFETCH(QString, path);
        QFETCH(QStringList, selection);
        showServerRows();
        click(serverList(), 0);
        // Leaves rows 0 and 3 selected with the anchor on 3, a state that any trace of the double
        // click would disturb.
        click(serverList(), 3, Qt::ControlModifier);
        doubleClick(serverList(), row);
        QCOMPARE(state().remoteListing()._remotePath(), path);
        QCOMPARE(state().remoteListing()._selRemote().items(), selection);
        // No selection goes with no anchor here. The anchor is a row number, and it would point at
        // an unrelated entry in the newly opened folder.
        QCOMPARE(state().remoteListing()._remoteAnchor(),
                 selection.isEmpty() ? std::optional<int>() : std::optional<int>(3));
        QVERIFY(serverList()->hasFocus());
        // The state changes at once, but the pane shows the new path only after a redraw, so this
        // one is retried.
        QTRY_COMPARE(m_home->serverPane()->path(), path);
        QTRY_VERIFY(!state().remoteListing()._loading());  // the listing is refused and ends
    }

    void actionsMenuActsOnItsRowOnly()
    {
        showServerRows();
        click(serverList(), 0);
        click(serverList(), 1, Qt::ControlModifier);
        // Rows 0 and 1 are selected, and this copy is compared after each use of a menu: opening
        // one or acting through it must not touch the selection, even on row 3, which is not part
        // of it.
        const QStringList selected = state().remoteListing()._selRemote().items();

        struct Case {
            int row;
            bool editEnabled;
        };
        // Row 0 is a folder and row 3 a file; the edit entry is enabled for the file alone.
        for (const Case c : {Case{0, false}, Case{3, true}}) {
            const QPoint button = serverList()->actionsRect(c.row).center();
            // The press lands on the actions button inside the row, not on the row's centre as in
            // click(), so it opens the menu and does not select the row.
            QTest::mousePress(serverList()->viewport(), Qt::LeftButton, {}, button);
            QTest::mouseRelease(serverList()->viewport(), Qt::LeftButton, {}, button);
            QMenu *menu = m_home->serverPane()->actionsMenu();
            QVERIFY(menu);
            QTRY_VERIFY(menu->isVisible());
            QStringList texts;
            QList<bool> enabled;
            for (QAction *a : menu->actions()) {
                texts.append(a->text());
                enabled.append(a->isEnabled());
            }
            QCOMPARE(texts, (QStringList{"Download ↓", "Edit (Notepad)", "Rename", "Delete"}));
            QCOMPARE(enabled, (QList<bool>{true, c.editEnabled, true, true}));
            // The action's data names the editor apart from the visible text, so the wording can
            // differ from what the code acts on.
            QCOMPARE(menu->actions().at(1)->data().toString(), QStringLiteral("edit_notepad"));
            QCOMPARE(state().remoteListing()._selRemote().items(), selected);
            if (c.editEnabled)
                saveRender(menu, QStringLiteral("server-actions-menu"));
            // Closed without a choice: nothing happens.
            QTest::keyClick(menu, Qt::Key_Escape);
            // The pane gives null once the menu has closed, which may take a turn of the event
            // loop. The local menu pointer must not be used from here on.
            QTRY_VERIFY(!m_home->serverPane()->actionsMenu());
            QVERIFY(m_home->dialogs().openDialogs().isEmpty());
        }

        // "Rename" and "Delete" of an unselected row ask about that row only.
        for (const auto &[action, asks] :
             {std::pair{2, "Rename \"notes.txt\" to:"}, std::pair{3, "Delete file \"notes.txt\"?"}}) {
            const QPoint button = serverList()->actionsRect(3).center();
            QTest::mousePress(serverList()->viewport(), Qt::LeftButton, {}, button);
            QTest::mouseRelease(serverList()->viewport(), Qt::LeftButton, {}, button);
            QMenu *menu = m_home->serverPane()->actionsMenu();
            QVERIFY(menu);
            // The index counts the entries in the order checked above: 2 is "Rename" and 3 is
            // "Delete". trigger() acts without a mouse and leaves the menu open, so it is closed
            // separately.
            menu->actions().at(action)->trigger();
            menu->close();
            QTRY_COMPARE(m_home->dialogs().openDialogs().size(), 1);
            ThemedDialog *dialog = m_home->dialogs().openDialogs().first();
            // A rename asks in the dialog's title, while a delete has the title "Confirm" and asks
            // in a label. Collecting both lets one check serve the two dialogs.
            QStringList texts{dialog->title()};
            for (const QLabel *label : dialog->findChildren<QLabel *>())
                texts.append(label->text());
            QVERIFY2(texts.contains(QString::fromUtf8(asks)), qPrintable(texts.join(QStringLiteral(" | "))));
            // Dismissing counts as no answer, so neither the rename nor the delete is carried out
            // and the rows stay as they are for the next round.
            m_home->dialogs().dismissAll();
            QTRY_VERIFY(m_home->dialogs().openDialogs().isEmpty());
            QCOMPARE(state().remoteListing()._selRemote().items(), selected);
        }
    }

    void transferButtonsMenuAndDropStartTransfers()
    {
        showServerRows();  // every request is refused, so each transfer ends "Failed"
        QTemporaryDir local;
        const QString file = QDir(local.path()).filePath(QStringLiteral("up.txt"));
        // Opening for writing creates an empty file, and the temporary QFile closes it again at
        // the end of the statement.
        QFile(file).open(QIODevice::WriteOnly);
        state().localPane().changeForTest([&](auto f) { f._localPath = local.path(); });
        // Local rows are selected by full path, so this has the same effect as selecting the row
        // of "up.txt".
        state().localPane().changeForTest([&](auto f) { f.selection.insert(file); });

        click(serverList(), 2);
        QTRY_VERIFY(m_home->serverPane()->downloadButton()->isEnabled());
        QTest::mouseClick(m_home->serverPane()->downloadButton(), Qt::LeftButton);
        // The count is awaited after each of the four ways to start a transfer, which also fixes
        // the order that the list of entries below depends on.
        QTRY_COMPARE(state().queue()._transfers().size(), 1);
        // Row 2 is still selected while the menu of row 3 is used. The second transfer must be
        // "notes.txt", not "deploy.sh" again.
        const QPoint button = serverList()->actionsRect(3).center();
        QTest::mousePress(serverList()->viewport(), Qt::LeftButton, {}, button);
        QTest::mouseRelease(serverList()->viewport(), Qt::LeftButton, {}, button);
        QMenu *menu = m_home->serverPane()->actionsMenu();
        QVERIFY(menu);
        menu->actions().at(0)->trigger();
        menu->close();
        QTRY_COMPARE(state().queue()._transfers().size(), 2);
        QTest::mouseClick(m_home->localPane()->uploadButton(), Qt::LeftButton);
        QTRY_COMPARE(state().queue()._transfers().size(), 3);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(file)});
        // A drop is preceded by an enter event, as in a real drag. The enter turns on the pane's
        // drag mark and the drop turns it off and starts the upload.
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_home->serverPane()->dropTarget(), &enter);
        QVERIFY(state().serverPane()._dragRemote());
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_home->serverPane()->dropTarget(), &drop);
        QVERIFY(!state().serverPane()._dragRemote());
        QTRY_COMPARE(state().queue()._transfers().size(), 4);

        QStringList entries;
        for (const auto &t : state().queue()._transfers()) {
            // Each transfer fails on its own time, so its status is awaited before its error text
            // is read.
            QTRY_COMPARE(t->status(), TransferItem::Failed);
            QVERIFY2(t->error().contains(QStringLiteral("refused")), qPrintable(t->error()));
            entries << directionText(t->direction()) + t->fileName();
        }
        QCOMPARE(entries, (QStringList{"↓deploy.sh", "↓notes.txt", "↑up.txt", "↑up.txt"}));
        // Index 1 is "notes.txt", whose entry has no size; the transfer then counts a total of 0.
        QCOMPARE(state().queue()._transfers()[1]->totalBytes(), 0);  // no size in the listing
    }

    void localRowsFollowTheFolder()
    {
        LocalPane *pane = m_home->localPane();
        // With no folder chosen, the stacked area shows the message page in place of the list.
        QCOMPARE(pane->listArea()->currentWidget(), pane->message());
        QCOMPARE(pane->message()->text(), QStringLiteral("Select a local folder…"));

        QTemporaryDir root;
        const QString folder = QDir::toNativeSeparators(QDir(root.path()).filePath(QStringLiteral("shown")));
        QVERIFY(QDir().mkpath(folder));
        // "b.txt" is written before "a.txt" and the folder "A" is made last, so the expected order
        // below shows folders first and then names, not the order of creation.
        writeWholeFile(QDir(folder).filePath(QStringLiteral("b.txt")), QByteArray(12, 'x'));
        writeWholeFile(QDir(folder).filePath(QStringLiteral("a.txt")), QByteArray(3, 'x'));
        QVERIFY(QDir(folder).mkdir(QStringLiteral("A")));
        state().localPane().changeForTest([&](auto f) { f._localPath = folder; });
        m_home->redrawNow();
        QCOMPARE(pane->listArea()->currentWidget(), pane->list());
        QCOMPARE(names(pane->model()), (QStringList{"A", "a.txt", "b.txt"}));
        // The local pane shows the bare number of bytes, unlike the server pane, which adds the
        // word.
        QCOMPARE(pane->model()->index(2, 0).data(paneroles::Detail).toString(), QStringLiteral("12"));

        // Redraws that change nothing on disk do not read the folder again...
        const int listings = pane->listings();
        for (int i = 0; i < 5; ++i)
            m_home->redrawNow();
        QCOMPARE(pane->listings(), listings);
        // ...a file written by someone else shows up at the next redraw...
        writeWholeFile(QDir(folder).filePath(QStringLiteral("c.txt")), QByteArray(1, 'x'));
        // No redraw is forced here: the pane has to notice the new file by itself while the event
        // loop runs.
        QTRY_COMPARE(names(pane->model()), (QStringList{"A", "a.txt", "b.txt", "c.txt"}));
        // ...and a folder that is gone leaves a blank list.
        QVERIFY(QDir(folder).removeRecursively());
        QTRY_COMPARE(pane->model()->rowCount(), 0);
        // A vanished folder keeps the list page with no rows and does not fall back to the
        // message, since a path is still set. The up button stays enabled as a way out.
        QCOMPARE(pane->listArea()->currentWidget(), pane->list());
        QVERIFY(pane->upButton()->isEnabled());
    }

    void localClicksAndDoubleClicks()
    {
        QTemporaryDir root;
        const QString folder = QDir::toNativeSeparators(root.path());
        QVERIFY(QDir(folder).mkdir(QStringLiteral("A")));
        writeWholeFile(QDir(folder).filePath(QStringLiteral("a.txt")), QByteArray(3, 'x'));
        writeWholeFile(QDir(folder).filePath(QStringLiteral("b.txt")), QByteArray(3, 'x'));
        state().localPane().changeForTest([&](auto f) { f._localPath = folder; });
        m_home->redrawNow();
        PaneListView *list = localList();
        // Builds paths with native separators, the form in which the state holds them; with
        // forward slashes the comparisons would fail on Windows.
        const auto path = [&](const char *name) { return QDir::toNativeSeparators(QDir(folder).filePath(name)); };

        // Row 0 is the folder "A", so rows 1 and 2 are "a.txt" and "b.txt", and the Shift click
        // selects both.
        click(list, 1);
        click(list, 2, Qt::ShiftModifier);
        QCOMPARE(state().localPane()._selLocal().items(), (QStringList{path("a.txt"), path("b.txt")}));
        QCOMPARE(paintedSelection(list), (QList<bool>{false, true, true}));
        doubleClick(list, 2);  // a file: the selection stays
        QCOMPARE(state().localPane()._selLocal().items(), (QStringList{path("a.txt"), path("b.txt")}));
        QCOMPARE(state().localPane()._localAnchor(), 2);
        doubleClick(list, 0);  // a folder opens
        QCOMPARE(state().localPane()._localPath(), path("A"));
        QVERIFY(state().localPane()._selLocal().isEmpty());
        QTRY_COMPARE(m_home->localPane()->path(), path("A"));
        // The opened folder is empty, so no row may be left over from the one before it.
        QCOMPARE(list->model()->rowCount(), 0);
    }

    // Select-all acts on the pane whose list has the keyboard focus, with Ctrl or Cmd and A alone.
    void selectAllFollowsTheFocus()
    {
        QTemporaryDir root;
        const QString folder = QDir::toNativeSeparators(root.path());
        for (const char *name : {"x.txt", "y.txt", "z.txt"})
            writeWholeFile(QDir(folder).filePath(name), QByteArray(1, 'x'));
        state().localPane().changeForTest([&](auto f) { f._localPath = folder; });
        // Comes after the local path is set, so the redraw inside it fills both lists.
        showServerRows();

        click(localList(), 0);
        QVERIFY(state().localPane()._localFocus()->hasFocus());
        // Shift is one modifier too many, so the shortcut is not taken and the one clicked row
        // stays the only selection.
        QTest::keyClick(localList(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(state().localPane()._selLocal().size(), 1);
        QTest::keyClick(localList(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(state().localPane()._selLocal().size(), 3);
        QVERIFY(state().remoteListing()._selRemote().isEmpty());

        click(serverList(), 2);
        QVERIFY(!state().localPane()._localFocus()->hasFocus());
        QTest::keyClick(serverList(), Qt::Key_A, Qt::MetaModifier);
        QCOMPARE(state().remoteListing()._selRemote().size(), 5);
        // Selecting all server rows leaves the local selection as it was: the panes do not share
        // one.
        QCOMPARE(state().localPane()._selLocal().size(), 3);
        QCOMPARE(paintedSelection(serverList()), (QList<bool>{true, true, true, true, true}));

        // A header field takes the focus; there Ctrl+A selects the field's text.
        state().remoteListing().changeForTest([&](auto f) { f.selection.setKeys({}); });
        BannerField *host = m_home->header()->hostField();
        host->setText(QStringLiteral("files.example.org"));
        QTest::mouseClick(host, Qt::LeftButton);
        QVERIFY(!state().serverPane()._remoteFocus()->hasFocus());
        // The server selection was emptied beforehand, so if the key were still taken as
        // select-all for the pane, its five rows would show up in the last check.
        QTest::keyClick(host, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(host->selectedText(), QStringLiteral("files.example.org"));
        QVERIFY(state().remoteListing()._selRemote().isEmpty());
    }

    // Both panes take a drop as a copy, even when the source proposes a move (Shift held), so
    // that the source never deletes the originals; a drag that can only move is refused.
    void dropsAreCopiesOnly_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<int>("offered");
        QTest::addColumn<bool>("taken");
        // The offered actions pass through the data table as a plain int and are turned back into
        // Qt::DropActions in the test.
        const int copyOrMove = int(Qt::CopyAction | Qt::MoveAction);
        QTest::newRow("local, copy or move offered") << false << copyOrMove << true;
        QTest::newRow("server, copy or move offered") << true << copyOrMove << true;
        QTest::newRow("local, only move offered") << false << int(Qt::MoveAction) << false;
        QTest::newRow("server, only move offered") << true << int(Qt::MoveAction) << false;
    }
    void dropsAreCopiesOnly()
    {
        QFETCH(bool, server);
        QFETCH(int, offered);
        QFETCH(bool, taken);
        QTemporaryDir local;
        const QString file = QDir(local.path()).filePath(QStringLiteral("keep.txt"));
        writeWholeFile(file, QByteArray(4, 'x'));
        // The local pane needs a folder to drop into. The dropped file already lies in that
        // folder, so the drop can end with its row selected there.
        state().localPane().changeForTest([&](auto f) { f._localPath = local.path(); });
        m_home->redrawNow();
        QWidget *target = server ? m_home->serverPane()->dropTarget() : m_home->localPane()->dropTarget();
        const auto actions = Qt::DropActions(offered);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(file)});

        // Enter, move and drop are sent in the order of a real drag, and each is accepted or
        // refused by itself. Accepting only the first would not be enough, as the source looks at
        // the later answers too.
        QDragEnterEvent enter(QPoint(20, 20), actions, &mime, Qt::LeftButton, Qt::ShiftModifier);
        QCOMPARE(enter.proposedAction(), Qt::MoveAction);  // Shift held
        QApplication::sendEvent(target, &enter);
        QCOMPARE(enter.isAccepted(), taken);
        QDragMoveEvent move(QPoint(22, 22), actions, &mime, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(target, &move);
        QCOMPARE(move.isAccepted(), taken);
        QDropEvent drop(QPointF(22, 22), actions, &mime, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(target, &drop);
        QCOMPARE(drop.isAccepted(), taken);
        // Accepting the proposed action as it stands would report a move here, so the pane has to
        // set the copy action itself on all three events. In a refused drag the action has no
        // meaning and is not checked.
        if (taken) {
            QCOMPARE(enter.dropAction(), Qt::CopyAction);
            QCOMPARE(move.dropAction(), Qt::CopyAction);
            QCOMPARE(drop.dropAction(), Qt::CopyAction);
        }
        // The drag marks must be off at the end, whether the drop was taken or refused.
        QVERIFY(!state().localPane()._dragLocal() && !state().serverPane()._dragRemote());
        // This test does not call showServerRows(), so there is no connection. The server pane
        // still accepts the drop, and the refusal comes later as a message to the user.
        if (server) {  // not connected: nothing to upload to
            if (taken)
                QTRY_COMPARE(state().services().currentSnack().value_or(QString()),
                             QStringLiteral("Connect to the server first."));
        } else {
            // Taking a local drop selects the file in the pane; after a refused one it must not be
            // selected.
            QCOMPARE(state().localPane()._selLocal().contains(QDir::toNativeSeparators(file)), taken);
        }
        QVERIFY(QFile::exists(file));
    }

    // A copy into the shown folder changes sizes, not the folder: the pane reads it again every
    // so often while the copy runs and once when it ends, and not at every redraw.
    void localRowsFollowACopyInTheShownFolder()
    {
        LocalPane *pane = m_home->localPane();
        QTemporaryDir root;
        const QString folder = QDir::toNativeSeparators(root.path());
        const QString file = QDir(folder).filePath(QStringLiteral("big.bin"));
        writeWholeFile(file, QByteArray(10, 'x'));
        state().localPane().changeForTest([&](auto f) { f._localPath = folder; });
        m_home->redrawNow();
        // Reads what the model holds at the moment and does not redraw, so a new size can appear
        // only when the pane has read the folder again.
        const auto shownSize = [pane] { return pane->model()->index(0, 0).data(paneroles::Detail).toString(); };
        QCOMPARE(shownSize(), QStringLiteral("10"));

        // Tells the queue that a copy is writing into this folder, which starts the repeated
        // reading. It is paired with endLocalActivity() below.
        state().queue().beginLocalActivity(folder);
        QFile grow(file);
        QVERIFY(grow.open(QIODevice::Append));
        grow.write(QByteArray(90, 'x'));
        // Pushes the 90 bytes out to the file while it stays open, so its size becomes 10 + 90 =
        // 100 as in a running copy.
        grow.flush();
        const int before = pane->listings();
        QTRY_COMPARE_WITH_TIMEOUT(shownSize(), QStringLiteral("100"), 3000);
        QTest::qWait(2000);
        const int during = pane->listings() - before;
        // The lower limit shows that reading goes on during the copy, the upper one that it keeps
        // to its interval. The 2 extra reads allow for the time spent before the fixed wait. With
        // an interval of 500 ms, for example, 2 to 6 reads would pass.
        QVERIFY2(during >= 2 && during <= 2000 / TransferQueue::LocalRereadMs + 2, qPrintable(QString::number(during)));

        grow.write(QByteArray(900, 'x'));
        // Closed before the activity ends, so the last read finds all 1000 bytes. In the other
        // order it could show a size that nothing would correct.
        grow.close();
        state().queue().endLocalActivity(folder);
        // The short limit of 200 ms asks for a read caused by the end of the copy itself.
        QTRY_COMPARE_WITH_TIMEOUT(shownSize(), QStringLiteral("1000"), 200);
        // Nothing runs any more: redraws alone do not read the folder.
        const int after = pane->listings();
        // Three intervals are enough for a timer that had not been stopped to show up in the
        // count.
        QTest::qWait(3 * TransferQueue::LocalRereadMs);
        for (int i = 0; i < 5; ++i)
            m_home->redrawNow();
        QCOMPARE(pane->listings(), after);
    }

    // Server text in a tooltip is shown as it is, never read as markup.
    void serverTextInTooltipsIsPlain()
    {
        showServerRows();
        // Besides tags and an ampersand the name holds "%2", which a later QString::arg() would
        // replace if the name were used as part of a pattern.
        const QString name = QStringLiteral("<b>bold</b> & <i>%2</i>");
        state().remoteListing().changeForTest([&](auto f) { f._remoteEntries.append({name, false, 1, std::nullopt}); });
        m_home->redrawNow();
        // The new entry is the last one. With the five from showServerRows() there are six, so its
        // row is 5.
        const QPoint at = rowCentre(serverList(), int(state().remoteListing()._remoteEntries().size()) - 1);
        QHelpEvent tip(QEvent::ToolTip, at, serverList()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(serverList()->viewport(), &tip);
        QTRY_VERIFY(!QToolTip::text().isEmpty());
        // Reads the tip the way Qt shows rich text. If the name was escaped, its plain text is the
        // name again, character by character; if not, the tags would be taken as markup and vanish
        // from it.
        QTextDocument shown;
        shown.setHtml(QToolTip::text());
        QCOMPARE(shown.toPlainText(), name);
        // A name without special characters passes through unchanged.
        QCOMPARE(plainToolTip(QStringLiteral("deploy.sh")), QStringLiteral("deploy.sh"));
    }

    void renderSelection()
    {
        QTemporaryDir root;
        const QString folder = QDir::toNativeSeparators(root.path());
        QVERIFY(QDir(folder).mkdir(QStringLiteral("Invoices")));
        QVERIFY(QDir(folder).mkdir(QStringLiteral("Photos")));
        // The sizes are the real lengths of the files written below, and the long name makes the
        // pane show text that does not fit its column.
        const QList<std::pair<const char *, int>> files{
            {"budget-2024.xlsx", 18432},
            {"index.html", 5120},
            {"logo.png", 40960},
            {"a-very-long-file-name-that-does-not-fit-into-the-local-pane.tar.gz", 1048576},
            {"notes.md", 812},
            {"site.css", 2311}};
        for (const auto &[name, size] : files)
            writeWholeFile(QDir(folder).filePath(name), QByteArray(size, 'x'));
        state().localPane().changeForTest([&](auto f) { f._localPath = folder; });
        showServerRows();
        state().remoteListing().changeForTest([&](auto f) { f._status = ConnectionStatus::Connected; });
        state().fields()._hostInput()->setText(QStringLiteral("files.example.org"));
        state().remoteListing().changeForTest([&](auto f) {
            f._remoteEntries.append(
                {QStringLiteral("README"), false, 12, QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59))});
        });
        m_home->redrawNow();
        // With folders first and then names in order, rows 0 and 1 are the folders and row 2 is
        // the long name. The clicks select rows 2 to 4 and row 7, so the picture has a block, a
        // gap and a single row.
        click(localList(), 2);
        click(localList(), 4, Qt::ShiftModifier);
        click(localList(), 7, Qt::ControlModifier);
        click(serverList(), 1);
        click(serverList(), 2, Qt::ControlModifier);
        click(serverList(), 4, Qt::ControlModifier);
        // Rests the pointer on the actions button of row 3, which is not selected, so the picture
        // can include its hover look.
        QTest::mouseMove(serverList()->viewport(), serverList()->actionsRect(3).center());

        m_home->redrawNow();
        // Gives the window three frames of its own redraw cycle to settle before the picture is
        // taken. The picture is saved and not compared with anything here.
        QTest::qWait(3 * QuelmFileHome::FrameMilliseconds);
        saveRender(m_home.get(), QStringLiteral("window-selection"));
    }
};

QTEST_MAIN(PaneViewsTest)
#include "tst_pane_views.moc"
