#include "fixtures/peer_transports.h"
#include "fixtures/renders.h"
#include "fixtures/test_data.h"
#include "fixtures/wait.h"
#include "fixtures/window_on_screen.h"
#include "home/quelm_file_home_state.h"
#include "window/chrome.h"
#include "window/header_bar.h"
#include "window/panes.h"
#include "window/quelm_file_home.h"
#include "window/widgets.h"

#include <QAccessible>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The window without a mouse: the Tab order, the lists reached with the keyboard, and what a
// screen reader is told of every control.
class AccessTest : public QObject, WindowOnScreen {
    Q_OBJECT

    QTemporaryDir m_local;

    // Connected, a listing with one selected row, a local folder of two files, and an update on
    // offer, so that every control of the window is shown and enabled.
    void everythingShown()
    {
        for (const char *name : {"a.txt", "b.txt"})
            writeWholeFile(QDir(m_local.path()).filePath(QString::fromLatin1(name)), QByteArray("x"));
        state().localPane().changeForTest([&](auto f) { f._localPath = QDir::toNativeSeparators(m_local.path()); });
        waitTask(state()._session().connectOver(std::make_unique<ScriptedPeer>()), 5000);
        QVERIFY(state()._session().isConnected());
        state().remoteListing().changeForTest([&](auto f) { f._status = ConnectionStatus::Connected; });
        const QDateTime when(QDate(2024, 3, 2), QTime(9, 5, 3));
        state().remoteListing().changeForTest([&](auto f) {
            f._remoteEntries = {
                {QStringLiteral("backups"), true, std::nullopt, when},
                {QStringLiteral("deploy.sh"), false, 2048, when},
                {QStringLiteral("notes.txt"), false, 0, std::nullopt},
            };
        });
        state().remoteListing().changeForTest([&](auto f) { f.selection.insert(QStringLiteral("deploy.sh")); });
        state().updates().changeForTest([&](auto f) { f._updateAvailable = true; });
        state().updates().changeForTest([&](auto f) { f._latestVersion = QStringLiteral("4.1.0"); });
        m_home->redrawNow();
    }

    // The widgets that Tab stops on, from the one that has the focus, until the focus comes back.
    static QList<QWidget *> tabRound(Qt::Key key)
    {
        QList<QWidget *> seen{QApplication::focusWidget()};
        for (int i = 0; i < 60; ++i) {
            QTest::keyClick(QApplication::focusWidget(), key);
            if (QApplication::focusWidget() == seen.first())
                return seen;
            seen.append(QApplication::focusWidget());
        }
        return seen;
    }

    static QString describe(const QList<QWidget *> &widgets)
    {
        QStringList names;
        for (QWidget *w : widgets)
            names.append(w ? QStringLiteral("%1 \"%2\"").arg(w->metaObject()->className(), w->accessibleName())
                           : QStringLiteral("none"));
        return names.join(QStringLiteral(", "));
    }

    static QString text(QWidget *widget, QAccessible::Text kind)
    {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
        return face ? face->text(kind) : QStringLiteral("(no interface)");
    }

private slots:
    void initTestCase() { configureApp(); }

    void init()
    {
        QVERIFY(m_local.isValid());
        QVERIFY(showHome());
    }

    void cleanup() { m_home.reset(); }

    // Tab runs through the header, then each pane's buttons, its path and its list, then the
    // footer, and passes over what is disabled or hidden; Shift+Tab runs the same way back.
    void tabVisitsTheControlsInOrder_data()
    {
        QTest::addColumn<bool>("everything");
        QTest::newRow("connected, a row selected, an update on offer") << true;
        QTest::newRow("at start") << false;
    }
    void tabVisitsTheControlsInOrder()
    {
        QFETCH(bool, everything);
        if (everything) {
            everythingShown();
        } else {
            state().localPane().changeForTest([&](auto f) { f._localPath.reset(); });
            m_home->redrawNow();
        }
        HeaderBar *header = m_home->header();
        LocalPane *local = m_home->localPane();
        ServerPane *server = m_home->serverPane();
        QueuePanel *queue = m_home->queuePanel();
        QList<QWidget *> expected{header->profileButton(), header->hostField(),
                                  header->portField(),     header->userField(),
                                  header->passField(),     header->passField()->suffixButton(),
                                  header->connectButton(), header->disconnectButton(),
                                  local->upButton(),       local->chooseFolderButton(),
                                  local->uploadButton(),   local->copyButton(),
                                  local->list(),           server->upButton(),
                                  server->refreshButton(), server->newFolderButton(),
                                  server->newFileButton(), server->downloadButton(),
                                  server->copyButton(),    server->list(),
                                  queue->updateButton(),   queue->downloadUpdateButton()};
        if (!everything) {
            // Disconnect and Download are disabled, no list is shown, no update is offered.
            for (QWidget *gone :
                 {static_cast<QWidget *>(header->disconnectButton()), static_cast<QWidget *>(server->downloadButton()),
                  static_cast<QWidget *>(local->list()), static_cast<QWidget *>(server->list()),
                  static_cast<QWidget *>(queue->downloadUpdateButton())})
                expected.removeOne(gone);
        }
        header->profileButton()->setFocus(Qt::TabFocusReason);
        const QList<QWidget *> forward = tabRound(Qt::Key_Tab);
        QVERIFY2(forward == expected, qPrintable(describe(forward)));
        QList<QWidget *> backward = tabRound(Qt::Key_Backtab);
        std::reverse(backward.begin() + 1, backward.end());
        QVERIFY2(backward == expected, qPrintable(describe(backward)));
    }

    // A list reached with Tab shows that it has the focus and takes select-all; every other key
    // leaves the rows, the selection and the folder as they are. A click hides the focus frame.
    void listsTakeSelectAllFromTheKeyboard_data()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("local") << false;
        QTest::newRow("server") << true;
    }
    void listsTakeSelectAllFromTheKeyboard()
    {
        QFETCH(bool, server);
        everythingShown();
        state().remoteListing().changeForTest([&](auto f) { f.selection.setKeys({}); });
        m_home->redrawNow();
        PaneCard *pane = server ? static_cast<PaneCard *>(m_home->serverPane()) : m_home->localPane();
        PaneListView *list = server ? m_home->serverPane()->list() : m_home->localPane()->list();
        const OrderedTextSet &selection =
            server ? state().remoteListing()._selRemote() : state().localPane()._selLocal();
        FocusHandle *handle = server ? state().serverPane()._remoteFocus() : state().localPane()._localFocus();

        pane->copyButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(pane->copyButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), list);
        QVERIFY(handle->hasFocus());
        QVERIFY(list->showsKeyboardFocus());
        if (server)
            saveRender(m_home.get(), QStringLiteral("window-server-list-keyboard-focus"));

        const QString remotePath = state().remoteListing()._remotePath();
        const std::optional<QString> localPath = state().localPane()._localPath();
        for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Delete,
                            Qt::Key_End, Qt::Key_PageDown, Qt::Key_Right}) {
            QTest::keyClick(list, key);
            QVERIFY2(selection.isEmpty(), qPrintable(QKeySequence(key).toString()));
            QCOMPARE(QApplication::focusWidget(), list);
        }
        QTest::qWait(3 * QuelmFileHome::FrameMilliseconds);
        QCOMPARE(state().remoteListing()._remotePath(), remotePath);
        QCOMPARE(state().localPane()._localPath(), localPath);
        QVERIFY(!state().localPane()._localAnchor() && !state().remoteListing()._remoteAnchor());

        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(selection.size(), server ? 3 : 2);

        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        QVERIFY(!list->showsKeyboardFocus());
        QCOMPARE(selection.size(), 1);
    }

    // Every control that Tab reaches has a name and a description for a screen reader: its label
    // and its tooltip (or its label again); an icon-only button is named by its tooltip. Names
    // and descriptions follow what the controls show.
    void controlsAreNamedForScreenReaders()
    {
        everythingShown();
        const QList<QWidget *> controls = m_home->findChildren<QWidget *>();
        int reached = 0;
        for (QWidget *w : controls) {
            if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(m_home.get()))
                continue;
            ++reached;
            QVERIFY2(!text(w, QAccessible::Name).isEmpty(), w->metaObject()->className());
            QVERIFY2(!text(w, QAccessible::Description).isEmpty(), qPrintable(text(w, QAccessible::Name)));
        }
        QCOMPARE(reached, m_home->tabOrder().size());

        HeaderBar *header = m_home->header();
        ServerPane *server = m_home->serverPane();
        // clang-format off
        const QList<std::tuple<QWidget *, QString, QString>> expected{
            {header->hostField(), "Host", "Server host name or address"},
            {header->passField(), "Pass", "Password of the user"},
            {header->passField()->suffixButton(), "Show password", "Show password"},
            {header->connectButton(), "Connect", "Connect"},
            {header->profileButton(), "Profiles", "Profiles"},
            {header->statusChip(), "Connected", "Connection status"},
            {m_home->localPane()->chooseFolderButton(), "Choose folder", "Choose folder"},
            {m_home->localPane()->uploadButton(), "Upload ↑", "Upload selected"},
            {m_home->localPane()->copyButton(), "Copy path", "Copy path"},
            {server->downloadButton(), "Download ↓", "Download selected"},
            {server->list(), "Server", "Entries of the server folder"},
            {m_home->queuePanel()->updateButton(), "Update", "Check for updates"},
            {m_home->queuePanel()->downloadUpdateButton(), "Download Update", "Download Update"},
            {m_home->queuePanel()->updateChip(), "Update 4.1.0", "Update check failed: Offline"},
        };
        // clang-format on
        for (const auto &[w, name, description] : expected) {
            QCOMPARE(text(w, QAccessible::Name), name);
            QCOMPARE(text(w, QAccessible::Description), description);
        }

        // Rows: the name, then the second line, the date and whether the row is selected.
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(server->list());
        QVERIFY(list);
        QCOMPARE(list->childCount(), 3);
        // clang-format off
        const QList<std::pair<QString, QString>> rows{
            {"backups", "Folder, 2024-03-02 09:05:03"},
            {"deploy.sh", "2048 bytes, 2024-03-02 09:05:03, selected"},
            {"notes.txt", "0 bytes"},
        };
        // clang-format on
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(list->child(i)->text(QAccessible::Name), rows[i].first);
            QCOMPARE(list->child(i)->text(QAccessible::Description), rows[i].second);
        }

        // What changes on screen changes for the screen reader.
        QTest::mouseClick(header->passField()->suffixButton(), Qt::LeftButton);
        state().remoteListing().changeForTest([&](auto f) { f.selection.setKeys({}); });
        state().remoteListing().changeForTest([&](auto f) { f._status = ConnectionStatus::Disconnected; });
        m_home->redrawNow();
        QCOMPARE(text(header->passField()->suffixButton(), QAccessible::Name), QStringLiteral("Hide password"));
        QCOMPARE(text(server->downloadButton(), QAccessible::Description), QStringLiteral("Select items to download"));
        QCOMPARE(text(header->statusChip(), QAccessible::Name), QStringLiteral("Disconnected"));
        QCOMPARE(list->child(1)->text(QAccessible::Description), QStringLiteral("2048 bytes, 2024-03-02 09:05:03"));
    }

    // Enter and Return press the focused button as Space does, with no other key held.
    void enterPressesTheFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("pressed");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
        QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false;
        QTest::newRow("Ctrl+Enter") << int(Qt::Key_Enter) << int(Qt::ControlModifier) << false;
    }
    void enterPressesTheFocusedButton()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, pressed);
        everythingShown();
        const QString parent = QFileInfo(m_local.path()).absolutePath();
        QAbstractButton *up = m_home->localPane()->upButton();
        QAbstractButton *eye = m_home->header()->passField()->suffixButton();
        QAbstractButton *profiles = m_home->header()->profileButton();
        for (QAbstractButton *button : {up, eye, profiles}) {
            button->setFocus(Qt::TabFocusReason);
            QSignalSpy clicked(button, &QAbstractButton::clicked);
            QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QCOMPARE(clicked.size(), pressed ? 1 : 0);
            if (QMenu *menu = m_home->header()->findChild<QMenu *>(QStringLiteral("profileMenu")))
                menu->close();
        }
        QCOMPARE(state().localPane()._localPath() == QDir::toNativeSeparators(parent), pressed);
        QCOMPARE(state().fields()._showPass(), pressed);
    }

    // Return on Connect, then Return again at once: the second one must not land on the control
    // after the disabled button (the local Up); the same after Disconnect.
    void returnTwiceOnConnectAndDisconnect()
    {
        everythingShown();
        const QString local = state().localPane()._localPath().value_or(QString());
        HeaderBar *header = m_home->header();
        for (ThemeButton *button : {header->disconnectButton(), header->connectButton()}) {
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, Qt::Key_Return);
            if (button == header->connectButton())
                state().remoteListing().changeForTest(
                    [&](auto f) { f._loading = true; });  // what a connect under way shows
            m_home->redrawNow();
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(header->passField()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCOMPARE(state().localPane()._localPath().value_or(QString()), local);
        }
    }

    // The toggle in the Pass field is a button of its own for the keyboard: Space flips the
    // masking, and the field draws the focus around it.
    void eyeToggleWorksFromTheKeyboard()
    {
        BannerField *pass = m_home->header()->passField();
        QAbstractButton *eye = pass->suffixButton();
        pass->setFocus(Qt::TabFocusReason);
        QTest::keyClick(pass, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), eye);
        QTest::keyClick(eye, Qt::Key_Space);
        QCOMPARE(state().fields()._showPass(), true);
        QTRY_COMPARE(pass->echoMode(), QLineEdit::Normal);
        saveRender(m_home->header(), QStringLiteral("header-eye-keyboard-focus"));
    }
};

QTEST_MAIN(AccessTest)
#include "tst_access.moc"
