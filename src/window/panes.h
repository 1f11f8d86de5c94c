#pragma once

#include "common/selection.h"
#include "common/state_types.h"
#include "session/remote_entry.h"
#include "window/icons.h"
#include "window/pane_lists.h"

#include <QFileSystemWatcher>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class BusyIndicator;
class ElidedLabel;
class IconButton;
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QuelmFileHomeState;
class ThemeButton;

// Covers a list area while files are dragged over it; it takes no pointer input.
class DropOverlay : public QWidget {
    Q_OBJECT
public:
    DropOverlay(const QString &text, QWidget *parent = nullptr);
    const QString &text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

// Accepts files and folders dragged from outside the program.
class DropTarget : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    std::function<void(bool over)> onDragOver;
    std::function<void(const QList<QUrl> &urls)> onDrop;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};

// A white card with a gold title strip and its buttons, the path strip and a list area that
// shows one of several pages.
class PaneCard : public QWidget {
    Q_OBJECT
public:
    PaneCard(const QString &title, const QString &pathLabel, const QString &dropText, QWidget *parent = nullptr);

    ThemeButton *addButton(const QString &label, icons::Glyph glyph, const QString &toolTip);
    void addButtonGap(int width);
    int addPage(QWidget *page);
    // The page that shows the pane's rows.
    PaneListView *addListPage(int *index, bool withActions);
    void showPage(int index);
    int currentPage() const;
    QLabel *addMessagePage(int *index);

    void setPath(const QString &path);
    QString path() const;
    QString title() const;
    QString shownTitle() const;  // as drawn, cut with "…" when too long
    IconButton *copyButton() const { return m_copy; }
    DropTarget *dropTarget() const { return m_dropTarget; }
    DropOverlay *dropOverlay() const { return m_overlay; }
    QStackedWidget *listArea() const { return m_listArea; }
    void setDragOver(bool over);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ElidedLabel *m_title;
    QHBoxLayout *m_buttons;
    ElidedLabel *m_path;
    IconButton *m_copy;
    DropTarget *m_dropTarget;
    QStackedWidget *m_listArea;
    DropOverlay *m_overlay;
};

// The selection before the last click on a row, so that a double click, which Qt reports after
// the click of its first press, can take that click back.

class LocalPane : public PaneCard {
    Q_OBJECT
public:
    LocalPane(QuelmFileHomeState &state, QWidget *parent = nullptr);
    void render();

    ThemeButton *upButton() const { return m_up; }
    ThemeButton *chooseFolderButton() const { return m_chooseFolder; }
    ThemeButton *uploadButton() const { return m_upload; }
    QLabel *message() const { return m_message; }
    PaneListView *list() const { return m_list; }
    LocalListModel *model() const { return m_model; }
    // How often the folder was read; a redraw reads it only when it may have changed.
    int listings() const { return m_listings; }

private:
    void relist(const QString &folder);

    QuelmFileHomeState &m_state;
    ThemeButton *m_up;
    ThemeButton *m_chooseFolder;
    ThemeButton *m_upload;
    QLabel *m_message;
    PaneListView *m_list;
    LocalListModel *m_model;
    QFileSystemWatcher m_watcher;
    std::optional<QString> m_listedFolder;
    bool m_folderChanged = false;
    quint64 m_readStamp = 0;  // the state's localFolderStamp() at the last read
    int m_listings = 0;
    Selection m_clickUndo;  // the selection before the first click of a double-click
    int m_messagePage = 0;
    int m_listPage = 0;
};

class ServerPane : public PaneCard {
    Q_OBJECT
public:
    ServerPane(QuelmFileHomeState &state, QWidget *parent = nullptr);
    void render();

    ThemeButton *upButton() const { return m_up; }
    ThemeButton *refreshButton() const { return m_refresh; }
    ThemeButton *newFolderButton() const { return m_newFolder; }
    ThemeButton *newFileButton() const { return m_newFile; }
    ThemeButton *downloadButton() const { return m_download; }
    BusyIndicator *busyIndicator() const { return m_busy; }
    QLabel *message() const { return m_message; }
    PaneListView *list() const { return m_list; }
    RemoteListModel *model() const { return m_model; }
    // The actions menu while it is open.
    QMenu *actionsMenu() const { return m_actionsMenu; }

private:
    void openActions(int row, const QPoint &globalPos);

    QuelmFileHomeState &m_state;
    ThemeButton *m_up;
    ThemeButton *m_refresh;
    ThemeButton *m_newFolder;
    ThemeButton *m_newFile;
    ThemeButton *m_download;
    BusyIndicator *m_busy;
    QLabel *m_message;
    PaneListView *m_list;
    RemoteListModel *m_model;
    QPointer<QMenu> m_actionsMenu;
    int m_menuClosedByPress = -1;
    QElapsedTimer m_menuClosedAt;
    QString m_listedPath;
    Selection m_clickUndo;  // the selection before the first click of a double-click
    int m_busyPage = 0;
    int m_messagePage = 0;
    int m_listPage = 0;
};

// The two cards side by side, one third and two thirds of the width, with their shadows.
class PaneRow : public QWidget {
    Q_OBJECT
public:
    PaneRow(QuelmFileHomeState &state, QWidget *parent = nullptr);
    LocalPane *local() const { return m_local; }
    ServerPane *server() const { return m_server; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LocalPane *m_local;
    ServerPane *m_server;
};
