#pragma once

#include "common/home_ui.h"
#include "window/icons.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QVBoxLayout;
class QHBoxLayout;
class ThemeButton;

// Dims the window behind an open dialog and takes its pointer input: a press outside the dialog
// dismisses it, unless it comes within a double click's time of the dialog's opening.
class DialogBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit DialogBackdrop(QWidget *window);
    void setDialog(QDialog *dialog) { m_dialog = dialog; }
    void place();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QDialog> m_dialog;
    QElapsedTimer m_shown;
};

// A dialog drawn inside the window over its backdrop: a title line (icon, 8 px, title), the
// content, and the actions at the bottom right with the confirming one last.
class ThemedDialog : public QDialog {
    Q_OBJECT
public:
    ThemedDialog(QWidget *window, icons::Glyph glyph, const QString &title);

    QVBoxLayout *content() const { return m_content; }
    ThemeButton *addAction(const QString &label, bool confirming, std::optional<icons::Glyph> glyph = std::nullopt);
    QLineEdit *addInput(const QString &text);
    QLineEdit *input() const { return m_input; }
    QString inputText() const;
    QString title() const { return m_title; }
    DialogBackdrop *backdrop() const { return m_backdrop; }
    QList<ThemeButton *> actions() const { return m_actions; }

    // Opens the dialog without waiting and gives it the keyboard focus.
    void present();
    // Takes the dialog and its backdrop away once its answer has been read.
    void dispose();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QString m_title;
    DialogBackdrop *m_backdrop;
    QVBoxLayout *m_content;
    QHBoxLayout *m_actionRow;
    QList<ThemeButton *> m_actions;
    QLineEdit *m_input = nullptr;
    QPointer<QWidget> m_previousFocus;
};

// Relays a dialog's end, or its destruction, to the task that waits for it.
class DialogOutcome : public QObject {
    Q_OBJECT
public:
    static constexpr int Gone = -1;
signals:
    void settled(int result, QString text);
};

// The window's answers to the state's questions, as real dialogs.
class WindowDialogs : public HomeUi {
public:
    explicit WindowDialogs(QWidget *window);

    QCoro::Task<std::optional<QString>> prompt(QString title, QString initial) override;
    QCoro::Task<bool> confirm(QString message) override;
    QCoro::Task<void> showOkDialog() override;
    QCoro::Task<bool> showUpdateDialog(QString text) override;
    // Closes the window (the state tears down and drops the connection), then ends the event loop.
    void endProgram(int exitCode) override;
    // What ends the event loop; tests observe it instead.
    void setExitHook(std::function<void(int)> exit) { m_exit = std::move(exit); }
    bool setClipboardText(const QString &text) override;
    QCoro::Task<std::optional<QString>> pickFolder(QString title, QString startFolder) override;

    // The dialogs now open, topmost last.
    QList<ThemedDialog *> openDialogs() const;
    // The system folder picker while it is open.
    QDialog *openFolderPicker() const;
    // Closes every open dialog as if it had been cancelled.
    void dismissAll();

private:
    QPointer<QWidget> m_window;
    std::function<void(int)> m_exit = [](int code) { QCoreApplication::exit(code); };
};
