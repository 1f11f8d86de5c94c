#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Local paths by the platform's rules: its separator, its roots, the names its file system takes.
namespace localpaths {

// A folder and one name in it; a root ("/", "C:\") already ends with its separator.
QString join(const QString &folder, const QString &name);
// The parent folder; a root is its own parent.
QString parent(const QString &path);
// Why a name from a server cannot be one file name in a local folder here; none when it can.
std::optional<QString> nameProblem(const QString &name);
// Whether the file system tells names apart by case (Linux) or takes "A.txt" and "a.txt" as one
// file (Windows).
enum class NameCase { Sensitive, Blind };
NameCase localNameCase();
// The local name a server name is saved under: the same text, except that each byte the server's
// name held outside UTF-8 becomes "%" and two upper-case hex digits ("caf%E9.txt"), so that the
// same server name always lands under the same, valid local name.
QString fromServerName(const QString &serverName);
// The local names of one server folder's entries, by server name, never two that the file system
// takes as one: a name that an earlier entry's name already takes (a derived name yields to an
// entry's own name) gets " (2)", " (3)", … before its extension, so that no download lands on
// another entry's file.
QHash<QString, QString> fromServerNames(const QStringList &serverNames, NameCase nameCase = localNameCase());
// The local name of a copy that another program opens by its path: the server's own name where a
// program is handed a name's bytes (Linux), else the derived name above, whose bytes go back to
// the server under the server's name.
QString forProgram(const QString &serverName);

// A path as the file system's bytes, and back. Linux takes any bytes in a name and Qt decodes
// those that are not UTF-8 lossily, so such a name is kept as the server names are: each such byte
// as the code unit U+DC80 + byte, and every access by path goes through these bytes.
QByteArray encode(const QString &path);
QString decode(const QByteArray &bytes);

// From here on, and localNameCase and forProgram above, each platform has its own forms
// (local_paths_<platform>.cpp).

// Why this platform's file system refuses a name beyond what every platform refuses (nameProblem
// asks it); none when it takes it.
std::optional<QString> systemNameProblem(const QString &name);

// What is at a path. Type and size (a folder's too) are the link target's; a link that leads
// nowhere does not exist, and isLink tells the path itself is a link.
struct Status {
    bool exists = false;
    bool isDir = false;
    bool isFile = false;
    bool isLink = false;
    qint64 size = 0;
    qint64 modifiedNs = 0;  // since the epoch
};
Status status(const QString &path);

struct Child {
    QString name;
    Status status;
};
// One level of a folder in the file system's order, without "." and ".."; none when it cannot be
// read.
std::optional<QList<Child>> children(const QString &folder);

// The local path of a file: address, keeping the bytes of a name that is not UTF-8 (which
// QUrl::toLocalFile would replace).
QString fromFileUrl(const QUrl &url);

// Creates the folder and its missing parents; true when it is there as a folder afterwards.
bool makePath(const QString &path);
// Removes the folder and all it holds, links themselves and not what they lead to; true when it
// is gone. Goes on past what cannot be removed.
bool removeTree(const QString &path);

}  // namespace localpaths
