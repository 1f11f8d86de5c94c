#pragma once

#include <QString>

// The system's own words for a Win32 or Winsock error code, without the trailing line break.
QString systemErrorText(unsigned long code);
