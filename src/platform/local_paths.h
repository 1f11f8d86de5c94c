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

}  // namespace localpaths
