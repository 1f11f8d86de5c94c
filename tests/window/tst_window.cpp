/*
 * Drives the main window of a real state through Qt Test and compares what the widgets show with
 * what the state holds. Each private slot is a test. Qt Test calls init before and cleanup after
 * every data row, so the rows share no window. A test changes the state through changeForTest or
 * works a widget with mouse, keys and drag events, then reads the other side. Changes reach the
 * widgets through a delayed redraw, so a test either calls redrawNow or waits with a QTRY macro
 * before it looks. The helpers set up a session, sample entries, drags and statuses, and save
 * pictures of the window.
 */
#include "fixtures/peer_transports.h"
#include "fixtures/renders.h"
#include "fixtures/transfer_texts.h"
#include "fixtures/wait.h"
#include "fixtures/window_on_screen.h"
#include "home/quelm_file_home_state.h"
#include "window/chrome.h"
#include "window/dialogs.h"
#include "window/header_bar.h"
#include "window/icons.h"
#include "window/panes.h"
#include "window/quelm_file_home.h"
#include "window/theme.h"
#include "window/widgets.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cmath>

// The main window offscreen over a real state: enabling rules, the fields, the chip, the pane
// bodies, drops and the redraw per frame; and renders of key states for a person to look at.
class WindowTest : public QObject, WindowOnScreen {
    Q_OBJECT

    static qreal luminance(const QColor &c)
    {
        // Undoes the sRGB transfer curve: dark values lie on a straight part, the rest on a power
        // curve. A channel of 0.5 becomes ((0.5 + 0.055) / 1.055)^2.4, about 0.21, so half the
        // coded value is far less than half the light.
        auto channel = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        // The weights add up to 1, so black gives 0 and white gives 1. The contrast formula in
        // headerFieldShowsTheFocus relies on that range.
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    }

    // Brings up the session over a scripted peer, so no network is needed. A failing QVERIFY
    // returns from this helper only and not from the test that called it.
    void connectScripted()
    {
        waitTask(state()._session().connectOver(std::make_unique<ScriptedPeer>()), 5000);
        QVERIFY(state()._session().isConnected());
    }

    // The order and the number of entries matter: serverBodyAndButtons expects "deploy.sh" at row
    // 2, after the two folders. Folders carry no size, which is different from the size 0 of
    // "notes.txt".
    static QList<RemoteEntry> someEntries()
    {
        // A fixed date keeps the pictures the same from run to run.
        const QDateTime when(QDate(2024, 3, 2), QTime(9, 5, 3));
        return {
            {QStringLiteral("backups"), true, std::nullopt, when},
            {QStringLiteral("public_html"), true, std::nullopt, when},
            {QStringLiteral("deploy.sh"), false, 2048, when},
            {QStringLiteral("notes.txt"), false, 0, when},
            {QStringLiteral("site.tar.gz"), false, 73400320, when},
        };
    }

    // Saves a picture of the whole window as the state stands now. Tests that need an open dialog
    // or a snack bar in the picture must have it open before they call this.
    void render(const QString &name)
    {
        // Draws state changes that were made without an announcement; the wait below is for the
        // layouts and would not bring them in.
        m_home->redrawNow();
        QTest::qWait(3 * QuelmFileHome::FrameMilliseconds);  // let the layouts settle
        const QPixmap shot = saveRender(m_home.get(), name);
        // The picture is measured in device pixels and the window in logical ones: at a ratio of
        // 2, a window 1280 wide must give a picture 2560 wide.
        QCOMPARE(shot.size(), m_home->size() * shot.devicePixelRatio());
    }

    // Sends the enter or the leave half of a drag straight to the target, without a real pointer.
    // The drop itself is left to the test.
    static void sendDrag(QWidget *target, bool enter)
    {
        if (enter) {
            // The event keeps only a pointer to the data. That is enough here because sendEvent
            // returns after the target has handled the event, while mime is still alive.
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/report.pdf"))});
            QDragEnterEvent event(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &event);
            // A target that does not accept the enter event gets no moves and no drop from a real
            // drag.
            QVERIFY(event.isAccepted());
        } else {
            QDragLeaveEvent event;
            QApplication::sendEvent(target, &event);
        }
    }

private:
    // The masked password is drawn from its first character, whole, at the text margin: the
    // character under the margin's edge is the first one, not one scrolled in from the right.
    bool passShowsItsStart()
    {
        // Asks the field which cursor position lies under a point near its left edge. A text
        // scrolled to the left would answer with a higher position than 0.
        BannerField *pass = m_home->header()->passField();
        pass->grab();  // the field places its text as it paints
        // Two pixels past the margin lands within the left part of the first character, where the
        // nearest cursor position is 0 and not 1.
        const int edge = pass->contentsRect().left() + pass->textMargins().left() + 2;
        return pass->cursorPositionAt(QPoint(edge, pass->height() / 2)) == 0;
    }

    // The state's own statuses come through the state; any other text, which the state cannot
    // hold, goes to the chip itself.
    void showStatus(const QString &status)
    {
        // Looks the status up by its shown text, so the data rows can use plain strings for both
        // routes.
        for (ConnectionStatus known : {ConnectionStatus::NotConnected, ConnectionStatus::Connecting,
                                       ConnectionStatus::Connected, ConnectionStatus::Disconnected})
            if (statusText(known) == status) {
                // The lambda takes f by value, yet its writes are seen in the state afterwards: f
                // refers to the state's fields and is not a copy of them.
                state().remoteListing().changeForTest([&](auto f) { f._status = known; });
                m_home->redrawNow();
                return;
            }
        // The state is drawn first and the text set after it, since a redraw writes the state's
        // own status to the chip and would replace the text given here.
        m_home->redrawNow();
        m_home->header()->statusChip()->setStatus(status);
    }

private slots:
    // Runs once, before the first window is made.
    void initTestCase() { configureApp(); }

    // When this fails, Qt Test skips the test function for that row, so the tests can use m_home
    // without checking it.
    void init() { QVERIFY(showHome()); }

    // Runs after a failed row too, so what that row left open does not stay for the next.
    void cleanup() { m_home.reset(); }

    // Checks the values a user meets before touching anything; no state is changed and nothing is
    // redrawn by hand here.
    void firstDrawingShowsTheInitialState()
    {
        HeaderBar *header = m_home->header();
        QCOMPARE(m_home->windowTitle(), QStringLiteral("Quelm File"));
        QCOMPARE(header->hostField()->text(), QString());
        QCOMPARE(header->portField()->text(), QStringLiteral("22"));
        QCOMPARE(header->userField()->text(), QStringLiteral("root"));
        QCOMPARE(header->passField()->echoMode(), QLineEdit::Password);
        QCOMPARE(header->statusChip()->look().text, QStringLiteral("Not connected"));
        QVERIFY(header->logo()->hasImage());
        // The style hints survive the application's style sheet.
        QCOMPARE(header->passField()->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 300);
        // 0x2022 is the bullet. The field is passed along because a style may answer this hint
        // differently for each widget.
        QCOMPARE(header->passField()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                         header->passField()),
                 0x2022);
        QCOMPARE(m_home->serverPane()->path(), QStringLiteral("/"));
        QCOMPARE(m_home->queuePanel()->height(), QueuePanel::Height);
        QCOMPARE(m_home->queuePanel()->versionLabel()->text(), QStringLiteral("v4.0.0"));
        // These are the widths at the window's default size, where the fields have all the room
        // they ask for. headerFits covers the narrower case.
        for (auto [field, width, placeholder] :
             {std::tuple{header->hostField(), 170, "Host"}, std::tuple{header->portField(), 72, "Port"},
              std::tuple{header->userField(), 130, "User"}, std::tuple{header->passField(), 150, "Pass"}}) {
            QCOMPARE(field->width(), width);
            QCOMPARE(field->placeholderText(), QString::fromUtf8(placeholder));
        }
        // The local card takes a third of the width, the server card two thirds.
        const int local = m_home->localPane()->width();
        // The check is server = 2 * local with two pixels to spare for rounding: 400 and 802 pass,
        // 400 and 803 do not.
        const int server = m_home->serverPane()->width();
        QVERIFY2(qAbs(server - 2 * local) <= 2, qPrintable(QStringLiteral("%1 / %2").arg(local).arg(server)));
    }

    // Goes through the menu twice: with no profiles saved, and with one short and one very long
    // name. Then it picks the second profile and looks at what that fills in.
    void profilesMenu()
    {
        HeaderBar *header = m_home->header();
        QCOMPARE(header->profileButton()->label(), QStringLiteral("Profiles"));
        QCOMPARE(header->profileButton()->shownText(), QStringLiteral("Profiles"));  // once cut by rounding
        QCOMPARE(header->profileButton()->toolTip(), QStringLiteral("Profiles"));
        // Between the title and the Host field.
        const QPoint button = header->profileButton()->mapTo(header, QPoint(0, 0));
        // The button and the Host field are both mapped to the header, since positions relative to
        // different parents could not be compared.
        QVERIFY(button.x() > 150 && button.x() < header->hostField()->mapTo(header, QPoint(0, 0)).x());

        // Turns a menu into a list of strings, so that order, separators and enabling are compared
        // in one step. A separator becomes "--" and a disabled entry gets "(off) " in front.
        auto texts = [](QMenu *menu) {
            QStringList out;
            for (QAction *a : menu->actions())
                out << (a->isSeparator() ? QStringLiteral("--")
                                         : QStringLiteral("%1%2").arg(a->isEnabled() ? "" : "(off) ", a->text()));
            return out;
        };
        // The menu shows the state at the moment it is built, so it is deleted after the check and
        // a new one is built once there are profiles.
        QMenu *first = header->buildProfileMenu();
        QCOMPARE(texts(first),
                 (QStringList{"Auto-connect: OFF", "--", "Save current as profile", "(off) Delete selected profile",
                              "--", "(off) No profiles saved"}));
        delete first;

        const QString longName = QStringLiteral("A profile with a very long name that the menu must cut short, "
                                                "since nobody reads this far anyway & more");
        // The profiles go in before the selected id is set, so the id "1" names a profile that is
        // already there.
        state().profiles().changeForTest([&](auto f) {
            f._profiles = {SftpProfile{"1", "Prod", "prod.example", 22, "root", "pw"},
                           SftpProfile{"2", longName, "h", 22, "u", {}}};
        });
        state().profiles().changeForTest([&](auto f) { f._selectedProfileId = QStringLiteral("1"); });
        state().profiles().changeForTest([&](auto f) { f._autoConnect = true; });
        m_home->redrawNow();
        QCOMPARE(header->profileButton()->label(), QStringLiteral("Prod"));
        // The label is the full name and is set by the redraw, while the shown text depends on the
        // button's width, which a later layout pass may still change.
        QTRY_COMPARE(header->profileButton()->shownText(), QStringLiteral("Prod"));
        QMenu *menu = header->buildProfileMenu();
        const QStringList shown = texts(menu);
        // The first six entries are fixed text. The seventh is the long name, checked on its own
        // because where it is cut is not fixed.
        QCOMPARE(shown.mid(0, 6),
                 (QStringList{"Auto-connect: ON", "--", "Save current as profile", "Delete selected profile", "--",
                              "Prod"}));
        // 0x2026 is the ellipsis character. The length check makes sure that something was really
        // left out.
        QVERIFY2(shown[6].endsWith(QChar(0x2026)) && shown[6].size() < longName.size(), qPrintable(shown[6]));
        // The entry carries the profile's id, so a choice finds the right profile even though the
        // text is cut and two names could look alike.
        QCOMPARE(menu->actions()[6]->data().toString(), QStringLiteral("2"));
        // The check mark is the gold filled circle on the selected profile only.
        const QImage marked = menu->actions()[5]->icon().pixmap(16, 16).toImage();
        // Entry 5 is the selected profile and entry 6 the other one. The selected icon is read
        // near the top of its middle column and must be gold; the other is read at its centre and
        // must be fully transparent.
        const QImage unmarked = menu->actions()[6]->icon().pixmap(16, 16).toImage();
        QCOMPARE(marked.pixelColor(8, 3), theme::Seed);
        QVERIFY(unmarked.pixelColor(8, 8).alpha() == 0);
        // popup returns at once, unlike exec, so the test goes on and can take its picture while
        // the menu is open.
        menu->popup(header->profileButton()->mapToGlobal(QPoint(0, header->profileButton()->height() + 4)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        saveRender(menu, QStringLiteral("profiles-menu"));
        render(QStringLiteral("profiles-button"));

        // Choosing a profile fills the fields; it neither connects nor disconnects.
        menu->actions()[6]->trigger();
        // The fields are read only after the selection has arrived. "h" is the host of the second
        // profile, and the untouched status shows that choosing started no connection.
        QTRY_COMPARE(state().profiles()._selectedProfileId(), std::optional<QString>("2"));
        QCOMPARE(header->hostField()->text(), QStringLiteral("h"));
        QCOMPARE(statusText(state().remoteListing()._status()), QStringLiteral("Not connected"));
        menu->close();
    }

    // The rows fix which condition wins: a running load comes first, then a missing connection,
    // then an empty folder, and only then the rows. That is why kept entries stay hidden without a
    // connection and "busy" covers them during a listing.
    void serverBodyAndButtons_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("entries");
        QTest::addColumn<QString>("shows");  // a message, "busy" or "rows"
        QTest::newRow("never connected, old rows kept") << false << false << true << "Not connected.";
        QTest::newRow("connected, empty folder") << true << false << false << "Dosja bosh";
        QTest::newRow("connected with rows") << true << false << true << "rows";
        QTest::newRow("listing runs") << true << true << true << "busy";
        QTest::newRow("connect runs") << false << true << false << "busy";
    }

    void serverBodyAndButtons()
    {
        QFETCH(bool, connected);
        QFETCH(bool, loading);
        QFETCH(bool, entries);
        QFETCH(QString, shows);
        if (connected)
            connectScripted();
        // Set after the session is up, so the row's value stands whatever connecting did to the
        // flag.
        state().remoteListing().changeForTest([&](auto f) { f._loading = loading; });
        if (entries)
            state().remoteListing().changeForTest([&](auto f) { f._remoteEntries = someEntries(); });
        m_home->redrawNow();

        HeaderBar *header = m_home->header();
        // Connect depends on loading alone and stays enabled while connected. Disconnect follows
        // the session here; the attempt that still runs is covered by
        // disconnectEndsAConnectThatRuns.
        QCOMPARE(header->connectButton()->isEnabled(), !loading);
        QCOMPARE(header->disconnectButton()->isEnabled(), connected);

        ServerPane *pane = m_home->serverPane();
        // The list area shows one page at a time. The list and the message are pages themselves,
        // while the busy indicator sits inside its page, hence isAncestorOf there and a direct
        // comparison for the others.
        QWidget *page = pane->listArea()->currentWidget();
        // Checked in every row, so an indicator that keeps spinning on a hidden page is noticed
        // too.
        QCOMPARE(pane->busyIndicator()->isSpinning(), shows == QStringLiteral("busy"));
        if (shows == QStringLiteral("busy")) {
            QVERIFY(pane->busyIndicator()->isVisible());
            QVERIFY(page->isAncestorOf(pane->busyIndicator()));
        } else if (shows == QStringLiteral("rows")) {
            QCOMPARE(page, pane->list());
            QCOMPARE(pane->list()->model()->rowCount(), someEntries().size());
            // Row 2 is the third of someEntries, so this also shows that the model keeps the order
            // it is given.
            QCOMPARE(pane->list()->model()->index(2, 0).data().toString(), QStringLiteral("deploy.sh"));
            QCOMPARE(pane->list()->visualRect(pane->list()->model()->index(1, 0)).height(), RemoteListModel::RowHeight);
            QCOMPARE(pane->list()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        } else {
            QCOMPARE(page, pane->message());
            QCOMPARE(pane->message()->text(), shows);
        }
        // The connection buttons call the state: a click on Disconnect ends the session.
        if (connected && !loading) {
            // The session ends and the widgets follow over several turns of the event loop, so
            // these steps wait. The message must return to "Not connected." even in the row that
            // still had entries.
            QTest::mouseClick(header->disconnectButton(), Qt::LeftButton);
            QTRY_VERIFY(!state()._session().isConnected());
            QTRY_COMPARE(header->statusChip()->look().text, QStringLiteral("Disconnected"));
            QTRY_COMPARE(pane->message()->text(), QStringLiteral("Not connected."));
            QVERIFY(!header->disconnectButton()->isEnabled());
        }
    }

    // While "Connecting…" shows, Disconnect is the way out of the attempt.
    void disconnectEndsAConnectThatRuns()
    {
        // Status and loading flag are set by hand, with no session behind them. The "connect runs"
        // row has the flag without this status and expects Disconnect disabled, so it is the
        // status that enables the button here.
        state().remoteListing().changeForTest([&](auto f) { f._status = ConnectionStatus::Connecting; });
        state().remoteListing().changeForTest([&](auto f) { f._loading = true; });
        m_home->redrawNow();
        HeaderBar *header = m_home->header();
        QVERIFY(!header->connectButton()->isEnabled());
        QVERIFY(header->disconnectButton()->isEnabled());
        QTest::mouseClick(header->disconnectButton(), Qt::LeftButton);
        QTRY_COMPARE(header->statusChip()->look().text, QStringLiteral("Disconnected"));
        // A plain check on purpose: once the chip reads "Disconnected", the loading flag must
        // already be down. Only the buttons may need another redraw.
        QVERIFY(!state().remoteListing()._loading());
        QTRY_VERIFY(header->connectButton()->isEnabled());
        QVERIFY(!header->disconnectButton()->isEnabled());
    }

    // Each row gives the text and cursor position to start from and the input to add. In "paste in
    // the middle", "x3 y" is reduced to "3" and goes in at position 1 of "12", giving "132".
    void portFieldKeepsOnlyDigits_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("result");
        // clang-format off
        QTest::newRow("typed letters dropped") << "" << 0 << false << "8a0b" << "80";
        QTest::newRow("pasted digits kept in order") << "" << 0 << true << "8a0b2" << "802";
        QTest::newRow("paste in the middle") << "12" << 1 << true << "x3 y" << "132";
        QTest::newRow("paste without digits changes nothing") << "22" << 2 << true << "abc" << "22";
        // clang-format on
    }

    void portFieldKeepsOnlyDigits()
    {
        QFETCH(QString, start);
        QFETCH(int, cursor);
        QFETCH(bool, paste);
        QFETCH(QString, input);
        QFETCH(QString, result);
        BannerField *port = m_home->header()->portField();
        // The text is set through the state and must be in the field at once, because the cursor
        // position set below counts on it.
        state().fields()._portInput()->setText(start);
        QCOMPARE(port->text(), start);
        port->setFocus();
        port->setCursorPosition(cursor);
        // A paste reaches the field as one string and typing as one character at a time, so the
        // digits must be picked out in both cases.
        if (paste) {
            QGuiApplication::clipboard()->setText(input);
            QTest::keyClick(port, Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(port, input);
        }
        QCOMPARE(port->text(), result);
        // The state must hold the filtered text as well; a filter that only changed the display
        // would pass the check above.
        QCOMPARE(state().fields()._portInput()->text(), result);
    }

    // Follows the text both ways: keys typed in the Host field arrive in the state, and a name set
    // in the state arrives in the User field.
    void fieldsFollowTheStateAndTheUser()
    {
        BannerField *host = m_home->header()->hostField();
        host->setFocus();
        QTest::keyClicks(host, QStringLiteral("files.example.org"));
        QCOMPARE(state().fields()._hostInput()->text(), QStringLiteral("files.example.org"));
        state().fields()._userInput()->setText(QStringLiteral("ana"));
        QCOMPARE(m_home->header()->userField()->text(), QStringLiteral("ana"));
        // Typing in the middle keeps the cursor where the user put it.
        host->setCursorPosition(5);
        // The x goes in after "files", so the cursor moves from 5 to 6. If the state's echo set
        // the whole text again, the cursor would jump to the end, at 18.
        QTest::keyClick(host, Qt::Key_X);
        QCOMPARE(host->cursorPosition(), 6);
        QCOMPARE(state().fields()._hostInput()->text(), QStringLiteral("filesx.example.org"));
    }

    // The chip knows exactly four texts; anything else, the empty string included, falls back to
    // "Not connected" in red. "Connecting…" needs the single ellipsis character.
    void statusChip_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        // clang-format off
        QTest::newRow("connected") << "Connected" << "Connected" << "green";
        QTest::newRow("connecting") << "Connecting…" << "Connecting…" << "orange";
        QTest::newRow("disconnected") << "Disconnected" << "Disconnected" << "grey";
        QTest::newRow("not connected") << "Not connected" << "Not connected" << "red";
        QTest::newRow("three dots are not the ellipsis") << "Connecting..." << "Not connected" << "red";
        QTest::newRow("any other text") << "Whatever" << "Not connected" << "red";
        QTest::newRow("empty") << "" << "Not connected" << "red";
        // clang-format on
    }

    void statusChip()
    {
        QFETCH(QString, status);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        // The four known texts go through the state and the last three rows straight to the chip.
        showStatus(status);
        StatusChip *chip = m_home->header()->statusChip();
        QCOMPARE(chip->look().text, text);
        const QColor c = chip->look().color;
        // hslHue gives -1 for a colour without hue, which would pass as red in the hue <= 10 test,
        // so grey is decided first, by saturation.
        const int hue = c.hslHue();
        const bool grey = c.hslSaturationF() < 0.1f;
        // Red needs two ranges since hues wrap around at 360: 350 and 5 are both red. A colour
        // outside all the ranges yields its own name, which then shows in the failure message.
        const QString seen = grey     ? QStringLiteral("grey")
            : hue >= 80 && hue <= 160 ? QStringLiteral("green")
            : hue >= 15 && hue <= 45  ? QStringLiteral("orange")
            : hue <= 10 || hue >= 345 ? QStringLiteral("red")
                                      : c.name();
        QCOMPARE(seen, colour);
        QVERIFY(chip->width() >= chip->sizeHint().width());
    }

    // The button is found by its action, as a line edit can hold several tool buttons.
    void eyeToggleFlipsMasking()
    {
        BannerField *pass = m_home->header()->passField();
        const QList<QToolButton *> buttons = pass->findChildren<QToolButton *>();
        QToolButton *eye = nullptr;
        for (QToolButton *b : buttons)
            if (b->defaultAction() == m_home->header()->eyeToggle())
                eye = b;
        QVERIFY(eye);
        // The password starts masked, so the first click shows it and the second hides it again.
        for (bool shown : {true, false}) {
            QTest::mouseClick(eye, Qt::LeftButton);
            // The state changes within the click. The echo mode follows with the redraw and is
            // waited for.
            QCOMPARE(state().fields()._showPass(), shown);
            QTRY_COMPARE(pass->echoMode(), shown ? QLineEdit::Normal : QLineEdit::Password);
            QCOMPARE(eye->toolTip(), shown ? QStringLiteral("Hide password") : QStringLiteral("Show password"));
        }
    }

    // Checks the button in both conditions, together with the tooltip that tells the user why it
    // is disabled.
    void downloadFollowsTheRemoteSelection()
    {
        ThemeButton *download = m_home->serverPane()->downloadButton();
        QCOMPARE(download->text(), QStringLiteral("Download ↓"));
        QVERIFY(!download->isEnabled());
        QCOMPARE(download->toolTip(), QStringLiteral("Select items to download"));
        // The selection alone draws nothing. notifyChanged then takes the ordinary path of a
        // delayed redraw, which is why the next step waits and redrawNow is not called.
        state().remoteListing().changeForTest([&](auto f) { f.selection.insert(QStringLiteral("notes.txt")); });
        state().notifyChanged();
        QTRY_VERIFY(download->isEnabled());
        QCOMPARE(download->toolTip(), QStringLiteral("Download selected"));
        // Every other pane button is enabled, connected or not.
        for (ThemeButton *b : {m_home->serverPane()->upButton(), m_home->serverPane()->refreshButton(),
                               m_home->serverPane()->newFolderButton(), m_home->serverPane()->newFileButton(),
                               m_home->localPane()->upButton(), m_home->localPane()->chooseFolderButton(),
                               m_home->localPane()->uploadButton()})
            QVERIFY2(b->isEnabled(), qPrintable(b->text()));
    }

    // Counts redraws to show that a burst of announcements is gathered into one drawing and that
    // this drawing has the last values.
    void manyChangesRedrawOncePerFrame()
    {
        // A redraw still due from showing the window would be counted with the others, so it is
        // let through first.
        QTRY_VERIFY(!m_home->redrawPending());
        const int before = m_home->redrawCount();
        for (int i = 0; i < 50; ++i) {
            // Even steps set Connecting and odd ones Connected. The last step is 49, so
            // "Connected" is what the single redraw must show.
            state().remoteListing().changeForTest(
                [&](auto f) { f._status = i % 2 ? ConnectionStatus::Connected : ConnectionStatus::Connecting; });
            state().notifyChanged();
            // The announcement arrives; the frame's timer does not get its turn however long the
            // loop takes on a busy machine.
            QCoreApplication::sendPostedEvents();
        }
        QCOMPARE(m_home->redrawCount(), before);  // nothing drawn synchronously
        QTRY_COMPARE(m_home->redrawCount(), before + 1);
        // Three more frames pass, so a second redraw that comes late would be seen by the
        // comparison below.
        QTest::qWait(3 * QuelmFileHome::FrameMilliseconds);
        QCOMPARE(m_home->redrawCount(), before + 1);
        QCOMPARE(m_home->header()->statusChip()->look().text, QStringLiteral("Connected"));
    }

    void dragOverPanesShowsTheOverlay_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("text");
        QTest::newRow("local") << true << "Drop here to select (Local)";
        QTest::newRow("server") << false << "Drop here to upload to server";
    }

    // Both panes follow the same course: the enter event sets the flag in the state, a redraw
    // shows the overlay, and the leave event undoes both.
    void dragOverPanesShowsTheOverlay()
    {
        QFETCH(bool, local);
        QFETCH(QString, text);
        // The cast gives both branches the common type PaneCard *, without which the conditional
        // expression would not compile.
        PaneCard *pane = local ? static_cast<PaneCard *>(m_home->localPane()) : m_home->serverPane();
        // A lambda, because the flag has to be read anew after each event.
        const auto flag = [this, local] {
            return local ? state().localPane()._dragLocal() : state().serverPane()._dragRemote();
        };
        QVERIFY(pane->dropTarget()->acceptDrops());
        QCOMPARE(pane->dropOverlay()->text(), text);
        // The overlay lies over the whole list area. If it took mouse events, it could come
        // between the pointer and the drop target beneath it.
        QVERIFY(pane->dropOverlay()->testAttribute(Qt::WA_TransparentForMouseEvents));

        sendDrag(pane->dropTarget(), true);
        // The flag changes while the event is handled, so it is checked at once; the overlay waits
        // for the next redraw.
        QVERIFY(flag());
        QTRY_VERIFY(pane->dropOverlay()->isVisible());
        QCOMPARE(pane->dropOverlay()->geometry(), pane->listArea()->geometry());
        sendDrag(pane->dropTarget(), false);
        QVERIFY(!flag());
        QTRY_VERIFY(!pane->dropOverlay()->isVisible());
    }

    // Starts in a folder inside a temporary one, so that Up, the picker and the drop work on known
    // paths that vanish at the end.
    void localButtonsAndDropReachTheState()
    {
        QTemporaryDir root;
        const QString inner = QDir(root.path()).filePath(QStringLiteral("inner"));
        QVERIFY(QDir().mkpath(inner));
        // The pane works with native separators while Qt's own paths use slashes. The two differ
        // on Windows, and the comparisons below convert in the same way.
        state().localPane().changeForTest([&](auto f) { f._localPath = QDir::toNativeSeparators(inner); });
        m_home->redrawNow();
        LocalPane *pane = m_home->localPane();
        QTest::mouseClick(pane->upButton(), Qt::LeftButton);
        QTRY_COMPARE(pane->path(), QDir::toNativeSeparators(root.path()));

        QTest::mouseClick(pane->chooseFolderButton(), Qt::LeftButton);
        // The picker is open without blocking the test, so it can be operated from here.
        auto *picker = qobject_cast<QFileDialog *>(m_home->dialogs().openFolderPicker());
        QVERIFY(picker);
        // The system's own dialog (Windows) takes no selection from here.
        picker->setOption(QFileDialog::DontUseNativeDialog);
        picker->setDirectory(inner);
        picker->selectFile(inner);
        // accept is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog *>(picker)->accept();
        // Canonical paths are compared because a temporary folder may be reached through a
        // symbolic link and separators may differ.
        QTRY_COMPARE(QFileInfo(pane->path()).canonicalFilePath(), QFileInfo(inner).canonicalFilePath());

        // A drop hands the local files to the pane's operation and ends the drag.
        const QString file = QDir(inner).filePath(QStringLiteral("report.pdf"));
        // The enter event comes first, so the drag flag is up and the check after the drop shows
        // that the drop cleared it.
        sendDrag(pane->dropTarget(), true);
        QMimeData mime;
        // Of the two addresses only the local file may end up in the selection. The file is never
        // created, so taking the drop must not depend on its being on disk.
        mime.setUrls({QUrl::fromLocalFile(file), QUrl(QStringLiteral("https://example.org/x"))});
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pane->dropTarget(), &drop);
        QVERIFY(!state().localPane()._dragLocal());
        QCOMPARE(state().localPane()._selLocal().items(), QStringList{QDir::toNativeSeparators(file)});
        QTRY_VERIFY(!pane->dropOverlay()->isVisible());
    }

    // At the default width and at the window's own minimum width the whole header shows whatever
    // the profile's name and the status: the profile button's label is cut, the fields give way,
    // the chip and the buttons keep their size, and nothing scrolls sideways. The pane titles stay
    // whole.
    void headerFits_data()
    {
        // Two widths times four names make eight rows. Each row then goes through all four
        // statuses itself.
        QTest::addColumn<bool>("narrowest");
        QTest::addColumn<QString>("name");
        for (const bool narrowest : {false, true}) {
            const char *width = narrowest ? "minimum width" : "1280 px";
            QTest::addRow("%s, no profile", width) << narrowest << QString();
            QTest::addRow("%s, Main server", width) << narrowest << QStringLiteral("Main server");
            QTest::addRow("%s, 40 characters", width)
                << narrowest << QStringLiteral("Production web server, Frankfurt rack 12");
            QTest::addRow("%s, 200 characters", width)
                << narrowest << QStringLiteral("Production web server, Frankfurt rack 12 ").repeated(5);
        }
    }

    void headerFits()
    {
        QFETCH(bool, narrowest);
        QFETCH(QString, name);
        if (!name.isEmpty()) {
            state().profiles().changeForTest([&](auto f) {
                f._profiles = {SftpProfile{"1", name, "files.example.org", 22, "ana", {}}};
            });
            state().profiles().changeForTest([&](auto f) { f._selectedProfileId = QStringLiteral("1"); });
        }
        // Longer than the password field is wide, so the text would show its end if the field
        // scrolled to the cursor.
        state().fields()._passInput()->setText(QStringLiteral("correct horse battery staple"));
        m_home->redrawNow();
        QTest::qWait(3 * QuelmFileHome::FrameMilliseconds);
        // The default width has to be one the window allows; otherwise the two widths would not be
        // different cases.
        QVERIFY(m_home->minimumWidth() <= 1280);
        if (narrowest) {
            m_home->resize(m_home->minimumWidth(), 700);
            QTRY_COMPARE(m_home->width(), m_home->minimumWidth());
        } else {
            QCOMPARE(m_home->width(), 1280);
        }
        HeaderBar *header = m_home->header();
        auto *scroller = header->findChild<SidewaysScroller *>();
        QVERIFY(scroller);
        // These must keep exactly their preferred size, while the fields may shrink between their
        // minimum and maximum width.
        const QList<QWidget *> kept{header->connectButton(), header->disconnectButton(), header->statusChip()};
        const QList<BannerField *> fields{header->hostField(), header->portField(), header->userField(),
                                          header->passField()};
        QList<int> widths;  // of the fields, which a change of status leaves where they are
        for (const QString &status : {QStringLiteral("Not connected"), QStringLiteral("Connecting…"),
                                      QStringLiteral("Connected"), QStringLiteral("Disconnected")}) {
            showStatus(status);
            QTest::qWait(3 * QuelmFileHome::FrameMilliseconds);  // let the layouts settle
            // A maximum of 0 means that the content is no wider than the view.
            QCOMPARE(scroller->horizontalScrollBar()->maximum(), 0);
            QList<int> now;
            for (BannerField *field : fields)
                now << field->width();
            // The first status sets the widths to compare with, and each later status must give
            // the same ones. Without this the fields would shift whenever the connection changed.
            if (widths.isEmpty())
                widths = now;
            QCOMPARE(now, widths);
            const QRect shown = scroller->viewport()->rect();
            for (QWidget *w : kept) {
                QCOMPARE(w->size(), w->sizeHint());
                // The position is taken relative to the viewport, so a widget that is only partly
                // in view fails.
                QVERIFY2(shown.contains(QRect(w->mapTo(scroller->viewport(), QPoint()), w->size())),
                         qPrintable(status));
            }
            for (BannerField *field : fields)
                QVERIFY(field->width() >= field->minimumWidth() && field->width() <= field->maximumWidth());
            QVERIFY2(passShowsItsStart(), qPrintable(status));
        }
        // Typed past the field's width, then left with Tab: the start shows again.
        BannerField *pass = header->passField();
        pass->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(pass->hasFocus());
        // Focus by Tab selects the whole text, and typing would then replace it. Moving to the end
        // without marking drops the selection, so the new words are appended.
        pass->end(false);
        QTest::keyClicks(pass, QStringLiteral(" and more"));
        QCOMPARE(state().fields()._passInput()->text(), QStringLiteral("correct horse battery staple and more"));
        QTest::keyClick(pass, Qt::Key_Tab);
        QTRY_VERIFY(!pass->hasFocus());
        QVERIFY(passShowsItsStart());
        ProfileButton *button = header->profileButton();
        QCOMPARE(button->label(), name.isEmpty() ? QStringLiteral("Profiles") : name);
        // The label is kept whole while the width stays between the button's two size hints, so a
        // long name cuts only the shown text.
        QVERIFY(button->width() <= button->sizeHint().width());
        QVERIFY(button->width() >= button->minimumSizeHint().width());
        for (const PaneCard *card :
             {static_cast<PaneCard *>(m_home->localPane()), static_cast<PaneCard *>(m_home->serverPane())})
            QCOMPARE(card->shownTitle(), card->title());
        // Only the two long names are worth a picture. The longest is 41 characters repeated five
        // times, so its file name ends in 205.
        if (name.size() >= 40)
            saveRender(m_home.get(),
                       QStringLiteral("header-%1-%2").arg(narrowest ? "minimum" : "1280").arg(name.size()));
    }

    // The keyboard focus shows on a header field: a light ring inside its edge stands out from the
    // gold, where the gold border alone hardly did.
    void headerFieldShowsTheFocus()
    {
        HeaderBar *header = m_home->header();
        BannerField *host = header->hostField();
        // The edge's pixels from the field's left side inwards, at half its height.
        auto edge = [header, host] {
            // The whole header is grabbed, not just the field, so the pixels include what lies
            // around and behind the field's edge.
            const QImage shot = header->grab().toImage();
            const qreal dpr = shot.devicePixelRatio();
            const QPoint at = host->mapTo(header, QPoint(0, host->height() / 2));
            // Positions are logical and the picture is in device pixels, so each of the six steps
            // is scaled by the ratio before the pixel is read.
            QList<qreal> light;
            for (int x = 0; x < 6; ++x)
                light << luminance(shot.pixelColor((at + QPoint(x, 0)) * dpr));
            return light;
        };
        // Puts the focus on another widget first, to have a picture of the field without it.
        header->connectButton()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(!host->hasFocus());
        const QList<qreal> unfocused = edge();
        host->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(host->hasFocus());
        const QList<qreal> focused = edge();
        // Somewhere on the edge the focus changes the contrast by at least 3:1, what a focus
        // indicator needs.
        qreal change = 0;
        // Compares each edge pixel with itself before and after and keeps the largest contrast.
        // The lighter value is always on top, so a darker ring counts as well. Going from 0.2 to
        // 0.9 gives 0.95 / 0.25 = 3.8 and passes; from 0.5 to 0.9 gives about 1.7 and does not.
        for (qsizetype x = 0; x < focused.size(); ++x)
            change = std::max(
                change, (std::max(focused[x], unfocused[x]) + 0.05) / (std::min(focused[x], unfocused[x]) + 0.05));
        QVERIFY2(change >= 3.0, qPrintable(QString::number(change)));
        saveRender(header, QStringLiteral("header-focused-host"));
    }

    // The host-key question in the real window: the algorithm and the fingerprint each on one line.
    void hostKeyQuestionKeepsTheKeyWhole()
    {
        const QString fingerprint = QStringLiteral("SHA256:q3Xz/7mB+0kVt9c2Lw4YfRj8HdPaE1sN6uGiO5bTlKQ");
        // The call returns a task while the question is still open; the dialog is already there in
        // the next line. The task is kept until the end because its answer is read there.
        auto asking = state().services().ui().confirm(
            QStringLiteral("The server files.example.org (port 22) is not known yet. It presents a ssh-ed25519 "
                           "host key with the fingerprint\n%1\nTrust this key and connect?")
                .arg(fingerprint));
        QCOMPARE(m_home->dialogs().openDialogs().size(), 1);
        ThemedDialog *dialog = m_home->dialogs().openDialogs().first();
        const QList<WrappedLabel *> labels = dialog->findChildren<WrappedLabel *>();
        QVERIFY(!labels.isEmpty());
        // The message is expected to be the last of the dialog's wrapped labels, so a label added
        // after it would change what is measured here.
        WrappedLabel *message = labels.last();
        render(QStringLiteral("window-host-key-dialog"));
        const QString text = message->text();
        QStringList lines;
        // Each line is a start and a length within the full text. The width is the one the label
        // has after render, which lets the layouts settle first.
        for (const WrappedLabel::Line &line : message->lines(message->contentsRect().width()))
            lines << text.mid(line.start, line.length);
        // At least three lines: the text before the fingerprint, the fingerprint itself and the
        // question after it.
        QVERIFY2(lines.size() >= 3, qPrintable(lines.join(u'|')));
        // The algorithm's name contains a hyphen, where a line could break; it has to be found
        // whole within one line.
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(), [](const QString &l) { return l.contains("ssh-ed25519"); }),
                 qPrintable(lines.join(u'|')));
        // The fingerprint must be exactly one line, with nothing before or after it.
        QVERIFY(lines.contains(fingerprint));
        // Closing the dialog counts as a refusal, so the waiting task ends with false.
        m_home->dialogs().dismissAll();
        QCOMPARE(waitTask(std::move(asking), 5000), false);
    }

    // A notification while transfers run stands above the queue: every row and the footer's
    // buttons stay readable.
    void notificationStandsAboveTheQueue()
    {
        // One transfer is a quarter done, 18350080 of 73400320 bytes, and is set running. The
        // other has 0 bytes done and is therefore queued.
        for (auto [direction, name, total, done] :
             {std::tuple{TransferItem::Down, "site-backup.tar.gz", 73400320, 18350080},
              std::tuple{TransferItem::Up, "index.html", 4096, 0}}) {
            auto item = std::make_shared<TransferItem>(direction, QString::fromLatin1(name), total);
            setDoneBytes(*item, done);
            setStatus(*item, done ? TransferItem::Running : TransferItem::Queued);
            state().queue().changeForTest([&](auto f) { f._transfers.append(item); });
        }
        // Taken once in window coordinates and used by expectAbove for as long as the window keeps
        // its size.
        const QRect queue(m_home->queuePanel()->mapTo(m_home.get(), QPoint()), m_home->queuePanel()->size());
        auto expectAbove = [&] {
            const QRect snack = m_home->snackBar()->geometry();
            QVERIFY(m_home->snackBar()->isVisible());
            // The lower bound on the top edge keeps the message near the queue: it must start
            // below the first third of the window.
            QVERIFY2(snack.bottom() < queue.top() && snack.top() > m_home->height() / 3,
                     qPrintable(QStringLiteral("%1 to %2").arg(snack.top()).arg(snack.bottom())));
        };
        state().services().showSnack(QStringLiteral("Downloading 2 item(s)…"));
        QTRY_COMPARE(m_home->snackBar()->text(), QStringLiteral("Downloading 2 item(s)…"));
        expectAbove();
        render(QStringLiteral("window-queue-snack"));
        // A message of several lines grows upwards.
        m_home->snackBar()->showMessage(QStringLiteral("Upload failed: ")
                                        + QStringLiteral("a long reason, told in many words ").repeated(12));
        // Checked again with the long text, since the bar now has to be higher while its lower
        // edge still clears the queue.
        expectAbove();
        m_home->resize(900, 640);
        // The queue moves when the window is resized, so its position is read anew and the earlier
        // rectangle is not used.
        QTRY_VERIFY(m_home->snackBar()->geometry().bottom() < m_home->queuePanel()->mapTo(m_home.get(), QPoint()).y());
    }

    void copyPathPutsThePathOnTheClipboard_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("expected");
        QTest::newRow("server path") << false << "/srv/www";
        QTest::newRow("no local folder: empty text") << true << "";
    }

    void copyPathPutsThePathOnTheClipboard()
    {
        QFETCH(bool, local);
        QFETCH(QString, expected);
        // Both panes are set in every row, so a button that copied the other pane's path would be
        // caught.
        state().remoteListing().changeForTest([&](auto f) { f._remotePath = QStringLiteral("/srv/www"); });
        state().localPane().changeForTest([&](auto f) { f._localPath.reset(); });
        m_home->redrawNow();
        PaneCard *pane = local ? static_cast<PaneCard *>(m_home->localPane()) : m_home->serverPane();
        QCOMPARE(pane->path(), expected);
        if (local)
            QCOMPARE(m_home->localPane()->message()->text(), QStringLiteral("Select a local folder…"));
        // Other text goes in first. Without it, an empty clipboard would pass the "no local
        // folder" row even if nothing had been copied.
        QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
        QCOMPARE(pane->copyButton()->toolTip(), QStringLiteral("Copy path"));
        QTest::mouseClick(pane->copyButton(), Qt::LeftButton);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), expected);
        QTRY_VERIFY(m_home->snackBar()->isVisible());
        QCOMPARE(m_home->snackBar()->text(), QStringLiteral("Copied: ") + expected);
        QVERIFY(m_home->snackBar()->geometry().bottom() < m_home->height());
        // With no transfers the message only has to lie in the lower half of the window.
        QVERIFY(m_home->snackBar()->geometry().top() > m_home->height() / 2);
    }

    // Text is set in the system's UI font (Segoe UI on Windows, Tahoma under Wine) and asks for
    // antialiasing; on Windows the font asked for is the one drawn, not a fallback the system
    // picks when it is missing (a serif, in a Wine prefix without Tahoma).
    void textUsesTheSystemUiFont()
    {
        // QFont holds the family asked for, and QFontInfo tells which one the system really uses.
        // Comparing the two reveals a fallback.
        const QFont asked = theme::font(theme::SmallSize, 800);
        qInfo() << "asked for" << asked.family() << "drawn in" << QFontInfo(asked).family();
        QCOMPARE(asked.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        QVERIFY(asked.styleStrategy() & QFont::PreferAntialias);
#ifdef Q_OS_WIN
        QCOMPARE(QFontInfo(asked).family(), asked.family());
#endif
    }

    // Every icon is a glyph of the font compiled into the program, drawn inside its box; the
    // font's licence travels with it.
    void iconsComeFromTheBundledFont()
    {
        // The box leaves a border of 8 pixels on every side of the 40 by 40 image, so anything
        // drawn beyond it is still caught and counted.
        const QRect box(8, 8, 24, 24);
        for (int i = 0; i < icons::GlyphCount; ++i) {
            const auto glyph = icons::Glyph(i);
            const QString name = icons::materialName(glyph);
            QVERIFY2(icons::available(glyph), qPrintable(name));
            QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
            // A new QImage has undefined content. Without the fill, leftover values could count as
            // drawn pixels.
            image.fill(Qt::transparent);
            {
                // The braces end the painter before the pixels are read.
                QPainter p(&image);
                icons::paint(p, QRectF(box), glyph, Qt::black);
            }
            // Each pixel that is not fully transparent adds to one of the two counters. More than
            // 40 of the box's 576 pixels must be drawn, which rules out an empty glyph, and none
            // may lie outside.
            int inside = 0;
            int outside = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) > 0)
                        ++(box.contains(x, y) ? inside : outside);
            QVERIFY2(inside > 40, qPrintable(name));
            QVERIFY2(outside == 0, qPrintable(name));
        }
        for (auto [file, text] : {std::pair{":/fonts/MaterialIcons-LICENSE-Apache-2.0", "Apache License"},
                                  std::pair{":/fonts/MaterialIcons-COPYRIGHT", "Material Design Authors"}}) {
            QFile licence(QString::fromLatin1(file));
            // The leading colon names a resource inside the program, so the check does not depend
            // on files beside it.
            QVERIFY2(licence.open(QIODevice::ReadOnly), file);
            QVERIFY(licence.readAll().contains(text));
        }
    }

    void logoFallbackFailingShowsNothing()
    {
        LogoLabel logo(QStringLiteral(":/assets/missing.png"), QUrl(QStringLiteral("https://127.0.0.1:1/logo.png")));
        // The spy is attached after the constructor, so the label must report from the event loop;
        // a signal sent during construction would be missed and the wait would run out.
        QSignalSpy settled(&logo, &LogoLabel::settled);
        QVERIFY(settled.wait(20000));
        QVERIFY(!logo.hasImage());
        QVERIFY(logo.isHidden());
        // Only HTTPS is fetched.
        LogoLabel plain(QStringLiteral(":/assets/missing.png"), QUrl(QStringLiteral("http://127.0.0.1:1/logo.png")));
        QSignalSpy plainSettled(&plain, &LogoLabel::settled);
        QVERIFY(plainSettled.wait(5000));
        // settled arrives for the refused address as well, so waiting for it is enough to know
        // that no image is still to come.
        QVERIFY(!plain.hasImage());
    }

    void renders_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("not connected") << "window-not-connected";
        QTest::newRow("connected with a listing") << "window-connected";
        QTest::newRow("loading") << "window-loading";
        QTest::newRow("dragging over the server pane") << "window-drag-server";
        QTest::newRow("confirm dialog") << "window-confirm-dialog";
        QTest::newRow("prompt dialog") << "window-prompt-dialog";
        QTest::newRow("narrow window") << "window-narrow";
    }

    // Builds one scene for each row: the plain window first, and for the others a connected window
    // with a listing, changed a little by name.
    void renders()
    {
        QFETCH(QString, name);
        if (name == QStringLiteral("window-not-connected")) {
            state().localPane().changeForTest([&](auto f) { f._localPath.reset(); });
            render(name);
            return;
        }
        state().localPane().changeForTest([&](auto f) { f._localPath = QStringLiteral("/home/ana/Desktop"); });
        state().fields()._hostInput()->setText(QStringLiteral("files.example.org"));
        state().fields()._userInput()->setText(QStringLiteral("ana"));
        state().fields()._passInput()->setText(QStringLiteral("correct horse"));
        // The session is connected before status, path and entries are set by hand, so the values
        // meant for the picture are the ones that stay.
        connectScripted();
        state().remoteListing().changeForTest([&](auto f) { f._status = ConnectionStatus::Connected; });
        state().remoteListing().changeForTest(
            [&](auto f) { f._remotePath = QStringLiteral("/home/ana/projects/website/releases/2024"); });
        state().remoteListing().changeForTest([&](auto f) { f._remoteEntries = someEntries(); });
        // Comes after the common setup and replaces the status set there. Entries are present, but
        // the loading flag puts the busy page in their place.
        if (name == QStringLiteral("window-loading")) {
            state().remoteListing().changeForTest([&](auto f) { f._loading = true; });
            state().remoteListing().changeForTest([&](auto f) { f._status = ConnectionStatus::Connecting; });
        } else if (name == QStringLiteral("window-drag-server")) {
            state().serverPane().setDragOver(true);
            state().remoteListing().changeForTest([&](auto f) { f.selection.insert(QStringLiteral("notes.txt")); });
        } else if (name == QStringLiteral("window-narrow")) {
            // resize does not go below the window's minimum size, so if 900 is less than the
            // minimum width, the picture shows the minimum.
            m_home->resize(900, 640);
        }
        if (name == QStringLiteral("window-confirm-dialog")) {
            // The task must stay alive while the picture is taken, as the dialog waits on it.
            // Dismissing the dialog then ends it before the test returns.
            auto asking = state().services().ui().confirm(QStringLiteral("Delete file \"notes.txt\"?"));
            render(name);
            m_home->dialogs().dismissAll();
            QCOMPARE(waitTask(std::move(asking), 5000), false);
        } else if (name == QStringLiteral("window-prompt-dialog")) {
            auto asking =
                state().services().ui().prompt(QStringLiteral("Rename \"notes.txt\" to:"), QStringLiteral("notes.txt"));
            render(name);
            m_home->dialogs().dismissAll();
            // A dismissed prompt yields no value at all, which is different from an empty text the
            // user confirmed.
            QCOMPARE(waitTask(std::move(asking), 5000), std::optional<QString>());
        } else {
            render(name);
        }
        // The message is shown after the row's main picture, so it appears in none of them. Only
        // the connected row takes a second picture with it.
        m_home->state().services().showSnack(QStringLiteral("Copied: /home/ana/projects"));
        if (name == QStringLiteral("window-connected"))
            render(QStringLiteral("window-snack"));
    }
};

// Supplies main and the application object. The generated file is included below because the class
// with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(WindowTest)
#include "tst_window.moc"
