/*
 * Builds the local and server cards and connects them to the shared state. Input flows one way:
 * buttons, list callbacks and drops call operations of the state, after checking that its services
 * have not ended. Output flows the other way: render() reads the state again and sets the path,
 * page, rows and drop overlay to match, so handlers do not update these themselves. PaneCard
 * supplies the frame both cards share, and each pane adds its buttons, pages and handlers in its
 * constructor. The panes keep references to the state, which has to outlive them.
 */
#include "window/panes.h"

#include "base/sftp_names.h"
#include "home/quelm_file_home_state.h"
#include "platform/local_paths.h"
#include "window/theme.h"
#include "window/widgets.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int TitleStripHeight = 50;
constexpr int PathStripHeight = 34;

// The card's title band, rounded at the top to match the card and square at the bottom, where the
// path strip joins it.
class PanelHeader : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal r = theme::CardRadius;
        const QRectF box(rect());
        QPainterPath band;
        band.moveTo(box.left(), box.bottom() + 1);
        band.lineTo(box.left(), box.top() + r);
        // Arc angles are in degrees, counter-clockwise from three o'clock. Starting at 180 and
        // sweeping -90 runs clockwise from the left edge to the top; the second arc goes on from
        // the top at 90 down to the right edge.
        band.arcTo(QRectF(box.left(), box.top(), 2 * r, 2 * r), 180, -90);
        band.lineTo(box.right() + 1 - r, box.top());
        band.arcTo(QRectF(box.right() + 1 - 2 * r, box.top(), 2 * r, 2 * r), 90, -90);
        band.lineTo(box.right() + 1, box.bottom() + 1);
        band.closeSubpath();
        p.setClipPath(band);
        theme::paintGoldBand(p, box.adjusted(0, 0, 1, 1), false);
        // The clip is for the gold band only; the line along the bottom is drawn without it.
        p.setClipping(false);
        p.fillRect(QRectF(0, height() - 1, width(), 1), theme::Seed);
    }
};

QLabel *messageLabel()
{
    QLabel *label = makeLabel(QString(), theme::font(theme::BodySize, 600), theme::withAlpha(theme::Ink, 0.55));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// A drag over the pane sets its flag; leaving or dropping clears it (the drop itself is handled
// by the pane's own operation).
void bindDragFlag(DropTarget *target, QuelmFileHomeState &state, std::function<void(bool)> setOver)
{
    // The state is captured by reference and asked at each event, so a drag that is still going on
    // after the services have ended changes nothing.
    auto set = [&state, setOver](bool over) {
        if (!state.services().ended())
            setOver(over);
    };
    target->onDragOver = set;
    target->onDrop = [set](const QList<QUrl> &) { set(false); };
}

// Runs an operation of the state on a click, unless the window has closed. Operations that are
// tasks are started and left to run on by themselves.
void onClick(QAbstractButton *button, QuelmFileHomeState &state, void (*operation)(QuelmFileHomeState &))
{
    // The operation is a plain function pointer, so the lambdas passed in cannot capture and must
    // reach everything through the state they are given. The button is also the connection's
    // context, so the connection ends with it.
    QObject::connect(button, &QAbstractButton::clicked, button, [&state, operation] {
        if (!state.services().ended())
            operation(state);
    });
}

// Select-all runs while the keyboard focus is in the list; the focus handle follows the list's
// focus and moves it there when the state asks.
void _withSelectAll(PaneListView *list, FocusHandle *focus, std::function<void()> selectAll)
{
    list->onSelectAll = std::move(selectAll);
    if (!focus)
        return;
    list->onFocusChanged = [handle = QPointer<FocusHandle>(focus)](bool has) {
        if (handle)  // gone once the window has closed
            handle->setHasFocus(has);
    };
    // The mouse reason is deliberate: the list draws its keyboard frame only for Tab and
    // Shift+Tab, so focus moved by the state does not bring it up.
    QObject::connect(focus, &FocusHandle::focusRequested, list, [list] { list->setFocus(Qt::MouseFocusReason); });
}

bool shiftHeld(Qt::KeyboardModifiers held)
{
    return held.testFlag(Qt::ShiftModifier);
}

bool ctrlOrCmdHeld(Qt::KeyboardModifiers held)
{
    // On macOS Qt reports Command as ControlModifier and the Control key as MetaModifier; either
    // one counts.
    return held.testFlag(Qt::ControlModifier) || held.testFlag(Qt::MetaModifier);
}

}  // namespace

DropOverlay::DropOverlay(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    // The overlay lies over the list, so mouse events have to pass through to what is beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(theme::font(theme::BodySize, 800));
    // An explicit hide keeps the overlay hidden when its parent is shown; PaneCard::setDragOver()
    // brings it up.
    hide();
}

void DropOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half of the 2-wide pen falls outside its line, and the inset of 1 keeps that half from being
    // cut off.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(theme::withAlpha(theme::Seed, 0.70), 2));
    p.setBrush(theme::withAlpha(theme::Seed, 0.10));
    p.drawRoundedRect(box, 12, 12);

    const QFontMetrics fm(font());
    const int iconSide = 20;
    const int textWidth = fm.horizontalAdvance(m_text);
    // The width is padding, icon, gap, text and padding: text of 100 pixels gives 16 + 20 + 8 +
    // 100 + 18 = 162. In a narrow pane it is capped so that 8 pixels stay free on each side of the
    // box.
    const qreal pillWidth = std::min<qreal>(16 + iconSide + 8 + textWidth + 18, box.width() - 16);
    const qreal pillHeight = 44;
    const QRectF pill(box.center().x() - pillWidth / 2, box.center().y() - pillHeight / 2, pillWidth, pillHeight);
    p.setPen(QPen(theme::withAlpha(theme::Seed, 0.25), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(pill, pillHeight / 2, pillHeight / 2);
    icons::paint(p, QRectF(pill.left() + 16, pill.center().y() - iconSide / 2.0, iconSide, iconSide),
                 icons::Glyph::File, theme::Seed);
    p.setPen(theme::Ink);
    p.setFont(font());
    // Starts after the icon and its gap and ends before the right padding. At full width that
    // leaves exactly the text's own width, so the text is shortened only when the pill was capped.
    const QRectF textBox(pill.left() + 16 + iconSide + 8, pill.top(),
                         pill.right() - 18 - (pill.left() + 16 + iconSide + 8), pill.height());
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(m_text, Qt::ElideRight, int(textBox.width())));
}

namespace {

// Both panes only ever copy: a move (Shift held) would let the source delete the originals, even
// when nothing was uploaded.
bool acceptAsCopy(QDropEvent *event)
{
    // The source must offer both URLs and copying; a source that only allows a move is refused.
    if (!event->mimeData()->hasUrls() || !(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return false;
    }
    // The action is set by hand because the proposed one may be a move. For the same reason the
    // event is taken with accept() and not with acceptProposedAction().
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

}  // namespace

void DropTarget::dragEnterEvent(QDragEnterEvent *event)
{
    // The callback runs only for a drag that was accepted, so the overlay does not invite a drop
    // that would be refused.
    if (acceptAsCopy(event) && onDragOver)
        onDragOver(true);
}

void DropTarget::dragMoveEvent(QDragMoveEvent *event)
{
    // Each move event is answered anew, because the proposed action can change during the drag,
    // for instance when Shift is pressed.
    acceptAsCopy(event);
}

void DropTarget::dragLeaveEvent(QDragLeaveEvent *)
{
    if (onDragOver)
        onDragOver(false);
}

void DropTarget::dropEvent(QDropEvent *event)
{
    if (!acceptAsCopy(event)) {
        // A drop is not followed by a leave event, so a refused one has to clear the drag flag
        // here.
        if (onDragOver)
            onDragOver(false);
        return;
    }
    const QList<QUrl> urls = event->mimeData()->urls();
    if (onDrop)
        onDrop(urls);
}

// Stacks the title strip over a body holding the drop target, and that in turn holds the path
// strip over the list area. The drop target covers the body only, so the title strip takes no
// drops. Buttons and pages are added later by the panes through the add methods.
PaneCard::PaneCard(const QString &title, const QString &pathLabel, const QString &dropText, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new PanelHeader;
    header->setFixedHeight(TitleStripHeight);
    auto *headerRow = new QHBoxLayout(header);
    // The bottom margin of 1 keeps the contents off the line that PanelHeader draws along its last
    // pixel row.
    headerRow->setContentsMargins(18, 0, 10, 1);
    headerRow->setSpacing(10);
    m_title = new ElidedLabel;
    m_title->setFont(theme::font(15, 900));
    m_title->setColor(Qt::white);
    m_title->setText(title);
    m_title->setMinimumWidth(m_title->sizeHint().width());  // the card's minimum keeps its title whole
    headerRow->addWidget(m_title, 1);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(6);
    headerRow->addLayout(m_buttons);
    column->addWidget(header);

    auto *body = new QWidget;
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(12, 12, 12, 12);
    m_dropTarget = new DropTarget;
    m_dropTarget->setAcceptDrops(true);
    bodyColumn->addWidget(m_dropTarget);
    column->addWidget(body, 1);

    auto *targetColumn = new QVBoxLayout(m_dropTarget);
    targetColumn->setContentsMargins(0, 0, 0, 0);
    targetColumn->setSpacing(6);

    auto *strip = new WhiteStrip(Qt::BottomEdge, PathStripHeight);
    auto *stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(2, 0, 0, 1);
    stripRow->setSpacing(10);
    stripRow->addWidget(makeLabel(pathLabel, theme::font(theme::SmallSize, 900), theme::Seed));
    stripRow->addWidget(new Rule(Qt::Vertical, theme::withAlpha(Qt::black, 0.15), 16));
    m_path = new ElidedLabel;
    m_path->setFont(theme::font(theme::SmallSize, 700));
    m_path->setColor(theme::PathGrey);
    // Shortening in the middle keeps both the root and the last folder of a long path readable.
    m_path->setElideMode(Qt::ElideMiddle);
    stripRow->addWidget(m_path, 1);
    m_copy = new IconButton(icons::Glyph::Copy, theme::Brown, QStringLiteral("Copy path"));
    stripRow->addWidget(m_copy);
    targetColumn->addWidget(strip);

    auto *listHost = new QWidget;
    auto *grid = new QGridLayout(listHost);
    grid->setContentsMargins(0, 0, 0, 0);
    m_listArea = new QStackedWidget;
    fillBackground(m_listArea, Qt::white);
    grid->addWidget(m_listArea, 0, 0);
    m_overlay = new DropOverlay(dropText);
    // The same grid cell as the list area, so the overlay always covers the list exactly without
    // any resize code.
    grid->addWidget(m_overlay, 0, 0);
    targetColumn->addWidget(listHost, 1);
}

ThemeButton *PaneCard::addButton(const QString &label, icons::Glyph glyph, const QString &toolTip)
{
    auto *button = new ThemeButton(ThemeButton::Kind::Outlined, label, glyph);
    button->setToolTip(toolTip);
    // Adding the button to the layout also gives it a parent, which then owns it.
    m_buttons->addWidget(button);
    return button;
}

void PaneCard::addButtonGap(int width)
{
    m_buttons->addSpacing(width);
}

// Returns the page's index in the stack; the panes keep it for showPage().
int PaneCard::addPage(QWidget *page)
{
    return m_listArea->addWidget(page);
}

// The index is written through the pointer so that the list itself can be the return value. The
// title, set in the constructor, doubles as the accessible name.
PaneListView *PaneCard::addListPage(int *index, bool withActions)
{
    auto *list = new PaneListView(withActions);
    list->setAccessibleName(title());
    hideThumbWhileIdle(list->verticalScrollBar());
    *index = addPage(list);
    return list;
}

QLabel *PaneCard::addMessagePage(int *index)
{
    QLabel *label = messageLabel();
    *index = addPage(label);
    return label;
}

void PaneCard::showPage(int index)
{
    m_listArea->setCurrentIndex(index);
}

int PaneCard::currentPage() const
{
    return m_listArea->currentIndex();
}

void PaneCard::setPath(const QString &path)
{
    m_path->setText(path);
    // The label may show a shortened path, so the tip carries all of it.
    m_path->setToolTip(plainToolTip(path));
}

QString PaneCard::path() const
{
    return m_path->text();
}

QString PaneCard::title() const
{
    return m_title->text();
}

// The title as it fits on screen, which can be shorter than title().
QString PaneCard::shownTitle() const
{
    return m_title->shownText();
}

void PaneCard::setDragOver(bool over)
{
    // render() calls this at each redraw, so the usual case of no change leaves early.
    if (over == m_overlay->isVisible())
        return;
    m_overlay->setVisible(over);
    // Pages may have been added or switched since, so the overlay is put on top each time it
    // appears.
    if (over)
        m_overlay->raise();
}

void PaneCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme::withAlpha(Qt::black, 0.06), 1));
    p.setBrush(Qt::white);
    // Moving the outline in by half a pixel puts the 1-wide pen on whole pixels, which keeps the
    // line sharp under antialiasing.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::CardRadius, theme::CardRadius);
}

// Sets up the buttons, the message page and the list, then the handlers. The message page is added
// first and is therefore the one the stack shows until render() picks another.
LocalPane::LocalPane(QuelmFileHomeState &state, QWidget *parent)
    : PaneCard(QStringLiteral("Local"), QStringLiteral("Local path"), QStringLiteral("Drop here to select (Local)"),
               parent),
      m_state(state)
{
    m_up = addButton(QStringLiteral("Up"), icons::Glyph::ArrowUp, QStringLiteral("Up"));
    m_chooseFolder =
        addButton(QStringLiteral("Choose folder"), icons::Glyph::FolderOpen, QStringLiteral("Choose folder"));
    addButtonGap(6);
    m_upload = addButton(QStringLiteral("Upload ↑"), icons::Glyph::Upload, QStringLiteral("Upload selected"));

    m_message = addMessagePage(&m_messagePage);
    m_message->setText(QStringLiteral("Select a local folder…"));
    m_model = new LocalListModel(state, this);
    m_list = addListPage(&m_listPage, false);
    m_list->setModel(m_model);
    m_list->setAccessibleDescription(QStringLiteral("Entries of the local folder"));

    _withSelectAll(m_list, state.localPane()._localFocus(), [this] {
        if (!m_state.services().ended())
            m_state.localPane().selectAll();
    });
    m_list->onRowClicked = [this](int row, Qt::KeyboardModifiers held) {
        // The view counts rows by the model, but the check is repeated here because the row is
        // used as an index into the same list.
        if (m_state.services().ended() || row >= m_model->rows().size())
            return;
        // Saved before the click is applied. Saved afterwards, it would already hold the click's
        // effect and a double click could not take that back.
        m_clickUndo = m_state.localPane().selection();
        m_state.localPane().clickRow(row, m_model->rows(), shiftHeld(held), ctrlOrCmdHeld(held));
    };
    m_list->onRowDoubleClicked = [this](int row, bool undoClick) {
        if (m_state.services().ended() || row >= m_model->rows().size())
            return;
        // Whatever the first click changed in the selection is put back before the row is opened,
        // so a double click only opens.
        if (undoClick) {
            m_state.localPane().restoreSelection(m_clickUndo);
        }
        // Copied, so that the entry does not depend on the model's rows, which relist() replaces.
        const LocalEntry entry = m_model->rows()[row];
        m_state.localPane().openRow(entry);
    };
    // Any change inside the folder (or to the folder itself) is read at the next redraw.
    QObject::connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        // Only a flag is set: several changes before the next redraw cost one listing, done by
        // relist().
        m_folderChanged = true;
        if (!m_state.services().ended())
            m_state.notifyChanged();
    });

    onClick(m_up, state, [](QuelmFileHomeState &s) { s.localPane().goUp(); });
    // Choosing a folder is a task, so it goes through start(), while going up is a plain call.
    onClick(m_chooseFolder, state, [](QuelmFileHomeState &s) { s.services().start(s.localPane().choorLocalFolder()); });
    onClick(copyButton(), state, [](QuelmFileHomeState &s) {
        // Copies the same text that the path strip shows; without a folder that is an empty
        // string.
        s.services().copyToClipboard(sftpnames::display(s.localPane()._localPath().value_or(QString())));
    });
    onClick(m_upload, state, [](QuelmFileHomeState &s) { s.services().start(s.uploads().uploadSelectedLocal()); });
    bindDragFlag(dropTarget(), m_state, [this](bool over) { m_state.localPane().setDragOver(over); });
    // Replaces the drop handler that bindDragFlag() has just set, so this assignment must stay
    // after that call; the other way round, dropped files would not reach the pane.
    dropTarget()->onDrop = [this](const QList<QUrl> &urls) {
        if (m_state.services().ended())
            return;
        QStringList paths;
        // URLs that are not local files are skipped, so the list can be shorter than what was
        // dropped.
        for (const QUrl &url : urls)
            if (url.isLocalFile())
                paths.append(localpaths::fromFileUrl(url));
        m_state.localPane().drop(paths);
    };
}

void LocalPane::render()
{
    setPath(sftpnames::display(m_state.localPane()._localPath().value_or(QString())));
    if (m_state.localPane()._localPath()) {
        // A folder that could not be watched (gone, unreadable) is read again at every redraw, so
        // that it shows up once it is back.
        if (m_listedFolder != m_state.localPane()._localPath() || m_folderChanged
            || m_readStamp != m_state.queue().localFolderStamp() || m_watcher.directories().isEmpty())
            relist(*m_state.localPane()._localPath());
        // The model sends no signal when the selection changes, so the visible rows are repainted
        // at each redraw.
        m_list->viewport()->update();  // the selection may have changed
        showPage(m_listPage);
    } else {
        // Runs once when the folder goes away: the rows are emptied and the watch is dropped. With
        // m_listedFolder reset, later redraws skip this, and choosing the same folder again lists
        // it as a new one.
        if (m_listedFolder) {
            m_listedFolder.reset();
            m_model->setRows({}, false);
            if (!m_watcher.directories().isEmpty())
                m_watcher.removePaths(m_watcher.directories());
        }
        showPage(m_messagePage);
    }
    setDragOver(m_state.localPane()._dragLocal());
}

void LocalPane::relist(const QString &folder)
{
    // Compared before m_listedFolder is updated below; it decides whether rows may be swapped in
    // place and whether the view goes back to the top.
    const bool sameFolder = m_listedFolder == folder;
    // Flag and stamp are taken before the folder is read. A change that comes in later then makes
    // them out of date and leads to another listing, where taking them afterwards could hide it.
    m_folderChanged = false;
    m_readStamp = m_state.queue().localFolderStamp();
    ++m_listings;
    m_model->setRows(listLocal(folder), sameFolder);
    m_listedFolder = folder;
    if (!sameFolder)
        m_list->scrollToTop();
    const QStringList watched = m_watcher.directories();
    // The watcher is to hold just this folder. It can also be empty, since Qt stops watching a
    // folder that is deleted; the folder is then added again once it exists.
    if (watched != QStringList{folder}) {
        // Qt warns about an empty list here, so the call is skipped for one.
        if (!watched.isEmpty())
            m_watcher.removePaths(watched);
        if (QFileInfo(folder).isDir())
            m_watcher.addPath(folder);
    }
}

ServerPane::ServerPane(QuelmFileHomeState &state, QWidget *parent)
    : PaneCard(QStringLiteral("Server"), QStringLiteral("Server path"), QStringLiteral("Drop here to upload to server"),
               parent),
      m_state(state)
{
    m_up = addButton(QStringLiteral("Up"), icons::Glyph::ArrowUp, QStringLiteral("Up"));
    m_refresh = addButton(QStringLiteral("Refresh"), icons::Glyph::Refresh, QStringLiteral("Refresh"));
    m_newFolder = addButton(QStringLiteral("New folder"), icons::Glyph::FolderPlus, QStringLiteral("New folder"));
    m_newFile = addButton(QStringLiteral("New file"), icons::Glyph::FilePlus, QStringLiteral("New file"));
    addButtonGap(6);
    m_download =
        addButton(QStringLiteral("Download ↓"), icons::Glyph::Download, QStringLiteral("Select items to download"));
    // Disabled until render() finds something selected.
    m_download->setEnabled(false);

    auto *busyPage = new QWidget;
    auto *busyLayout = new QGridLayout(busyPage);
    m_busy = new BusyIndicator;
    busyLayout->addWidget(m_busy, 0, 0, Qt::AlignCenter);
    m_busyPage = addPage(busyPage);
    m_message = addMessagePage(&m_messagePage);
    m_message->setText(QStringLiteral("Not connected."));

    m_model = new RemoteListModel(state, this);
    m_list = addListPage(&m_listPage, true);
    m_list->setModel(m_model);
    m_list->setAccessibleDescription(QStringLiteral("Entries of the server folder"));
    // The busy page was added first, so the stack would otherwise show it before the first
    // render().
    showPage(m_messagePage);

    _withSelectAll(m_list, state.serverPane()._remoteFocus(), [this] {
        if (!m_state.services().ended())
            m_state.serverPane().selectAll();
    });
    m_list->onRowClicked = [this](int row, Qt::KeyboardModifiers held) {
        if (m_state.services().ended() || row >= m_state.remoteListing()._remoteEntries().size())
            return;
        // As in the local pane, saved before the click takes effect so that a double click can
        // restore it.
        m_clickUndo = m_state.remoteListing().selection();
        m_state.serverPane().clickRow(row, shiftHeld(held), ctrlOrCmdHeld(held));
    };
    m_list->onRowDoubleClicked = [this](int row, bool undoClick) {
        if (m_state.services().ended())
            return;
        if (undoClick) {
            m_state.serverPane().restoreSelection(m_clickUndo);
        }
        m_state.serverPane().openRow(row);
    };
    m_list->onActions = [this](int row, const QPoint &globalPos) { openActions(row, globalPos); };

    onClick(m_up, state, [](QuelmFileHomeState &s) { s.serverPane().goUp(); });
    onClick(m_refresh, state, [](QuelmFileHomeState &s) { s.services().start(s.connection().refreshRemote()); });
    onClick(m_newFolder, state, [](QuelmFileHomeState &s) { s.services().start(s.remoteOps().createFolder()); });
    onClick(m_newFile, state, [](QuelmFileHomeState &s) { s.services().start(s.remoteOps().createFile()); });
    onClick(copyButton(), state, [](QuelmFileHomeState &s) {
        s.services().copyToClipboard(sftpnames::display(s.remoteListing()._remotePath()));
    });
    onClick(m_download, state, [](QuelmFileHomeState &s) { s.services().start(s.downloads().downloadSelected()); });
    bindDragFlag(dropTarget(), m_state, [this](bool over) { m_state.serverPane().setDragOver(over); });
    dropTarget()->onDrop = [this](const QList<QUrl> &urls) {
        if (m_state.services().ended())
            return;
        QStringList paths;
        // Unlike the local pane, this keeps an empty string for a URL that is not a local file, so
        // dropRemote() gets one item per dropped URL.
        for (const QUrl &url : urls)
            paths.append(url.isLocalFile() ? localpaths::fromFileUrl(url) : QString());
        m_state.services().start(m_state.uploads().dropRemote(paths));
    };
}

void ServerPane::render()
{
    setPath(sftpnames::display(m_state.remoteListing()._remotePath()));
    const bool selected = !m_state.remoteListing()._selRemote().isEmpty();
    // The download button follows the selection on every path below, even while the list itself is
    // not shown.
    m_download->setEnabled(selected);
    m_download->setToolTip(selected ? QStringLiteral("Download selected") : QStringLiteral("Select items to download"));

    // The order of the tests matters: loading wins over not being connected, and the message for
    // an empty folder appears only with a connection. With 5 entries, no loading and a connection,
    // the last branch shows the list.
    if (m_state.remoteListing()._loading()) {
        showPage(m_busyPage);
    } else if (!m_state._session().isConnected()) {
        m_message->setText(QStringLiteral("Not connected."));
        showPage(m_messagePage);
    } else if (m_state.remoteListing()._remoteEntries().isEmpty()) {
        m_message->setText(QStringLiteral("Dosja bosh"));
        showPage(m_messagePage);
    } else {
        // The model is filled only when the list is about to be shown, so on the other pages it
        // keeps its earlier rows. Unchanged entries cost no reset.
        m_model->setEntries(m_state.remoteListing()._remoteEntries());
        // The view is sent to the top only when the path differs from the one listed last, so a
        // refresh of the same folder does not jump there.
        if (m_listedPath != m_state.remoteListing()._remotePath()) {
            m_listedPath = m_state.remoteListing()._remotePath();
            m_list->scrollToTop();
        }
        m_list->viewport()->update();  // the selection may have changed
        showPage(m_listPage);
    }
    setDragOver(m_state.serverPane()._dragRemote());
}

// Built each time it opens; every entry acts on this row's entry only and leaves the selection.
void ServerPane::openActions(int row, const QPoint &globalPos)
{
    if (m_state.services().ended() || row < 0 || row >= m_model->entries().size())
        return;
    // A press on the button of an open menu closes it, and the toolkit hands that press on to the
    // button: it must not open the menu again.
    if (row == m_menuClosedByPress && m_menuClosedAt.isValid() && m_menuClosedAt.elapsed() < 250) {
        // Only one press is swallowed: with the row forgotten, the next press opens the menu again
        // even within the 250 ms.
        m_menuClosedByPress = -1;
        return;
    }
    // Copied, and copied again into each handler below, because the listing may be replaced while
    // the menu is open and the row number could then mean another entry.
    const RemoteEntry entry = m_model->entries()[row];
    if (m_actionsMenu)
        m_actionsMenu->close();
    auto *menu = new QMenu(this);
    // Each opening makes a new menu, and this attribute deletes it on closing, so they do not pile
    // up under the pane.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFont(theme::font(theme::SmallSize, 600));
    auto add = [menu](icons::Glyph glyph, const QString &text, const char *value) {
        QAction *action = menu->addAction(icons::icon(glyph, theme::Brown), text);
        action->setData(QString::fromLatin1(value));
        return action;
    };
    QAction *download = add(icons::Glyph::Download, QStringLiteral("Download ↓"), "download");
    QAction *edit = add(icons::Glyph::File, QStringLiteral("Edit (Notepad)"), "edit_notepad");
    // Editing is offered for files only.
    edit->setEnabled(!entry.isDir);
    QAction *rename = add(icons::Glyph::Edit, QStringLiteral("Rename"), "rename");
    QAction *remove = add(icons::Glyph::MinusCircle, QStringLiteral("Delete"), "delete");
    // The services may end between opening the menu and choosing an entry, so each handler checks
    // again.
    QObject::connect(download, &QAction::triggered, this, [this, entry] {
        if (m_state.services().ended())
            return;
        m_state.services().start(m_state.downloads().downloadEntry(entry));
    });
    QObject::connect(edit, &QAction::triggered, this, [this, entry] {
        if (m_state.services().ended())
            return;
        m_state.services().start(m_state.edits().editRemoteInNotepad(entry));
    });
    QObject::connect(rename, &QAction::triggered, this, [this, entry] {
        if (m_state.services().ended())
            return;
        m_state.services().start(m_state.remoteOps().renameEntry(entry));
    });
    QObject::connect(remove, &QAction::triggered, this, [this, entry] {
        if (m_state.services().ended())
            return;
        m_state.services().start(m_state.remoteOps().deleteEntry(entry));
    });
    QObject::connect(menu, &QMenu::aboutToHide, this, [this, row] {
        // A mouse button held while the menu hides means a press closed it, and the row is
        // remembered for the test at the top. Closed with Escape and no button down, it stores -1,
        // so the next press opens the menu at once.
        m_menuClosedByPress = QGuiApplication::mouseButtons() != Qt::NoButton ? row : -1;
        m_menuClosedAt.start();
    });
    m_actionsMenu = menu;
    // popup() returns without waiting, so the choice arrives later through the handlers connected
    // above.
    menu->popup(globalPos);
}

PaneRow::PaneRow(QuelmFileHomeState &state, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 8);
    row->setSpacing(0);
    m_local = new LocalPane(state);
    m_server = new ServerPane(state);
    // Width goes one third to the local card and two thirds to the server card; each keeps the
    // room its own buttons need.
    for (PaneCard *card : {static_cast<PaneCard *>(m_local), static_cast<PaneCard *>(m_server)}) {
        // Taken from the layout once the constructors have added the buttons, so the minimum
        // includes them.
        card->setMinimumWidth(card->layout()->minimumSize().width());
        card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    }
    row->addWidget(m_local, 1);
    row->addSpacing(10);
    auto *line = new Rule(Qt::Vertical, theme::withAlpha(Qt::black, 0.13), 1);
    // The height limits are opened so that the expanding policy can stretch the line over the full
    // height of the cards.
    line->setMinimumHeight(0);
    line->setMaximumHeight(QWIDGETSIZE_MAX);
    line->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    row->addWidget(line);
    row->addSpacing(10);
    row->addWidget(m_server, 2);
}

void PaneRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The header bar's soft shadow falls on the top of this row.
    QLinearGradient shade(0, 0, 0, 7);
    shade.setColorAt(0, theme::withAlpha(QColor(0x3A, 0x2A, 0x05), 0.14));
    shade.setColorAt(1, theme::withAlpha(QColor(0x3A, 0x2A, 0x05), 0.0));
    p.fillRect(QRect(0, 0, width(), 7), shade);
    // A parent paints before its children, so the shadows end up beneath the cards and show only
    // around them. The geometry is already in this widget's coordinates.
    for (QWidget *card : {static_cast<QWidget *>(m_local), static_cast<QWidget *>(m_server)})
        theme::paintCardShadow(p, card->geometry());
}
