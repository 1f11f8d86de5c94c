#pragma once

#include "long_path.h"

#include <QString>

// A path as the wide Win32 calls take it, in its long form past MAX_PATH; lives as long as the
// call's full expression when passed as a temporary.
class WidePath {
public:
    explicit WidePath(const QString &path) : m_path(localpaths::longPathForm(path)) {}
    operator const wchar_t *() const { return reinterpret_cast<const wchar_t *>(m_path.utf16()); }

private:
    QString m_path;
};
