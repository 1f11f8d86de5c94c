#include "fixtures/renders.h"
#include "fixtures/window_on_screen.h"
#include "home/quelm_file_home_state.h"
#include "platform/https_client.h"
#include "window/chrome.h"
#include "window/dialogs.h"
#include "window/quelm_file_home.h"
#include "window/theme.h"
#include "window/widgets.h"

#include <QLabel>
#include <QTest>

#include <coroutine>

namespace {

// Answers every request with the next scripted manifest, but only once the test lets it go: so
// the footer can be looked at while a check runs.
class GatedHttps : public HttpsClient {
public:
    struct Answer {
        int status;
        QByteArray body;
    };
    QList<Answer> answers;
    int waiting = 0;

    void release()
    {
        for (std::coroutine_handle<> held : std::exchange(m_held, {}))
            held.resume();
    }

    QCoro::Task<std::unique_ptr<HttpsResponse>> get(QUrl) override
    {
        ++waiting;
        co_await Gate{this};
        --waiting;
        const Answer a = answers.isEmpty() ? Answer{404, {}} : answers.takeFirst();
        co_return std::make_unique<Response>(a);
    }

private:
    struct Gate {
        GatedHttps *self;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { self->m_held.append(handle); }
        void await_resume() const noexcept {}
    };
    QList<std::coroutine_handle<>> m_held;

    class Response : public HttpsResponse {
    public:
        explicit Response(Answer a) : m_answer(std::move(a)) {}
        int status() const override { return m_answer.status; }
        QCoro::Task<std::optional<QByteArray>> read() override
        {
            if (m_sent)
                co_return std::nullopt;
            m_sent = true;
            co_return m_answer.body;
        }

    private:
        Answer m_answer;
        bool m_sent = false;
    };
};

}  // namespace

// The footer's update chip and buttons offscreen over a real state whose checks are held until
// the test lets them answer.
class UpdateFooterTest : public QObject, WindowOnScreen {
    Q_OBJECT

    GatedHttps *m_https = nullptr;

    QueuePanel *panel() { return m_home->queuePanel(); }
    UpdateChipView *chip() { return panel()->updateChip(); }

    // Lets the waiting check answer and waits until the window has drawn the result.
    void answer(int status, const QByteArray &body)
    {
        QTRY_COMPARE(m_https->waiting, 1);
        m_https->answers.append({status, body});
        m_https->release();
        QTRY_VERIFY(!m_home->redrawPending());
        m_home->redrawNow();
    }

    void expectChip(const QString &label, const QColor &color, const QString &tip)
    {
        QCOMPARE(chip()->chip().label, label);
        QCOMPARE(chip()->color(), color);
        QCOMPARE(chip()->toolTip(), plainToolTip(tip));
    }

private slots:
    void initTestCase() { configureApp(); }

    void init()
    {
        auto https = std::make_shared<GatedHttps>();
        m_https = https.get();
        Platform platform;
        platform.updateClient = m_https;
        platform.owned = std::move(https);
        QVERIFY(showHome(std::move(platform)));
        m_home->redrawNow();
    }

    void cleanup() { m_home.reset(); }

    // Start-up check held: "Checking..." and Update disabled; up to date; then "Update" pressed:
    // disabled until "Already up to date" is closed.
    void upToDateAndManualCheck()
    {
        QVERIFY(state().updates()._checkingUpdate());
        expectChip(QStringLiteral("Checking..."), theme::Green, QStringLiteral("Update status"));
        QVERIFY(!panel()->updateButton()->isEnabled());
        QCOMPARE(panel()->updateButton()->toolTip(), QStringLiteral("Check for updates"));

        answer(200, "{\"latest\":\"4.0.0\"}");
        const QString latest = QStringLiteral("Current version v4.0.0 is the latest release.");
        expectChip(QStringLiteral("Up to date"), theme::Green, latest);
        QVERIFY(panel()->updateButton()->isEnabled());
        QVERIFY(!panel()->updateButton()->hasDot());
        QVERIFY(!panel()->downloadUpdateButton()->isVisibleTo(panel()));
        QVERIFY(m_home->dialogs().openDialogs().isEmpty());

        QTest::mouseClick(panel()->updateButton(), Qt::LeftButton);
        m_home->redrawNow();
        expectChip(QStringLiteral("Checking..."), theme::Green, latest);
        QVERIFY(!panel()->updateButton()->isEnabled());
        answer(200, "{\"latest\":\"3.9\"}");
        QTRY_COMPARE(m_home->dialogs().openDialogs().size(), 1);
        ThemedDialog *ok = m_home->dialogs().openDialogs().first();
        QCOMPARE(ok->title(), QStringLiteral("Already up to date"));
        m_home->redrawNow();
        expectChip(QStringLiteral("Checking..."), theme::Green, latest);
        QVERIFY(!panel()->updateButton()->isEnabled());
        QTest::mouseClick(ok->actions().last(), Qt::LeftButton);
        QTRY_VERIFY(!state().updates()._checkingUpdate());
        m_home->redrawNow();
        expectChip(QStringLiteral("Up to date"), theme::Green, latest);
        QVERIFY(panel()->updateButton()->isEnabled());
    }

    // A newer version: amber chip, the dot, "Download Update"; pressing "Update" again opens "New
    // update" and the check ends while it is open; a failure later keeps the offer.
    void updateAvailable()
    {
        answer(200, "{\"latest_version\":\"4.1.0\",\"changelog_sq\":[\"Faster listings\",\"Fixes\"]}");
        const QString status = QString::fromUtf8("Current: v4.0.0 \xe2\x80\xa2 Latest: v4.1.0");
        expectChip(QStringLiteral("Update 4.1.0"), theme::Seed, status);
        QCOMPARE(chip()->glyph(), icons::Glyph::SystemUpdate);
        QVERIFY(panel()->updateButton()->hasDot());
        QVERIFY(panel()->updateButton()->isEnabled());
        QVERIFY(panel()->downloadUpdateButton()->isVisibleTo(panel()));
        QVERIFY(m_home->dialogs().openDialogs().isEmpty());  // the start-up check is silent

        const QPixmap shot = saveRender(panel(), QStringLiteral("footer_update_available"));
        // The dot: gold pixels right of the label, inside the button.
        const QImage image = panel()->updateButton()->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const QRect button = panel()->updateButton()->rect();
        const QColor dot = image.pixelColor(QPoint(button.right() - 10 - 5, button.center().y()) * ratio);
        QCOMPARE(dot.rgb(), theme::Seed.rgb());
        QVERIFY(!shot.isNull());

        QTest::mouseClick(panel()->updateButton(), Qt::LeftButton);
        answer(200, "{\"latest_version\":\"4.1.0\",\"changelog_sq\":[\"Faster listings\",\"Fixes\"]}");
        QTRY_COMPARE(m_home->dialogs().openDialogs().size(), 1);
        ThemedDialog *dialog = m_home->dialogs().openDialogs().first();
        QCOMPARE(dialog->title(), QStringLiteral("New update"));
        QVERIFY(dialog->findChildren<QLabel *>().size() >= 2);
        bool notesShown = false;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            notesShown |= label->text() == QStringLiteral("Faster listings\nFixes");
        QVERIFY(notesShown);
        QTRY_VERIFY(!state().updates()._checkingUpdate());  // not waiting for the dialog
        saveRender(m_home.get(), QStringLiteral("new_update_dialog"));
        QTest::mouseClick(dialog->actions().first(), Qt::LeftButton);
        QTRY_VERIFY(m_home->dialogs().openDialogs().isEmpty());

        QTest::mouseClick(panel()->updateButton(), Qt::LeftButton);
        answer(404, {});
        expectChip(QStringLiteral("Update 4.1.0"), theme::Seed, QStringLiteral("Update check failed: HTTP 404"));
        QVERIFY(panel()->downloadUpdateButton()->isVisibleTo(panel()));
        QCOMPARE(state().services().currentSnack(),
                 std::optional<QString>(QStringLiteral("Update check failed: HTTP 404")));
    }

    // A latest version of 900,000 characters: the chip's label is cut at a fixed width, its tooltip
    // keeps the whole text, and "Update" and "Download Update" stay inside the window.
    void hugeVersionKeepsTheButtonsInView()
    {
        const QByteArray version = "5." + QByteArray(900000, '7');
        answer(200, "{\"latest_version\":\"" + version + "\"}");
        QCOMPARE(chip()->chip().label, QStringLiteral("Update ") + QString::fromLatin1(version));
        QVERIFY(chip()->shownText().startsWith(QStringLiteral("Update 5.7")));
        QVERIFY(chip()->shownText().endsWith(QChar(0x2026)));
        QVERIFY(chip()->width() <= UpdateChipView::MaxLabelWidth + 60);
        QVERIFY(chip()->toolTip().endsWith(QString::fromLatin1(version)));
        QTest::qWait(3 * QuelmFileHome::FrameMilliseconds);  // let the layouts settle
        for (QWidget *button : {static_cast<QWidget *>(panel()->updateButton()),
                                static_cast<QWidget *>(panel()->downloadUpdateButton())}) {
            QVERIFY(button->isVisible());
            const QRect shown(button->mapTo(m_home.get(), QPoint()), button->size());
            QVERIFY2(m_home->rect().contains(shown), qPrintable(QString::number(shown.right())));
        }
        saveRender(panel(), QStringLiteral("footer_huge_version"));
    }
};

QTEST_MAIN(UpdateFooterTest)
#include "tst_update_footer.moc"
