#pragma once

#include <QString>

// Whether some process still holds a local file open. Only processes this one may look at count;
// Unknown where the platform gives no way to tell.
enum class FileUse { Open, Closed, Unknown };

// Linux: any other process with a descriptor on the file (/proc/PID/fd). Windows: Open when the
// file cannot be opened for exclusive writing because a handle on it is open, else Unknown, since
// Notepad holds no handle on the file it shows.
FileUse fileUse(const QString &path);
