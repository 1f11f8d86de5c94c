#pragma once

#include "session/remote_entry.h"
#include "window/icons.h"

#include <QAbstractListModel>
#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>

class BusyIndicator;
class ElidedLabel;
class IconButton;
class QHBoxLayout;
class QLabel;
class QListView;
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
    void showPage(int index);
    int currentPage() const;
    QLabel *addMessagePage(int *index);

    void setPath(const QString &path);
    QString path() const;
    QString title() const;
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

class LocalPane : public PaneCard {
    Q_OBJECT
public:
    LocalPane(QuelmFileHomeState &state, QWidget *parent = nullptr);
    void render();

    ThemeButton *upButton() const { return m_up; }
    ThemeButton *chooseFolderButton() const { return m_chooseFolder; }
    ThemeButton *uploadButton() const { return m_upload; }
    QLabel *message() const { return m_message; }

private:
    QuelmFileHomeState &m_state;
    ThemeButton *m_up;
    ThemeButton *m_chooseFolder;
    ThemeButton *m_upload;
    QLabel *m_message;
    int m_messagePage = 0;
    int m_listPage = 0;
};

// The server listing, one line per entry.
class RemoteListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    static constexpr int RowHeight = 30;
    void setEntries(const QList<RemoteEntry> &entries);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<RemoteEntry> m_entries;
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
    QListView *list() const { return m_list; }

private:
    QuelmFileHomeState &m_state;
    ThemeButton *m_up;
    ThemeButton *m_refresh;
    ThemeButton *m_newFolder;
    ThemeButton *m_newFile;
    ThemeButton *m_download;
    BusyIndicator *m_busy;
    QLabel *m_message;
    QListView *m_list;
    RemoteListModel *m_model;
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
