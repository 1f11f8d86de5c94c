#pragma once

#include <QByteArray>
#include <QString>

// Names travel as bytes in SFTP v3, and older servers keep names in 8-bit encodings. A name is
// decoded so that it encodes back to exactly the server's bytes: valid UTF-8 as it is, and each
// other byte as the lone code unit U+DC80 + byte, which no valid UTF-8 text can hold.
namespace sftpnames {

QString decode(const char *data, qsizetype size);
inline QString decode(const QByteArray &bytes)
{
    return decode(bytes.constData(), bytes.size());
}
QByteArray encode(const QString &name);

// True when the name holds a byte that was not valid UTF-8.
bool hasRawBytes(const QString &name);
// The server's byte that this code unit stands for, or -1 when it is ordinary text.
int rawByte(QChar c);

// The form a person sees: a raw byte as "\xE9", a tab as "\t", a line feed as "\n", any other
// control character as "\x1B", a bidirectional control as "\u202E". Only for showing; never sent
// to a server.
QString display(const QString &name);

}  // namespace sftpnames
