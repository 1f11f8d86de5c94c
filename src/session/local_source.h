#pragma once

#include "platform/local_files.h"

#include <QString>

// The local side of an upload: a regular file, a link followed to one. It is opened before
// anything on the server is touched, so that an unreadable file never costs the server's copy its
// content. Errors are AppError with the path and the system's reason.
class LocalSource {
public:
    explicit LocalSource(QString path);

    // A folder, a device or a FIFO is refused, the last without waiting for a writer.
    void open();
    qint64 size() const;
    // Up to size bytes; 0 at the end.
    qint64 read(char *data, qint64 size);
    void close();

private:
    QString m_path;
    localfiles::File m_file;
};
