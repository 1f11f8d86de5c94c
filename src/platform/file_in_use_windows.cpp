#include "file_in_use.h"

#include "wide_path_windows.h"

#include <windows.h>

FileUse fileUse(const QString &path)
{
    // No sharing at all: any handle another process holds on the file refuses this one.
    const HANDLE handle =
        ::CreateFileW(WidePath(path), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handle);
        // Notepad, the editor here, reads the file and holds no handle while its window stays
        // open: a file that nobody holds may still be in an editor, so it tells nothing.
        return FileUse::Unknown;
    }
    return ::GetLastError() == ERROR_SHARING_VIOLATION ? FileUse::Open : FileUse::Unknown;
}
