/*
 * Turns a system error code into text through FormatMessageW, falling back to the bare number,
 * such as "Error 10061", when Windows has no message.
 */
#include "system_error.h"

#include <windows.h>

QString systemErrorText(unsigned long code)
{
    wchar_t *text = nullptr;
    // Windows allocates the buffer and stores its address in text, hence the cast and the
    // LocalFree. Placeholders in the message stay as they are, because no arguments are passed for
    // them.
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString message =
        length ? QString::fromWCharArray(text, int(length)).trimmed() : QStringLiteral("Error %1").arg(code);
    if (text)
        ::LocalFree(text);
    return message;
}
