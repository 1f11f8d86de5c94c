#pragma once

#include <QString>

// This program's version, as the update check compares it.
inline const QString AppVersion = QStringLiteral("4.0.0");
