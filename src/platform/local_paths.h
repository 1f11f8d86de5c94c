#pragma once

#include <QString>

#include <optional>

// Local paths by the platform's rules: its separator, its roots, the names its file system takes.
namespace localpaths {

// A folder and one name in it; a root ("/", "C:\") already ends with its separator.
QString join(const QString &folder, const QString &name);
// The parent folder; a root is its own parent.
QString parent(const QString &path);
// Why a name from a server cannot be one file name in a local folder here; none when it can.
std::optional<QString> nameProblem(const QString &name);
// The local name a server name is saved under: the same text, except that each byte the server's
// name held outside UTF-8 becomes "%" and two upper-case hex digits ("caf%E9.txt"), so that the
// same server name always lands under the same, valid local name.
QString fromServerName(const QString &serverName);

}  // namespace localpaths
