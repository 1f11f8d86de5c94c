/*
 * Shows the program's questions and notices as cards inside the main window, over a backdrop that
 * dims it and keeps the mouse from the content behind. A WindowDialogs method builds a
 * ThemedDialog, adds content and buttons, and hands it to runDialog(), which sets up the wait,
 * presents the card, suspends without blocking the event loop and disposes of it afterwards. The
 * window owns the backdrop and the backdrop owns the dialog, so closing down the window takes both
 * along, and the wait then ends as Gone. The folder picker is an ordinary QFileDialog that shares
 * just the wait.
 */
#include "window/dialogs.h"

#include "home/quelm_file_home_state.h"
#include "window/theme.h"
#include "window/widgets.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleHints>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <tuple>

namespace {

// The card's width limits. place() lets a narrow window go below the minimum.
constexpr int MinWidth = 380;
constexpr int MaxWidth = 560;
constexpr int UpdateBodyWidth = 460;
constexpr int UpdateBodyMaxHeight = 360;

QLabel *textLabel(const QString &text, const QFont &font, const QColor &color)
{
    return styleLabel(new WrappedLabel(text), font, color);
}

// Waits until the dialog ends; a dialog destroyed meanwhile (its window went away) ends as Gone.
// `read` takes the answer's text at the moment the dialog ends. The wait is set up before the
// caller opens the dialog.
QCoro::Task<std::tuple<int, QString>> awaitEnd(QDialog *dialog, QString (*read)(QDialog *))
{
    // Lives in the coroutine's frame and is the context of both connections, so they are dropped
    // with it when the wait is over.
    DialogOutcome outcome;
    // The text is read while `finished` is being emitted, when the dialog surely still exists; by
    // the time the waiting caller goes on it may be gone. The `destroyed` case below cannot read
    // it and passes an empty text.
    QObject::connect(dialog, &QDialog::finished, &outcome,
                     [&outcome, dialog, read](int result) { emit outcome.settled(result, read(dialog)); });
    QObject::connect(dialog, &QObject::destroyed, &outcome,
                     [&outcome] { emit outcome.settled(DialogOutcome::Gone, QString()); });
    // A QCoro task starts running when it is called, so the signal is already being listened to
    // when awaitEnd() first suspends and the caller gets control back.
    auto ending = qCoro(&outcome, &DialogOutcome::settled);
    co_return co_await std::move(ending);
}

// Presents the dialog and returns its result code with the input's text. The caller must not use
// `dialog` afterwards, since it is disposed of here.
QCoro::Task<std::tuple<int, QString>> runDialog(ThemedDialog *dialog)
{
    // The window may take the dialog with it during the wait; the guard is then null and there is
    // nothing left to dispose of.
    QPointer<ThemedDialog> guard(dialog);
    auto ending = awaitEnd(dialog, [](QDialog *d) { return static_cast<ThemedDialog *>(d)->inputText(); });
    dialog->present();
    std::tuple<int, QString> answer = co_await std::move(ending);
    if (guard)
        guard->dispose();
    co_return answer;
}

}  // namespace

// Made by ThemedDialog for itself and hidden until present(). Mouse events do not travel on to the
// window, and the filter on the window lets the backdrop follow its size.
DialogBackdrop::DialogBackdrop(QWidget *window) : QWidget(window)
{
    setAttribute(Qt::WA_NoMousePropagation);
    window->installEventFilter(this);
    hide();
}

// Covers the window and puts the card a little above the middle. In a window of 1000 by 700, a
// card of 420 by 200 lands at x = 290 and y = 250 - 58 = 192.
void DialogBackdrop::place()
{
    QWidget *window = parentWidget();
    setGeometry(window->rect());
    if (!m_dialog)
        return;
    // Leaves 24 pixels on both sides but never less than 200 for the card. In a window 300 wide
    // the room is 252, and that wins over MinWidth.
    const int room = std::max(200, width() - 48);
    const int w = std::min(std::clamp(m_dialog->sizeHint().width(), MinWidth, MaxWidth), room);
    QLayout *layout = m_dialog->layout();
    // Wrapped text gets taller as the card gets narrower, so the height has to be asked for the
    // width just chosen; the size hint's height may belong to another one.
    const int h =
        layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(w) : m_dialog->sizeHint().height();
    // A card too tall for the window keeps its top, with the title, 12 pixels below the edge and
    // runs out at the bottom.
    m_dialog->setGeometry((width() - w) / 2, std::max(12, (height() - h) / 2 - height() / 12), w, h);
}

// Only listens: the event is not consumed, so the window still handles its own resize.
bool DialogBackdrop::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

// The shadow lies outside the card's rectangle, where the dialog itself cannot paint, so the
// backdrop draws it.
void DialogBackdrop::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), theme::withAlpha(QColor(0x1A, 0x14, 0x05), 0.38));
    if (m_dialog && m_dialog->isVisible())
        theme::paintCardShadow(p, m_dialog->geometry(), theme::CardRadius);
}

// Starts the clock that mousePressEvent() compares with the double-click interval.
void DialogBackdrop::showEvent(QShowEvent *event)
{
    m_shown.start();
    QWidget::showEvent(event);
}

void DialogBackdrop::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // The second click of a double click that opened the dialog is no answer to it.
    if (m_shown.isValid() && m_shown.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval())
        return;
    // Presses on the card that nothing there handles also arrive here, in the backdrop's
    // coordinates, so the position decides: outside the card counts as cancelling, inside does
    // nothing.
    if (m_dialog && !m_dialog->geometry().contains(event->position().toPoint()))
        m_dialog->reject();
}

// Swallowed so that the content behind does not scroll while a dialog is open.
void DialogBackdrop::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

// The base class gets a new backdrop as its parent, which makes the backdrop the dialog's owner:
// deleting the backdrop deletes both.
ThemedDialog::ThemedDialog(QWidget *window, icons::Glyph glyph, const QString &title)
    : QDialog(new DialogBackdrop(window)), m_title(title)
{
    // A part of the window drawn over its backdrop, not a window of its own.
    setWindowFlags(Qt::Widget);
    m_backdrop = static_cast<DialogBackdrop *>(parentWidget());
    m_backdrop->setDialog(this);
    // Lets the dialog itself hold the focus when it has no input, so that keys such as Escape
    // reach it.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
    // The focused border is one pixel thicker and the padding one smaller (1 + 8 = 2 + 7), so the
    // field does not jump when it gets the focus.
    setStyleSheet(
        QStringLiteral("QLineEdit { background: white; color: %1; border: 1px solid %2; border-radius: 10px;"
                       " padding: 8px 10px; selection-background-color: %3; selection-color: white; }"
                       "QLineEdit:focus { border: 2px solid %3; padding: 7px 9px; }")
            .arg(theme::css(theme::Ink), theme::css(theme::withAlpha(theme::Ink, 0.3)), theme::css(theme::Seed)));
    // The window is usable again as soon as an answer is given, before dispose() has run.
    QObject::connect(this, &QDialog::finished, m_backdrop, &QWidget::hide);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(18);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(new GlyphLabel(glyph, theme::Seed, 24), 0, Qt::AlignTop);
    QLabel *titleLabel = textLabel(title, theme::font(17, 700), theme::Ink);
    titleRow->addWidget(titleLabel, 1);
    column->addLayout(titleRow);

    m_content = new QVBoxLayout;
    m_content->setSpacing(8);
    column->addLayout(m_content);

    m_actionRow = new QHBoxLayout;
    m_actionRow->setSpacing(8);
    // The stretch comes first and pushes the buttons to the right, in the order in which they are
    // added.
    m_actionRow->addStretch(1);
    column->addLayout(m_actionRow);
}

// The button does nothing yet: the caller connects it to accept() or reject(). `confirming` picks
// the filled look and has no effect on the result.
ThemeButton *ThemedDialog::addAction(const QString &label, bool confirming, std::optional<icons::Glyph> glyph)
{
    auto *button = new ThemeButton(confirming ? ThemeButton::Kind::Filled : ThemeButton::Kind::Text, label, glyph);
    m_actionRow->addWidget(button);
    m_actions.append(button);
    return button;
}

// Meant for one field per dialog, as inputText() and present() know just the last one added. It
// has no label of its own, so screen readers are given the dialog's title.
QLineEdit *ThemedDialog::addInput(const QString &text)
{
    m_input = new QLineEdit(text);
    m_input->setFont(theme::font(theme::BodySize, 500));
    describeForScreenReaders(m_input, m_title);
    m_content->addWidget(m_input);
    return m_input;
}

QString ThemedDialog::inputText() const
{
    return m_input ? m_input->text() : QString();
}

QSize ThemedDialog::sizeHint() const
{
    QSize size = QDialog::sizeHint();
    size.setWidth(std::clamp(size.width(), MinWidth, MaxWidth));
    return size;
}

// Remembers the focus before the dialog takes it, so that dispose() can give it back. open()
// returns at once; the answer comes later through `finished`.
void ThemedDialog::present()
{
    QWidget *window = m_backdrop->parentWidget();
    m_previousFocus = window->focusWidget();
    m_backdrop->place();
    m_backdrop->show();
    m_backdrop->raise();
    open();
    // Showing the dialog applies its style and fonts, which can change its size hint, so the card
    // is placed a second time.
    m_backdrop->place();
    if (m_input) {
        m_input->setFocus(Qt::OtherFocusReason);
        // Puts the cursor behind the text and selects nothing, so typing adds to the initial value
        // instead of replacing it.
        m_input->end(false);
    } else {
        setFocus(Qt::OtherFocusReason);
    }
}

// Gives the focus back if its old holder is still visible. Deletion waits for the event loop
// because this can run while the dialog is still emitting `finished`.
void ThemedDialog::dispose()
{
    if (m_previousFocus && m_previousFocus->isVisible())
        m_previousFocus->setFocus(Qt::OtherFocusReason);
    m_backdrop->hide();
    m_backdrop->deleteLater();
}

void ThemedDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), theme::CardRadius, theme::CardRadius);
}

bool ThemedDialog::focusNextPrevChild(bool next)
{
    // Keyboard focus stays inside the dialog while it is open.
    QList<QWidget *> chain;
    // Walks Qt's focus ring once around from the dialog and keeps, in Tab order, the visible and
    // enabled descendants that accept Tab.
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            chain.append(w);
    }
    // True tells Qt that the key is dealt with; false would let the focus move on into the window
    // behind.
    if (chain.isEmpty())
        return true;
    const qsizetype at = chain.indexOf(focusWidget());
    qsizetype to;
    // With the focus on no listed widget, Tab goes to the first and Shift+Tab to the last.
    // Otherwise the index wraps: of three, forwards from 2 gives 3 % 3 = 0 and backwards from 0
    // gives (0 + 2) % 3 = 2. Adding size - 1 keeps the index from going negative.
    if (at < 0)
        to = next ? 0 : chain.size() - 1;
    else
        to = (at + (next ? 1 : chain.size() - 1)) % chain.size();
    chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

WindowDialogs::WindowDialogs(QWidget *window) : m_window(window) {}

// Takes its texts by value, as the coroutine may outlive the caller's strings. OK with an empty
// field gives an empty text, while cancelling gives nullopt, so callers can tell the two apart.
QCoro::Task<std::optional<QString>> WindowDialogs::prompt(QString title, QString initial)
{
    if (!m_window)
        co_return std::nullopt;
    auto *dialog = new ThemedDialog(m_window, icons::Glyph::Edit, title);
    dialog->addInput(initial);
    QObject::connect(dialog->addAction(QStringLiteral("Cancel"), false), &QPushButton::clicked, dialog,
                     &QDialog::reject);
    QObject::connect(dialog->addAction(QStringLiteral("OK"), true), &QPushButton::clicked, dialog, &QDialog::accept);
    auto running = runDialog(dialog);
    const std::tuple<int, QString> answer = co_await std::move(running);
    if (std::get<0>(answer) == QDialog::Accepted)
        co_return std::get<1>(answer).trimmed();
    co_return std::nullopt;
}

// True for "Yes" alone: "No", Escape, a press beside the card and a vanished window all come back
// as false.
QCoro::Task<bool> WindowDialogs::confirm(QString message)
{
    if (!m_window)
        co_return false;
    auto *dialog = new ThemedDialog(m_window, icons::Glyph::Warning, QStringLiteral("Confirm"));
    dialog->content()->addWidget(
        textLabel(message, theme::font(theme::BodySize, 500), theme::withAlpha(theme::Ink, 0.82)));
    QObject::connect(dialog->addAction(QStringLiteral("No"), false), &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(dialog->addAction(QStringLiteral("Yes"), true), &QPushButton::clicked, dialog, &QDialog::accept);
    auto running = runDialog(dialog);
    const std::tuple<int, QString> answer = co_await std::move(running);
    co_return std::get<0>(answer) == QDialog::Accepted;
}

// The result is ignored, since each way of closing the dialog means the same here.
QCoro::Task<void> WindowDialogs::showOkDialog()
{
    if (!m_window)
        co_return;
    auto *dialog = new ThemedDialog(m_window, icons::Glyph::Info, QStringLiteral("Already up to date"));
    dialog->content()->addWidget(textLabel(QStringLiteral("You are using version %1.").arg(QuelmFileHomeState::Version),
                                           theme::font(theme::BodySize, 500), theme::withAlpha(theme::Ink, 0.82)));
    QObject::connect(dialog->addAction(QStringLiteral("OK"), true), &QPushButton::clicked, dialog, &QDialog::accept);
    auto running = runDialog(dialog);
    co_await std::move(running);
}

QCoro::Task<bool> WindowDialogs::showUpdateDialog(QString text)
{
    if (!m_window)
        co_return false;
    auto *dialog = new ThemedDialog(m_window, icons::Glyph::Update, QStringLiteral("New update"));
    QLabel *body = textLabel(text, theme::font(theme::BodySize, 500), theme::withAlpha(theme::Ink, 0.82));
    body->setObjectName(QStringLiteral("updateText"));
    // The width is fixed first, because the height of the wrapped notes is computed for exactly
    // this width below.
    body->setFixedWidth(UpdateBodyWidth);
    body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Long release notes scroll, so the buttons stay on the screen.
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("updateNotes"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which turns background filling on for the widget it takes.
    body->setAutoFillBackground(false);
    const int bodyHeight = body->heightForWidth(UpdateBodyWidth);
    const int shown = std::min(bodyHeight, UpdateBodyMaxHeight);
    body->setFixedHeight(bodyHeight);
    // Notes 500 high show 360 of them, and the area grows by the scroll bar's width so that the
    // bar covers no text. Notes 120 high get an area of 460 by 120 without a bar.
    scroll->setFixedSize(UpdateBodyWidth + (bodyHeight > shown ? scroll->verticalScrollBar()->sizeHint().width() : 0),
                         shown);
    dialog->content()->addWidget(scroll);
    QObject::connect(dialog->addAction(QStringLiteral("Later"), false), &QPushButton::clicked, dialog,
                     &QDialog::reject);
    QObject::connect(dialog->addAction(QStringLiteral("Update now"), true, icons::Glyph::Download),
                     &QPushButton::clicked, dialog, &QDialog::accept);
    auto running = runDialog(dialog);
    const std::tuple<int, QString> answer = co_await std::move(running);
    co_return std::get<0>(answer) == QDialog::Accepted;
}

// Open dialogs are dismissed first, so that their waiting callers get a plain refusal rather than
// Gone. m_exit is called even when the window no longer exists.
void WindowDialogs::endProgram(int exitCode)
{
    dismissAll();
    if (m_window)
        m_window->close();
    m_exit(exitCode);
}

bool WindowDialogs::setClipboardText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text);
    return true;
}

// Gives the folder in the platform's notation, or nullopt when the user cancels, the window goes
// away or nothing is selected.
QCoro::Task<std::optional<QString>> WindowDialogs::pickFolder(QString title, QString startFolder)
{
    if (!m_window)
        co_return std::nullopt;
    QPointer<QFileDialog> picker = new QFileDialog(m_window, title, startFolder);
    picker->setObjectName(QStringLiteral("folderPicker"));
    picker->setFileMode(QFileDialog::Directory);
    picker->setOption(QFileDialog::ShowDirsOnly);
    // value(0) gives an empty text for an empty selection, which is treated as cancelled further
    // down.
    auto ending = awaitEnd(picker, [](QDialog *d) { return static_cast<QFileDialog *>(d)->selectedFiles().value(0); });
    picker->open();
    const std::tuple<int, QString> answer = co_await std::move(ending);
    if (picker)
        picker->deleteLater();
    if (std::get<0>(answer) != QDialog::Accepted || std::get<1>(answer).isEmpty())
        co_return std::nullopt;
    co_return QDir::toNativeSeparators(std::get<1>(answer));
}

// A picker that has been answered but not yet deleted is hidden, so the visibility test skips it.
QDialog *WindowDialogs::openFolderPicker() const
{
    if (!m_window)
        return nullptr;
    for (QFileDialog *picker : m_window->findChildren<QFileDialog *>(QString(), Qt::FindDirectChildrenOnly))
        if (picker->isVisible())
            return picker;
    return nullptr;
}

// Goes through the window's direct children in stacking order; present() raises its backdrop, so a
// dialog opened later comes later in the list. Answered dialogs that await deletion are hidden and
// left out.
QList<ThemedDialog *> WindowDialogs::openDialogs() const
{
    QList<ThemedDialog *> open;
    if (!m_window)
        return open;
    for (QObject *child : m_window->children()) {
        auto *backdrop = qobject_cast<DialogBackdrop *>(child);
        if (!backdrop)
            continue;
        auto *dialog = backdrop->findChild<ThemedDialog *>(QString(), Qt::FindDirectChildrenOnly);
        if (dialog && dialog->isVisible())
            open.append(dialog);
    }
    return open;
}

void WindowDialogs::dismissAll()
{
    if (QDialog *picker = openFolderPicker())
        picker->reject();
    // A copy taken beforehand, as reject() changes what openDialogs() would find. The topmost
    // dialog is dismissed first.
    const QList<ThemedDialog *> open = openDialogs();
    for (auto it = open.crbegin(); it != open.crend(); ++it)
        (*it)->reject();
}
