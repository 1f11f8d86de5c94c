#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>

// One entry of a folder on a walk.
struct WalkEntry {
    QString name;
    bool isDir = false;   // walked into, unless it is a link
    bool isFile = false;  // a regular file locally (a link's target's type); any other row on a server
    bool isLink = false;  // the entry itself is a link (local folders)
    qint64 size = 0;
};

// Where a walk's folders come from.
class FolderSource {
public:
    virtual ~FolderSource() = default;
    virtual QString join(const QString &folder, const QString &name) const = 0;
    // One level of a folder in its listing order; throws AppError when it cannot be read.
    virtual QCoro::Task<QList<WalkEntry>> list(QString folder) = 0;
};

// Local folders through the platform's listing by bytes, in the file system's order; a link is
// reported as a link and never followed.
class LocalFolders : public FolderSource {
public:
    QString join(const QString &folder, const QString &name) const override;
    QCoro::Task<QList<WalkEntry>> list(QString folder) override;
};

// A folder reached on a walk.
struct WalkFolder {
    WalkFolder(QString path = {}, QString target = {}, int depth = 0)
        : path(std::move(path)), target(std::move(target)), depth(depth)
    {}

    QString path;                         // in the source
    QString target;                       // where it goes, if anywhere: the caller's for the start, descend()'s below
    int depth = 0;                        // levels below the start
    QList<WalkEntry> entries;             // once read
    QHash<QString, QString> targetNames;  // the target name of each entry by name, where listed() gives them
};

// What a walk does at each step; any step may be left out. An exception from a step ends the
// walk and passes on.
struct WalkSteps {
    // A folder entry about to be walked into: that folder's target.
    std::function<QString(const WalkFolder &parent, const WalkEntry &entry)> descend;
    // A folder reached within the depth cap, before it is read; false leaves it unread and unleft.
    std::function<QCoro::Task<bool>(const WalkFolder &folder)> enter;
    // A folder read: its entries are in.
    std::function<void(WalkFolder &folder)> listed;
    // Each entry that is not walked into, with its path in the source.
    std::function<QCoro::Task<void>(const WalkFolder &folder, const WalkEntry &entry, QString path)> entry;
    // A folder whose entries are all done.
    std::function<QCoro::Task<void>(const WalkFolder &folder)> leave;
    // The error that stops a folder being reached or read (the depth cap, enter, the listing),
    // before it passes on.
    std::function<void(const WalkFolder &folder, std::exception_ptr error)> failed;
    // Asked after each awaited step: false ends the walk quietly (its owner is gone).
    std::function<bool()> goOn;
};

// Depth first in listing order, with a stack instead of recursion, so that a folder that contains
// itself costs neither stack nor more than limits::MaxFolderDepth levels below the start.
QCoro::Task<void> walkFolders(FolderSource &source, WalkFolder start, WalkSteps steps);
