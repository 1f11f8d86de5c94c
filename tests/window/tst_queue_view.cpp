/*
 * Drives the transfer queue panel through a home window and checks what comes out at the other
 * end. A test puts entries into the queue state, calls redrawNow so that the model and the widgets
 * catch up, then reads model roles, painted pixels, tooltips or the entries themselves. Clicks and
 * tooltip events go to the list's viewport at rectangles the list reports for its drawn rows, so
 * the order of change, redraw and query matters. A click changes the state at once, while the rows
 * follow only at the next redraw. The window is built anew before each test and dropped after it,
 * and row numbers in the tests count on starting from an empty queue.
 */
#include "fixtures/renders.h"
#include "fixtures/transfer_texts.h"
#include "fixtures/window_on_screen.h"
#include "home/quelm_file_home_state.h"
#include "window/chrome.h"
#include "window/quelm_file_home.h"
#include "window/queue_list.h"

#include <QAbstractItemModelTester>
#include <QHelpEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

// The transfer queue panel offscreen over a real state: the rows' text and bar, the Cancel and
// Remove buttons, the header's label, redraws of a long queue, and a render of the panel.
class QueueViewTest : public QObject, WindowOnScreen {
    Q_OBJECT

    QueuePanel *panel() { return m_home->queuePanel(); }
    TransferListView *list() { return panel()->list(); }
    TransferListModel *model() { return panel()->model(); }

    // Sets progress, status and error straight on the entry, with no transfer behind it, so a test
    // can build states such as more bytes done than announced. Entries are appended, so on an
    // empty queue the order of the calls gives the row numbers after a redraw. The returned
    // pointer lets a test go on reading an entry that the queue has dropped.
    std::shared_ptr<TransferItem> add(TransferItem::Direction direction, const QString &name, qint64 total, qint64 done,
                                      TransferItem::Status status, const QString &error = {})
    {
        auto item = std::make_shared<TransferItem>(direction, name, total);
        item->changeForTest([&](auto &f) {
            f.doneBytes = done;
            f.status = status;
            f.error = error;
        });
        state().queue().changeForTest([&](auto f) { f._transfers.append(item); });
        return item;
    }

    // Room for several rows; the panel's own height shows only one.
    void tallQueue()
    {
        panel()->setFixedHeight(420);
        m_home->redrawNow();
        QTest::qWait(3 * QuelmFileHome::FrameMilliseconds);  // let the layouts settle
    }

    // An empty rectangle means the button isn't offered. Without the check the click would land
    // beside it, and a test that expects no effect would pass for the wrong reason. A failed check
    // returns from this helper only: the test is marked as failed, but the caller runs on.
    void click(const QRect &button)
    {
        QVERIFY(!button.isEmpty());
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, button.center());
    }

    // The event is delivered before sendEvent returns, but the tooltip shown may still be that of
    // an earlier call. Callers therefore use QTRY_COMPARE, which evaluates its expression again on
    // each try and so sends a new event each time.
    QString tipAt(const QPoint &pos)
    {
        QWidget *viewport = list()->viewport();
        QHelpEvent tip(QEvent::ToolTip, pos, viewport->mapToGlobal(pos));
        QApplication::sendEvent(viewport, &tip);
        return QToolTip::text();
    }

    QColor viewportPixel(const QPoint &at)
    {
        const QImage shot = list()->viewport()->grab().toImage();
        // The point is in logical pixels and the image in device pixels: at a ratio of 2, point
        // (10, 5) is read at (20, 10).
        return shot.pixelColor(at * shot.devicePixelRatio());
    }

private slots:
    void initTestCase() { configureApp(); }

    // Qt Test runs this before each test function and again before each data row, so data rows
    // don't see each other's entries. If the check fails, the test function is skipped.
    void init()
    {
        QVERIFY(showHome());
        m_home->redrawNow();
    }

    void cleanup() { m_home.reset(); }

    // Direction and status travel as text and are turned back by directionOf and statusOf in the
    // test. The expected line always carries the raw byte counts, while the fraction stays between
    // 0 and 1.
    void rowLineAndBar_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("done");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("fraction");
        const QString down = directionText(TransferItem::Down);
        const QString up = directionText(TransferItem::Up);
        // clang-format off
        QTest::newRow("empty file, done") << down << 0ll << 0ll << "Done" << "0 / 0 bytes   \u2022   Done" << 0.0;
        // A total of 0 can't be divided by: with bytes already counted the bar is full, with none,
        // as in the row before, it is empty.
        QTest::newRow("no size, bytes arriving")
            << down << 0ll << 131072ll << "Running" << "131072 / 0 bytes   \u2022   Running" << 1.0;
        QTest::newRow("a quarter") << up << 4000000ll << 1000000ll << "Running"
                                   << "1000000 / 4000000 bytes   \u2022   Running" << 0.25;
        QTest::newRow("queued, no grouping")
            << down << 73400320ll << 0ll << "Queued" << "0 / 73400320 bytes   \u2022   Queued" << 0.0;
        QTest::newRow("failed midway") << down << 1000ll << 750ll << "Failed"
                                       << "750 / 1000 bytes   \u2022   Failed" << 0.75;
        // 150 / 100 would be 1.5; the fraction stops at 1 while the text keeps the real figures.
        QTest::newRow("more than announced")
            << up << 100ll << 150ll << "Done" << "150 / 100 bytes   \u2022   Done" << 1.0;
        // clang-format on
    }

    void rowLineAndBar()
    {
        QFETCH(QString, direction);
        QFETCH(qint64, total);
        QFETCH(qint64, done);
        QFETCH(QString, status);
        QFETCH(QString, line);
        QFETCH(double, fraction);
        add(directionOf(direction), QStringLiteral("report.pdf"), total, done, statusOf(status));
        m_home->redrawNow();
        const QModelIndex row = model()->index(0, 0);
        QCOMPARE(row.data().toString(), QStringLiteral("report.pdf"));
        QCOMPARE(row.data(queueroles::Detail).toString(), line);
        QCOMPARE(row.data(queueroles::Fraction).toDouble(), fraction);

        // The bar as painted: filled up to the fraction, the track after it.
        const QRect bar = list()->barRect(0);
        // The samples below lie 3 pixels either side of the edge. With more than 100 pixels, the
        // smallest part tested, a quarter, is still over 25 pixels wide, so each sample falls well
        // inside its own part.
        QVERIFY(bar.width() > 100);
        // For a bar starting at 10 and 200 wide, a fraction of 0.25 puts the edge at 60, so the
        // fill is read at 57 and the track at 63.
        const int edge = bar.left() + qRound(fraction * bar.width());
        const int y = bar.top() + bar.height() / 2;
        // An empty bar has no fill to sample and a full one no track, so each check is left out at
        // its end of the range. The max and min keep the sample 3 pixels inside the bar.
        if (fraction > 0)
            QCOMPARE(viewportPixel(QPoint(std::max(bar.left() + 3, edge - 3), y)), TransferRowDelegate::BarFill);
        if (fraction < 1)
            QCOMPARE(viewportPixel(QPoint(std::min(bar.right() - 3, edge + 3), y)), TransferRowDelegate::BarTrack);
    }

    void buttonsFollowTheStatus_data()
    {
        QTest::addColumn<QString>("statusShown");
        QTest::newRow("queued") << "Queued";
        QTest::newRow("running") << "Running";
        QTest::newRow("done") << "Done";
        QTest::newRow("failed") << "Failed";
        QTest::newRow("cancelled") << "Cancelled";
    }

    // The middle one of three rows; the last stays running, so nothing is cleared by itself.
    void buttonsFollowTheStatus()
    {
        QFETCH(QString, statusShown);
        const TransferItem::Status status = statusOf(statusShown);
        const bool active = status == TransferItem::Queued || status == TransferItem::Running;
        tallQueue();
        // Attached before the entries are added, so it checks the model's consistency through the
        // insertions and the later removal and reports a breach as a test failure.
        QAbstractItemModelTester tester(model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto first = add(TransferItem::Down, QStringLiteral("first.bin"), 10, 4, TransferItem::Failed);
        const auto middle = add(TransferItem::Down, QStringLiteral("middle.bin"), 1000, 500, status);
        const auto last = add(TransferItem::Up, QStringLiteral("last.bin"), 10, 1, TransferItem::Running);
        m_home->redrawNow();

        // Cancel has a rectangle only while the entry is queued or running. Remove keeps its
        // rectangle in each status, and its tooltip tells whether it can be used.
        QCOMPARE(list()->cancelRect(1).isEmpty(), !active);
        QTRY_COMPARE(tipAt(list()->removeRect(1).center()),
                     active ? QStringLiteral("In progress") : QStringLiteral("Remove from queue"));
        if (active) {
            QTRY_COMPARE(tipAt(list()->cancelRect(1).center()), QStringLiteral("Cancel"));
            click(list()->removeRect(1));  // disabled
            QCOMPARE(state().queue()._transfers().size(), 3);
            // Cancel takes effect on the entry without a redraw. The neighbours are checked too,
            // since a click mapped to the wrong row would change one of them.
            click(list()->cancelRect(1));
            QCOMPARE(middle->status(), TransferItem::Cancelled);
            QVERIFY(middle->cancelRequested());
            QCOMPARE(first->status(), TransferItem::Failed);
            QCOMPARE(last->status(), TransferItem::Running);
            QVERIFY(!last->cancelRequested());
            // The button rectangles and tooltips follow the drawn rows, so the cancelled status
            // shows in them only after this.
            m_home->redrawNow();
            QVERIFY(list()->cancelRect(1).isEmpty());
            QTRY_COMPARE(tipAt(list()->removeRect(1).center()), QStringLiteral("Remove from queue"));
        }

        // By now the middle entry is inactive in each data row, either from the start or through
        // the cancel above, so Remove must work.
        click(list()->removeRect(1));
        QCOMPARE(state().queue()._transfers(), (QList<std::shared_ptr<TransferItem>>{first, last}));
        m_home->redrawNow();
        QCOMPARE(model()->rowCount(), 2);
        QCOMPARE(model()->index(1, 0).data().toString(), QStringLiteral("last.bin"));
    }

    // A click between a change of the queue and its redraw acts on the entry the row shows; once
    // the window has closed, the buttons do nothing.
    void clicksActOnTheShownEntry()
    {
        tallQueue();
        const auto gone = add(TransferItem::Down, QStringLiteral("gone.bin"), 10, 10, TransferItem::Failed);
        const auto running = add(TransferItem::Down, QStringLiteral("running.bin"), 10, 2, TransferItem::Running);
        const auto done = add(TransferItem::Down, QStringLiteral("done.bin"), 10, 10, TransferItem::Done);
        m_home->redrawNow();
        // The drawn rows are still gone, running, done, but the queue now holds running, done.
        // Looking up row 1 by its position in the queue would hit done.bin instead of running.bin.
        state().queue().changeForTest([&](auto f) { f._transfers.removeFirst(); });  // not drawn yet

        click(list()->cancelRect(1));
        QCOMPARE(running->status(), TransferItem::Cancelled);
        QCOMPARE(gone->status(), TransferItem::Failed);
        QCOMPARE(done->status(), TransferItem::Done);
        // Nothing is active any more: the finished entry went with the cancel's clearing.
        QCOMPARE(state().queue()._transfers(), QList<std::shared_ptr<TransferItem>>{running});
        click(list()->removeRect(2));  // done.bin, still drawn, is not in the queue
        QCOMPARE(state().queue()._transfers(), QList<std::shared_ptr<TransferItem>>{running});

        m_home->redrawNow();
        const auto late = add(TransferItem::Up, QStringLiteral("late.bin"), 10, 0, TransferItem::Queued);
        m_home->redrawNow();
        // Both buttons clicked next would work on an open window: late.bin in row 1 is queued and
        // can be cancelled, and the cancelled running.bin in row 0 can be removed.
        state().teardown();
        click(list()->cancelRect(1));
        click(list()->removeRect(0));
        QCOMPARE(late->status(), TransferItem::Queued);
        QVERIFY(!late->cancelRequested());
        QCOMPARE(state().queue()._transfers().size(), 2);
    }

    void headerLabelFollowsDownloads()
    {
        QLabel *label = panel()->statusLabel();
        QCOMPARE(label->text(), QStringLiteral("Download status"));
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));
        QVERIFY(label->geometry().right() > panel()->width() - 40);  // at the right edge
        // Kept short so that the held text expires within the time QTRY_COMPARE waits at the end
        // of this test.
        state().queue().setAutoClearDuration(300);

        const auto upload = add(TransferItem::Up, QStringLiteral("up.txt"), 10, 0, TransferItem::Running);
        m_home->redrawNow();
        QCOMPARE(label->text(), QStringLiteral("Download status"));  // uploads never count
        const auto download = add(TransferItem::Down, QStringLiteral("down.txt"), 10, 0, TransferItem::Queued);
        m_home->redrawNow();
        QCOMPARE(label->text(), QStringLiteral("Downloading\u2026"));
        setStatus(*download, TransferItem::Running);
        setDoneBytes(*download, 4);
        m_home->redrawNow();
        QCOMPARE(label->text(), QStringLiteral("Downloading\u2026"));
        setStatus(*download, TransferItem::Done);
        setDoneBytes(*download, 10);
        // The upload has to finish as well: an entry that is still active keeps the queue from
        // being cleared, even though uploads don't count for the label.
        setStatus(*upload, TransferItem::Done);
        state().queue().checkAutoClear();
        m_home->redrawNow();
        QCOMPARE(label->text(), QStringLiteral("Download completed"));
        QCOMPARE(model()->rowCount(), 0);

        // A new download shows while the completed text is still held; its cancel leaves the
        // held text, which then times out.
        add(TransferItem::Down, QStringLiteral("next.txt"), 10, 0, TransferItem::Queued);
        m_home->redrawNow();
        QCOMPARE(label->text(), QStringLiteral("Downloading\u2026"));
        // The queue still holds the completed text; an active download merely takes precedence
        // over it in the label.
        QCOMPARE(state().queue()._downloadStatus(), QStringLiteral("Download completed"));
        click(list()->cancelRect(0));
        m_home->redrawNow();
        QCOMPARE(label->text(), QStringLiteral("Download completed"));
        QTRY_COMPARE(label->text(), QStringLiteral("Download status"));
        QCOMPARE(model()->rowCount(), 1);  // a cancelled entry stays
    }

    // A redraw of a long queue whose entries only made progress repaints the visible rows: no
    // reset, no new rows. The scroll position survives appends and a reset.
    void progressRedrawKeepsTheRows()
    {
        tallQueue();
        constexpr int count = 5000;
        for (int i = 0; i < count; ++i)
            add(TransferItem::Down, QStringLiteral("file-%1.bin").arg(i), 1000, 0, TransferItem::Running);
        m_home->redrawNow();
        QCOMPARE(model()->rowCount(), count);
        QVERIFY(list()->uniformItemSizes());

        // The spies are created after the first fill, so they count only the signals of the steps
        // below.
        QSignalSpy resets(model(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy layouts(model(), &QAbstractItemModel::layoutChanged);
        for (int step = 1; step <= 3; ++step) {
            // Changing the first and the last entry makes the progress span the whole list, the
            // case in which a full rebuild would be most tempting and most costly.
            setDoneBytes(*state().queue()._transfers().first(), step * 100);
            setDoneBytes(*state().queue()._transfers().last(), step * 100);
            m_home->redrawNow();
        }
        QCOMPARE(resets.size() + inserted.size() + removed.size() + layouts.size(), 0);
        QCOMPARE(model()->index(0, 0).data(queueroles::Detail).toString(),
                 QStringLiteral("300 / 1000 bytes   \u2022   Running"));

        QScrollBar *bar = list()->verticalScrollBar();
        // A range this large shows that the bar counts pixels: counted in rows, it couldn't exceed
        // 5000.
        QTRY_VERIFY(bar->maximum() > 100000);  // laid out when the event loop runs
        bar->setValue(100000);
        QCOMPARE(state().queue()._queueScroll()->value, 100000);

        add(TransferItem::Up, QStringLiteral("new.bin"), 10, 0, TransferItem::Queued);
        m_home->redrawNow();
        // An entry added at the end arrives as a single insertion, which leaves the existing rows
        // and the scroll position alone.
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(model()->rowCount(), count + 1);
        QCOMPARE(bar->value(), 100000);

        // The entry is made inactive before it is removed, the same condition under which the
        // Remove button works.
        setStatus(*state().queue()._transfers().first(), TransferItem::Failed);
        state().queue().remove(*state().queue()._transfers().first());
        m_home->redrawNow();
        // Removing the front entry shifts each later one up a row, and the model answers with one
        // reset. The count goes from 5001 back to 5000, and file-1.bin becomes row 0.
        QCOMPARE(resets.size(), 1);
        QCOMPARE(model()->rowCount(), count);
        QCOMPARE(model()->index(0, 0).data().toString(), QStringLiteral("file-1.bin"));
        QCOMPARE(bar->value(), 100000);
        QCOMPARE(state().queue()._queueScroll()->value, 100000);
        // The position is checked again after a few frames, because a layout that runs later from
        // the event loop could still move the bar.
        QTest::qWait(3 * QuelmFileHome::FrameMilliseconds);
        QCOMPARE(bar->value(), 100000);
    }

    void renderShowsTheQueue()
    {
        m_home->resize(1280, 900);
        tallQueue();
        add(TransferItem::Up, QStringLiteral("site-backup.tar.gz"), 73400320, 18350080, TransferItem::Running);
        add(TransferItem::Down, QStringLiteral("notes.txt"), 0, 0, TransferItem::Done);
        add(TransferItem::Down,
            QStringLiteral(
                "photo-archive-2024-with-a-name-long-enough-to-be-cut-somewhere-before-the-buttons-"
                "at-the-right-edge-of-the-window-even-when-the-window-is-as-wide-as-this-one-and-then-some.zip"),
            5242880, 1048576, TransferItem::Failed, QStringLiteral("Permission denied"));
        add(TransferItem::Up, QStringLiteral("deploy.sh"), 2048, 0, TransferItem::Cancelled);
        add(TransferItem::Down, QStringLiteral("index.html"), 4096, 0, TransferItem::Queued);
        m_home->redrawNow();
        QTest::qWait(3 * QuelmFileHome::FrameMilliseconds);

        const QImage shot = saveRender(m_home.get(), QStringLiteral("queue")).toImage();

        const qreal dpr = shot.devicePixelRatio();
        // Maps a viewport point to the window and then to device pixels, since this image shows
        // the whole window and not just the list as in viewportPixel.
        auto pixel = [&](const QPoint &inViewport) {
            return shot.pixelColor(list()->viewport()->mapTo(m_home.get(), inViewport) * dpr);
        };
        // One flag per entry in the order added above, true for an upload; it must be kept in step
        // with those calls.
        const QList<bool> uploads{true, false, false, true, false};
        for (int row = 0; row < uploads.size(); ++row) {
            const QRect square = list()->squareRect(row);
            QCOMPARE(square.size(), QSize(26, 26));
            QCOMPARE(pixel(square.topLeft() + QPoint(4, 13)),
                     uploads[row] ? TransferRowDelegate::UpFill : TransferRowDelegate::DownFill);
            // A point close to the row's corner lies clear of the text and buttons and shows the
            // plain background: white for rows 0, 2 and 4, the odd colour for 1 and 3.
            const QRect rowRect = list()->visualRect(model()->index(row, 0));
            QCOMPARE(pixel(rowRect.topLeft() + QPoint(2, 2)),
                     row % 2 ? TransferRowDelegate::OddRow : QColor(Qt::white));
        }
        // The queued index.html alone is enough for this text, since the other two downloads are
        // done and failed.
        QCOMPARE(panel()->statusLabel()->text(), QStringLiteral("Downloading\u2026"));

        // The failure's reason over its status line; the name elsewhere on the row.
        QTRY_COMPARE(tipAt(list()->detailRect(2).center()), QStringLiteral("Permission denied"));
        // The tooltip must give the whole name, even though the row is too narrow to show it.
        QTRY_COMPARE(tipAt(list()->squareRect(2).center()), model()->index(2, 0).data().toString());

        // The footer: the version, then a frameless row that scrolls sideways when needed.
        QCOMPARE(panel()->versionLabel()->text(), QStringLiteral("v4.0.0"));
        QCOMPARE(panel()->footerScroll()->frameShape(), QFrame::NoFrame);
        QCOMPARE(panel()->footerScroll()->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(panel()->footerScroll()->widget(), panel()->footerRow());
        QVERIFY(panel()->footerScroll()->x() > panel()->versionLabel()->x());
    }
};

// Supplies a main function that creates the application object the widgets need and runs the
// private slots. As the class with Q_OBJECT is declared in a .cpp file, its generated moc code has
// to be included after it.
QTEST_MAIN(QueueViewTest)
#include "tst_queue_view.moc"
