#include "fixtures/wait.h"
#include "home/quelm_file_home_state.h"
#include "platform/known_hosts.h"
#include "window/dialogs.h"
#include "window/quelm_file_app.h"
#include "window/quelm_file_home.h"
#include "window/widgets.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

enum class Gesture { Ok, Cancel, Escape, Outside, Yes, No };
Q_DECLARE_METATYPE(Gesture)

// The dialogs answered through their real buttons and keys.
class DialogsTest : public QObject {
    Q_OBJECT

    struct Host {
        QWidget window;
        QLineEdit field{&window};  // holds the focus before a dialog opens
        WindowDialogs dialogs{&window};
        Host()
        {
            window.resize(900, 600);
            field.setGeometry(10, 10, 200, 30);
            window.show();
            QApplication::setActiveWindow(&window);
            field.setFocus();
        }
        ThemedDialog *top() const
        {
            const QList<ThemedDialog *> open = dialogs.openDialogs();
            return open.isEmpty() ? nullptr : open.last();
        }
    };

    static ThemeButton *action(ThemedDialog *dialog, const QString &label)
    {
        for (ThemeButton *button : dialog->actions())
            if (button->text() == label)
                return button;
        return nullptr;
    }

    static void perform(ThemedDialog *dialog, Gesture gesture)
    {
        switch (gesture) {
        case Gesture::Ok:
            QTest::mouseClick(action(dialog, QStringLiteral("OK")), Qt::LeftButton);
            break;
        case Gesture::Cancel:
            QTest::mouseClick(action(dialog, QStringLiteral("Cancel")), Qt::LeftButton);
            break;
        case Gesture::Yes:
            QTest::mouseClick(action(dialog, QStringLiteral("Yes")), Qt::LeftButton);
            break;
        case Gesture::No:
            QTest::mouseClick(action(dialog, QStringLiteral("No")), Qt::LeftButton);
            break;
        case Gesture::Escape:
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            break;
        case Gesture::Outside:
            QTest::mouseClick(dialog->backdrop(), Qt::LeftButton, {}, QPoint(8, 8));
            break;
        }
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QuelmFileApp::configure(*qApp);
    }

    void promptAnswers_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Gesture>("gesture");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("answer");
        // clang-format off
        QTest::newRow("spaces only, OK: empty, not none") << "" << "   " << Gesture::Ok << true << "";
        QTest::newRow("initial trimmed at once") << "  a  " << "" << Gesture::Ok << true << "a";
        QTest::newRow("typed after initial") << "notes" << ".txt " << Gesture::Ok << true << "notes.txt";
        QTest::newRow("Cancel") << "x" << "y" << Gesture::Cancel << false << "";
        QTest::newRow("Escape") << "x" << "" << Gesture::Escape << false << "";
        QTest::newRow("click outside") << "x" << "" << Gesture::Outside << false << "";
        // clang-format on
    }

    void promptAnswers()
    {
        QFETCH(QString, initial);
        QFETCH(QString, typed);
        QFETCH(Gesture, gesture);
        QFETCH(bool, answered);
        QFETCH(QString, answer);

        Host host;
        auto task = host.dialogs.prompt(QStringLiteral("New file name"), initial);
        ThemedDialog *dialog = host.top();
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), QStringLiteral("New file name"));
        QLineEdit *input = dialog->input();
        QVERIFY(input->hasFocus());
        QCOMPARE(input->echoMode(), QLineEdit::Normal);
        QCOMPARE(input->text(), initial);
        QCOMPARE(input->cursorPosition(), initial.size());
        QTest::keyClicks(input, typed);
        perform(dialog, gesture);

        const std::optional<QString> result = waitTask(std::move(task), 5000);
        QCOMPARE(result.has_value(), answered);
        if (answered)
            QCOMPARE(*result, answer);
        QTRY_VERIFY(host.dialogs.openDialogs().isEmpty());
        QVERIFY(host.field.hasFocus());  // the focus goes back where it was
    }

    void enterKeepsThePromptOpen()
    {
        Host host;
        auto task = host.dialogs.prompt(QStringLiteral("New folder name"), QStringLiteral("docs"));
        ThemedDialog *dialog = host.top();
        QTest::keyClick(dialog->input(), Qt::Key_Return);
        QTest::keyClick(dialog->input(), Qt::Key_Enter);
        QTest::qWait(20);
        QVERIFY(dialog->isVisible());
        QVERIFY(!task.isReady());
        QTest::mouseClick(action(dialog, QStringLiteral("OK")), Qt::LeftButton);
        QCOMPARE(waitTask(std::move(task), 5000), std::optional<QString>(QStringLiteral("docs")));
    }

    void confirmAnswers_data()
    {
        QTest::addColumn<Gesture>("gesture");
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes") << Gesture::Yes << true;
        QTest::newRow("No") << Gesture::No << false;
        QTest::newRow("Escape") << Gesture::Escape << false;
        QTest::newRow("click outside") << Gesture::Outside << false;
    }

    void confirmAnswers()
    {
        QFETCH(Gesture, gesture);
        QFETCH(bool, yes);
        Host host;
        auto task = host.dialogs.confirm(QStringLiteral("Delete file \"a.txt\"?"));
        ThemedDialog *dialog = host.top();
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), QStringLiteral("Confirm"));
        QVERIFY(dialog->findChild<QLabel *>() != nullptr);
        perform(dialog, gesture);
        QCOMPARE(waitTask(std::move(task), 5000), yes);
    }

    void actionsStandCancellingFirstConfirmingLast_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("prompt") << 0 << QStringList{QStringLiteral("Cancel"), QStringLiteral("OK")};
        QTest::newRow("confirm") << 1 << QStringList{QStringLiteral("No"), QStringLiteral("Yes")};
        QTest::newRow("ok dialog") << 2 << QStringList{QStringLiteral("OK")};
    }

    void actionsStandCancellingFirstConfirmingLast()
    {
        QFETCH(int, which);
        QFETCH(QStringList, labels);
        Host host;
        QCoro::Task<void> task = [](WindowDialogs &dialogs, int which) -> QCoro::Task<void> {
            if (which == 0)
                co_await dialogs.prompt(QStringLiteral("Title"), {});
            else if (which == 1)
                co_await dialogs.confirm(QStringLiteral("Sure?"));
            else
                co_await dialogs.showOkDialog();
        }(host.dialogs, which);
        ThemedDialog *dialog = host.top();
        QVERIFY(dialog);
        const QList<ThemeButton *> buttons = dialog->actions();
        QStringList shown;
        for (ThemeButton *b : buttons)
            shown << b->text();
        QCOMPARE(shown, labels);
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            const bool last = i == buttons.size() - 1;
            QCOMPARE(buttons[i]->kind(), last ? ThemeButton::Kind::Filled : ThemeButton::Kind::Text);
            QVERIFY(!buttons[i]->autoDefault() && !buttons[i]->isDefault());
            if (i > 0)
                QVERIFY(buttons[i]->geometry().left() > buttons[i - 1]->geometry().right());
        }
        QVERIFY(buttons.last()->geometry().right() > dialog->width() / 2);
        if (which == 2) {
            QCOMPARE(dialog->title(), QStringLiteral("Already up to date"));
            QVERIFY(dialog->findChildren<QLabel *>().last()->text() == QStringLiteral("You are using version 4.0.0."));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        waitTask(std::move(task), 5000);
    }

    void folderPickerGivesTheChosenFolder_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("chosen") << true;
        QTest::newRow("cancelled") << false;
    }

    void folderPickerGivesTheChosenFolder()
    {
        QFETCH(bool, accept);
        QTemporaryDir folder;
        Host host;
        auto task = host.dialogs.pickFolder(QStringLiteral("Select local folder"), QString());
        auto *picker = qobject_cast<QFileDialog *>(host.dialogs.openFolderPicker());
        QVERIFY(picker);
        QCOMPARE(picker->fileMode(), QFileDialog::Directory);
        picker->setDirectory(folder.path());
        picker->selectFile(folder.path());
        if (accept)
            static_cast<QDialog *>(picker)->accept();
        else
            picker->reject();
        const std::optional<QString> chosen = waitTask(std::move(task), 5000);
        QCOMPARE(chosen.has_value(), accept);
        if (accept)
            QCOMPARE(QFileInfo(*chosen).canonicalFilePath(), QFileInfo(folder.path()).canonicalFilePath());
    }

    void twoDialogsCloseTopmostFirst()
    {
        Host host;
        auto first = host.dialogs.prompt(QStringLiteral("First"), QStringLiteral("1"));
        auto second = host.dialogs.confirm(QStringLiteral("Second?"));
        QCOMPARE(host.dialogs.openDialogs().size(), 2);
        QCOMPARE(host.top()->title(), QStringLiteral("Confirm"));
        perform(host.top(), Gesture::Outside);
        QCOMPARE(waitTask(std::move(second), 5000), false);
        QVERIFY(!first.isReady());
        QCOMPARE(host.top()->title(), QStringLiteral("First"));
        perform(host.top(), Gesture::Ok);
        QCOMPARE(waitTask(std::move(first), 5000), std::optional<QString>(QStringLiteral("1")));
    }

    // The window going away answers every open dialog with "none" or "no", and nothing crashes.
    void windowGoneAnswersNone()
    {
        auto *window = new QWidget;
        window->resize(800, 600);
        window->show();
        WindowDialogs dialogs(window);
        auto prompt = dialogs.prompt(QStringLiteral("Name"), QStringLiteral("x"));
        auto confirm = dialogs.confirm(QStringLiteral("Sure?"));
        delete window;
        QCOMPARE(waitTask(std::move(confirm), 5000), false);
        QCOMPARE(waitTask(std::move(prompt), 5000), std::optional<QString>());
        QCOMPARE(waitTask(dialogs.confirm(QStringLiteral("Later?")), 5000), false);
    }

    void closingTheHomeAnswersNo()
    {
        QuelmFileHome home(std::make_unique<MemoryKnownHostsStore>());
        home.show();
        auto asking = home.state()._confirm(QStringLiteral("Trust this host key?"));
        QCOMPARE(home.dialogs().openDialogs().size(), 1);
        home.close();
        QVERIFY(home.state().isTornDown());
        QCOMPARE(waitTask(std::move(asking), 5000), false);
    }
};

QTEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"
