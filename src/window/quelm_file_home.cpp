/*
 * Builds the main window as a column of header, panes and queue panel that share one state object,
 * and redraws them when it changes. A change signal starts a timer, whose timeout renders all of
 * them in one pass. Snack messages skip the timer and go straight to the snack bar. Closing or
 * destroying the window stops the timer, dismisses the dialogs and then tears down the state.
 */
#include "window/quelm_file_home.h"

#include "home/quelm_file_home_state.h"
#include "window/chrome.h"
#include "window/dialogs.h"
#include "window/header_bar.h"
#include "window/pane_lists.h"
#include "window/panes.h"
#include "window/theme.h"
#include "window/widgets.h"

#include <QCloseEvent>
#include <QVBoxLayout>

static void initAssets()
{
    Q_INIT_RESOURCE(assets);
}

// The state gets a raw pointer to the dialogs, so m_dialogs has to be declared before m_state:
// members are built in declaration order and destroyed in reverse.
QuelmFileHome::QuelmFileHome(Platform platform, QWidget *parent)
    : QWidget(parent),
      m_dialogs(std::make_unique<WindowDialogs>(this)),
      m_state(std::make_unique<QuelmFileHomeState>(m_dialogs.get(), std::move(platform)))
{
    initAssets();
    setWindowTitle(QStringLiteral("Quelm File"));
    setWindowIcon(QIcon(QStringLiteral(":/assets/logo.png")));
    setAutoFillBackground(true);
    QPalette cream = palette();
    cream.setColor(QPalette::Window, theme::Cream);
    setPalette(cream);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new HeaderBar(*m_state);
    column->addWidget(m_header);
    column->addWidget(new Rule(Qt::Horizontal, theme::withAlpha(Qt::black, 0.08), 0));
    m_panes = new PaneRow(*m_state);
    column->addWidget(m_panes, 1);
    column->addWidget(new Rule(Qt::Horizontal, theme::withAlpha(Qt::black, 0.10), 0));
    m_queue = new QueuePanel(*m_state);
    column->addWidget(m_queue);

    m_snack = new SnackBar(this);
    m_snack->keepAbove(m_queue);
    chainTabOrder();

    m_redrawTimer.setSingleShot(true);
    m_redrawTimer.setInterval(FrameMilliseconds);
    QObject::connect(&m_redrawTimer, &QTimer::timeout, this, &QuelmFileHome::redrawNow);
    QObject::connect(m_state.get(), &QuelmFileHomeState::changed, this, &QuelmFileHome::scheduleRedraw);
    QObject::connect(m_state.get(), &QuelmFileHomeState::snackChanged, this,
                     [this] { m_snack->showMessage(m_state->services().currentSnack()); });

    resize(1280, 800);
    // Started after the signals are connected, so that changes made while starting are seen. The
    // direct redraw fills the first frame without waiting for the timer.
    m_state->start();
    redrawNow();
}

// The child widgets are deleted by the QWidget base after m_state is gone, so their destructors
// must not use the state.
QuelmFileHome::~QuelmFileHome()
{
    m_redrawTimer.stop();
    m_dialogs->dismissAll();
    m_state->teardown();
}

QList<QWidget *> QuelmFileHome::tabOrder() const
{
    const LocalPane *local = localPane();
    const ServerPane *server = serverPane();
    return {m_header->profileButton(),
            m_header->hostField(),
            m_header->portField(),
            m_header->userField(),
            m_header->passField(),
            m_header->passField()->suffixButton(),
            m_header->connectButton(),
            m_header->disconnectButton(),
            local->upButton(),
            local->chooseFolderButton(),
            local->uploadButton(),
            local->copyButton(),
            local->list(),
            server->upButton(),
            server->refreshButton(),
            server->newFolderButton(),
            server->newFileButton(),
            server->downloadButton(),
            server->copyButton(),
            server->list(),
            m_queue->updateButton(),
            m_queue->downloadUpdateButton()};
}

// Left to right, top to bottom: the header, each pane's buttons, its path and its list, then the
// footer. Disabled and hidden controls are passed over.
void QuelmFileHome::chainTabOrder()
{
    const QList<QWidget *> order = tabOrder();
    // Each step links one neighbouring pair, so 22 widgets give 21 links.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

LocalPane *QuelmFileHome::localPane() const
{
    return m_panes->local();
}

ServerPane *QuelmFileHome::serverPane() const
{
    return m_panes->server();
}

void QuelmFileHome::scheduleRedraw()
{
    // A running timer is not restarted: ten changes within one interval give one redraw, and a
    // steady stream of changes cannot keep postponing it.
    if (!m_redrawTimer.isActive())
        m_redrawTimer.start();
}

void QuelmFileHome::redrawNow()
{
    // A direct call also covers a redraw that was still pending.
    m_redrawTimer.stop();
    if (m_state->services().ended())
        return;
    ++m_redraws;
    m_header->render();
    m_panes->local()->render();
    m_panes->server()->render();
    m_queue->render();
}

void QuelmFileHome::closeEvent(QCloseEvent *event)
{
    // The destructor repeats these steps after a close, so dismissAll and teardown must bear a
    // second call.
    m_redrawTimer.stop();
    m_dialogs->dismissAll();
    m_state->teardown();
    QWidget::closeEvent(event);
}

void QuelmFileHome::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The snack bar is in no layout, so it has to be placed again by hand.
    if (m_snack->isVisible())
        m_snack->place();
}
