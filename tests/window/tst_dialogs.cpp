/*
 * Opens dialogs through WindowDialogs, answers them with synthetic mouse and key events, and
 * compares the value each returned task finishes with. A test builds a Host, starts a prompt,
 * confirm or update dialog, fetches the new dialog with top(), answers it through perform() or a
 * direct event, and hands the task to waitTask(). The dialog has to be open as soon as the call
 * returns, because top() is read without waiting. The double-click interval is state shared by the
 * whole process: initTestCase() sets it to 0 and the double-click test raises it for a while.
 * Other tests measure how WrappedLabel breaks lines, and what pending questions answer when their
 * window is deleted or closed.
 */
#include "fixtures/fake_platform.h"
#include "fixtures/renders.h"
#include "fixtures/wait.h"
#include "home/quelm_file_home_state.h"
#include "window/dialogs.h"
#include "window/quelm_file_app.h"
#include "window/quelm_file_home.h"
#include "window/theme.h"
#include "window/widgets.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStandardPaths>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>

// Ways a data row can answer a dialog; perform() turns them into events. Ok and Cancel suit a
// prompt, Yes and No a confirm, while Escape and Outside need no button and fit both.
enum class Gesture { Ok, Cancel, Escape, Outside, Yes, No };
// Lets a QVariant hold a Gesture, which addColumn<Gesture>() and QFETCH depend on.
Q_DECLARE_METATYPE(Gesture)

// The dialogs answered through their real buttons and keys.
class DialogsTest : public QObject {
    Q_OBJECT

    struct Host {
        // Declared first, so it is built before the two members that take its address and
        // destroyed after them. The order matters for the field: it is a child of the window but
        // not allocated with new, so it must be gone before the window deletes its children.
        QWidget window;
        QLineEdit field{&window};  // holds the focus before a dialog opens
        WindowDialogs dialogs{&window};
        Host()
        {
            window.resize(900, 600);
            field.setGeometry(10, 10, 200, 30);
            // Focus is given only inside a shown, active window. Without these steps the checks
            // that a prompt takes the focus and hands it back to the field would have nothing to
            // observe.
            window.show();
            QApplication::setActiveWindow(&window);
            field.setFocus();
        }
        ThemedDialog *top() const
        {
            // The list runs from the oldest to the newest dialog, so the last one is on top. With
            // nothing open the result is null, which callers check with QVERIFY.
            const QList<ThemedDialog *> open = dialogs.openDialogs();
            return open.isEmpty() ? nullptr : open.last();
        }
    };

    static ThemeButton *action(ThemedDialog *dialog, const QString &label)
    {
        // Matches the visible text exactly and gives null when no button has it. perform() passes
        // the result straight to mouseClick(), so the gesture must name a button the dialog really
        // has.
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
            // The key goes to the widget holding the focus, as it would from a real keyboard, and
            // not to the dialog by name. Some widget must therefore have the focus at this point.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            break;
        case Gesture::Outside:
            // The point is in the backdrop's own coordinates, close to its top left corner.
            QTest::mouseClick(dialog->backdrop(), Qt::LeftButton, {}, QPoint(8, 8));
            break;
        }
    }

private slots:
    void initTestCase()
    {
        // Sends QStandardPaths to its test locations, so that a run does not read or write the
        // user's real settings and data.
        QStandardPaths::setTestModeEnabled(true);
        QuelmFileApp::configure(*qApp);
        // The tests click outside a dialog right after it opens; such a click only counts once the
        // double-click time has passed.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(0);
    }

    void promptAnswers_data()
    {
        // Rows stream their values in the order of these columns. The last one, the expected text,
        // is compared only when "answered" is true, so the dismissed rows leave it empty.
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Gesture>("gesture");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("answer");
        // clang-format off
        QTest::newRow("spaces only, OK: empty, not none") << "" << "   " << Gesture::Ok << true << "";
        // The field shows the text with its blanks, as promptAnswers() checks; they are dropped
        // from the answer, so "  a  " gives "a".
        QTest::newRow("initial trimmed at once") << "  a  " << "" << Gesture::Ok << true << "a";
        // Typing continues at the end of "notes", making "notes.txt " in the field, and the
        // trailing blank is trimmed from the answer.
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
        // The task starts running at once and suspends with the dialog open, which is why top()
        // can be read on the next line.
        auto task = host.dialogs.prompt(QStringLiteral("New file name"), initial);
        ThemedDialog *dialog = host.top();
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), QStringLiteral("New file name"));
        QLineEdit *input = dialog->input();
        QVERIFY(input->hasFocus());
        QCOMPARE(input->echoMode(), QLineEdit::Normal);
        QCOMPARE(input->text(), initial);
        // The cursor has to stand at the end, with nothing selected over the old text, or the
        // typed characters would not simply follow the initial ones.
        QCOMPARE(input->cursorPosition(), initial.size());
        QTest::keyClicks(input, typed);
        perform(dialog, gesture);

        // A QCoro task can be moved but not copied, so it is handed over here and must not be used
        // afterwards.
        const std::optional<QString> result = waitTask(std::move(task), 5000);
        // An empty answer and no answer are different results: three blanks with OK give a value
        // that is an empty string, while Cancel gives no value.
        QCOMPARE(result.has_value(), answered);
        if (answered)
            QCOMPARE(*result, answer);
        // The dialog may close a little after the task has its answer, so this is retried. The
        // focus check comes after it, once no dialog is left to hold the focus.
        QTRY_VERIFY(host.dialogs.openDialogs().isEmpty());
        QVERIFY(host.field.hasFocus());  // the focus goes back where it was
    }

    void enterKeepsThePromptOpen()
    {
        Host host;
        auto task = host.dialogs.prompt(QStringLiteral("New folder name"), QStringLiteral("docs"));
        ThemedDialog *dialog = host.top();
        // Return is the main key and Enter the one on the number pad; Qt reports them as two keys,
        // so both are tried.
        QTest::keyClick(dialog->input(), Qt::Key_Return);
        QTest::keyClick(dialog->input(), Qt::Key_Enter);
        // Runs the event loop briefly, so that a close queued by either key would take effect
        // before the checks.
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
        // A confirm has just two results, so every way of dismissing it counts as "no" and Yes
        // alone gives true.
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
        // Selects the call made in the test: 0 is a prompt, 1 a confirm, and any other value the
        // OK dialog.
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
        // Wraps calls with different result types in one Task<void>, so that a single variable can
        // hold any of them. The lambda captures nothing and takes its inputs as parameters:
        // parameters live in the coroutine's frame, while captures would die with the temporary
        // closure as soon as this statement ends. The reference stays valid because host is
        // declared before the task.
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
        // Only the last button is filled. With "No" and "Yes", index 0 is Text and index 1 is
        // Filled; the lone "OK" is first and last at once, so it is Filled.
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            const bool last = i == buttons.size() - 1;
            QCOMPARE(buttons[i]->kind(), last ? ThemeButton::Kind::Filled : ThemeButton::Kind::Text);
            // A default or auto-default button is one that QDialog presses on Enter. Keeping both
            // off fits the rule in enterKeepsThePromptOpen() that Enter gives no answer.
            QVERIFY(!buttons[i]->autoDefault() && !buttons[i]->isDefault());
            if (i > 0)
                QVERIFY(buttons[i]->geometry().left() > buttons[i - 1]->geometry().right());
        }
        // The row of buttons sits to the right: the last one must end beyond the dialog's middle,
        // even when it is the only one.
        QVERIFY(buttons.last()->geometry().right() > dialog->width() / 2);
        if (which == 2) {
            QCOMPARE(dialog->title(), QStringLiteral("Already up to date"));
            QVERIFY(dialog->findChildren<QLabel *>().last()->text() == QStringLiteral("You are using version 4.0.0."));
        }
        // Escape ends all three kinds, so the wrapped coroutine can run to its end while the host
        // it refers to still exists.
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
        // The cast gives null if no picker is open or if it is of another type; the next check
        // stops the test before the pointer is used.
        auto *picker = qobject_cast<QFileDialog *>(host.dialogs.openFolderPicker());
        QVERIFY(picker);
        QCOMPARE(picker->fileMode(), QFileDialog::Directory);
        // The system's own dialog (Windows) takes no selection from here.
        picker->setOption(QFileDialog::DontUseNativeDialog);
        picker->setDirectory(folder.path());
        picker->selectFile(folder.path());
        // QFileDialog::accept() is protected, but it is public in QDialog. Calling through the
        // base still runs the override, because the method is virtual.
        if (accept)
            static_cast<QDialog *>(picker)->accept();
        else
            picker->reject();
        const std::optional<QString> chosen = waitTask(std::move(task), 5000);
        QCOMPARE(chosen.has_value(), accept);
        // Canonical paths are compared because the temporary folder may be reached through a
        // symbolic link, and then two different strings name the same folder.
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
        // The click on the upper dialog's backdrop must answer that dialog alone. The prompt below
        // stays pending, becomes the top one again and can still be answered with its own text,
        // "1".
        perform(host.top(), Gesture::Outside);
        QCOMPARE(waitTask(std::move(second), 5000), false);
        QVERIFY(!first.isReady());
        QCOMPARE(host.top()->title(), QStringLiteral("First"));
        perform(host.top(), Gesture::Ok);
        QCOMPARE(waitTask(std::move(first), 5000), std::optional<QString>(QStringLiteral("1")));
    }

    // A double click on a button that opens a dialog: its second click lands on the backdrop and is
    // no answer. A click after the double-click time dismisses the dialog as before.
    void secondClickOfADoubleClickKeepsTheDialog()
    {
        QStyleHints *hints = QGuiApplication::styleHints();
        Host host;
        // With a minute as the double-click time, the clicks that follow surely fall inside it,
        // however slow the machine is.
        hints->setMouseDoubleClickInterval(60000);
        auto task = host.dialogs.confirm(QStringLiteral("Sure?"));
        ThemedDialog *dialog = host.top();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->backdrop(), Qt::LeftButton, {}, QPoint(8, 8));
        QTest::mouseDClick(dialog->backdrop(), Qt::LeftButton, {}, QPoint(8, 8));
        QTest::qWait(20);
        QVERIFY(dialog->isVisible());
        QVERIFY(!task.isReady());
        // Back to the value set in initTestCase(): the next click on the backdrop counts at once,
        // and later tests find the setting they expect.
        hints->setMouseDoubleClickInterval(0);
        perform(dialog, Gesture::Outside);
        QCOMPARE(waitTask(std::move(task), 5000), false);
    }

    // Lines break at blanks only, so that "ssh-ed25519" and a fingerprint stay whole; a word wider
    // than the label is cut anywhere, and nothing is lost or drawn past the label's edge.
    void wrappingKeepsWordsWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("whole");
        // The colon, slash and plus inside it are places where ordinary text wrapping might break,
        // which makes it a good probe for the blanks-only rule.
        const QString fingerprint = QStringLiteral("SHA256:q3Xz/7mB+0kVt9c2Lw4YfRj8HdPaE1sN6uGiO5bTlKQ");
        const QString question =
            QStringLiteral("The server files-01.example.org (port 2222) is not known yet. It presents a ssh-ed25519 "
                           "host key with the fingerprint\n%1\nTrust this key and connect?")
                .arg(fingerprint);
        QTest::newRow("host-key question")
            << question
            << QStringList{QStringLiteral("ssh-ed25519"), fingerprint, QStringLiteral("files-01.example.org")};
        QTest::newRow("one word of 300 KB") << QString(300 * 1024, u'w') << QStringList{};
        QTest::newRow("long word among short ones, blank lines")
            << QStringLiteral("  Fixes:\n\nsee ") + QString(2000, u'x') + QStringLiteral(" and re-run the set-up")
            << QStringList{QStringLiteral("re-run"), QStringLiteral("set-up")};
    }

    void wrappingKeepsWordsWhole()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, whole);
        WrappedLabel label(text);
        // Set before the metrics are taken, so that the test measures with the same font the label
        // uses to break its lines.
        label.setFont(theme::font(theme::BodySize, 500));
        const QFontMetricsF fm(label.font());
        // Each width lays out and measures the whole text again, so the text of 307,200 characters
        // is tried at one width and the shorter ones at seven.
        const QList<int> widths = text.size() > 10000 ? QList<int>{460} : QList<int>{90, 133, 181, 240, 317, 460, 700};
        for (int width : widths) {
            const QList<WrappedLabel::Line> lines = label.lines(width);
            QString words;  // the text's characters as the lines hold them, blanks left out
            for (const WrappedLabel::Line &line : lines) {
                const QString shown = text.mid(line.start, line.length);
                // The half pixel allows for fractional text widths where the label's width is a
                // whole number.
                QVERIFY2(fm.horizontalAdvance(shown) <= width + 0.5, qPrintable(QString::number(width)));
                words += shown;
            }
            QString expected = text;
            expected.remove(u' ').remove(u'\n');
            // Only blanks are removed here, while the expected text loses its newlines too. A line
            // whose range took in a newline character would therefore fail the comparison, as
            // would a lost or repeated character.
            words.remove(u' ');
            QCOMPARE(words, expected);
            QCOMPARE(lines.size() * QFontMetrics(label.font()).lineSpacing(), label.heightForWidth(width));
            for (const QString &word : whole) {
                // A word wider than the label has to be cut, so it cannot be asked to stay whole
                // at this width.
                if (fm.horizontalAdvance(word) > width)
                    continue;
                const qsizetype at = text.indexOf(word);
                const bool inOneLine = std::any_of(lines.cbegin(), lines.cend(), [&](const WrappedLabel::Line &line) {
                    // The word must lie within one line's range. An 11-character word at position
                    // 40 fits a line with start 30 and length 21, since 30 <= 40 and 40 + 11 <= 30
                    // + 21; with length 20 its last character would be on the next line.
                    return line.start <= at && at + word.size() <= line.start + line.length;
                });
                QVERIFY2(inOneLine, qPrintable(QStringLiteral("%1 at %2 px").arg(word).arg(width)));
            }
        }
    }

    // Release notes of one 300 KB word: many lines inside the body's width, in a scrolled area that
    // keeps the dialog and its buttons inside the window.
    void updateNotesOfOneHugeWord()
    {
        Host host;
        auto task = host.dialogs.showUpdateDialog(QString(300 * 1024, u'n'));
        ThemedDialog *dialog = host.top();
        QVERIFY(dialog);
        auto *body = dialog->findChild<WrappedLabel *>(QStringLiteral("updateText"));
        QVERIFY(body);
        // More than 1000 lines for 307,200 characters means fewer than about 308 on a line on
        // average, so the word really was cut to the body's width.
        QVERIFY(body->lines(body->width()).size() > 1000);
        QVERIFY(host.window.rect().contains(dialog->geometry()));
        for (ThemeButton *button : dialog->actions())
            QVERIFY(dialog->rect().contains(button->geometry()));
        saveRender(&host.window, QStringLiteral("update-dialog-one-word-notes"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(waitTask(std::move(task), 5000), false);
    }

    // The window going away answers every open dialog with "none" or "no", and nothing crashes.
    void windowGoneAnswersNone()
    {
        // Allocated on its own, not taken from Host, because the test deletes it while the
        // WindowDialogs object lives on.
        auto *window = new QWidget;
        window->resize(800, 600);
        window->show();
        WindowDialogs dialogs(window);
        auto prompt = dialogs.prompt(QStringLiteral("Name"), QStringLiteral("x"));
        auto confirm = dialogs.confirm(QStringLiteral("Sure?"));
        // Both tasks are still pending here. Deleting the window must finish them, or the waits
        // below would run into their limit.
        delete window;
        QCOMPARE(waitTask(std::move(confirm), 5000), false);
        QCOMPARE(waitTask(std::move(prompt), 5000), std::optional<QString>());
        // A question asked after the window is gone also has to finish with "no" and not stay
        // pending.
        QCOMPARE(waitTask(dialogs.confirm(QStringLiteral("Later?")), 5000), false);
    }

    void closingTheHomeAnswersNo()
    {
        QuelmFileHome home(fakePlatform());
        home.show();
        // Asked through the services and not through the home's dialogs directly; the count on the
        // next line shows that it ends up there as one open dialog.
        auto asking = home.state().services().ui().confirm(QStringLiteral("Trust this host key?"));
        QCOMPARE(home.dialogs().openDialogs().size(), 1);
        home.close();
        // Closing the home ends its services at once, and the open question is answered with "no",
        // so a host key is not trusted by default.
        QVERIFY(home.state().services().ended());
        QCOMPARE(waitTask(std::move(asking), 5000), false);
    }
};

// Supplies main() with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"
