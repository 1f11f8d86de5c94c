#pragma once

#include <QString>

namespace localpaths {

// The form of an absolute path that Windows' wide calls take past MAX_PATH whatever the system's
// long-path setting: "\\?\C:\…" or "\\?\UNC\server\share\…", for paths of 248 characters or
// more (the limit of a folder's path). Shorter, relative and already prefixed paths stay as they are.
QString longPathForm(const QString &path);

}  // namespace localpaths
