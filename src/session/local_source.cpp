/*
 * Reads a local file through a localfiles::File, turning each localfiles::Error from opening,
 * sizing or reading into an error that names the path, which is kept after opening for that
 * purpose.
 */
#include "local_source.h"

#include "base/errors.h"

LocalSource::LocalSource(QString path) : m_path(std::move(path)) {}

void LocalSource::open()
{
    try {
        m_file = localfiles::File::openForReading(m_path);
    } catch (const localfiles::Error &e) {
        throw pathError(m_path, e.reason());
    }
}

qint64 LocalSource::size() const
{
    try {
        return m_file.size();
    } catch (const localfiles::Error &e) {
        throw pathError(m_path, e.reason());
    }
}

qint64 LocalSource::read(char *data, qint64 size)
{
    try {
        return m_file.read(data, size);
    } catch (const localfiles::Error &e) {
        throw pathError(m_path, e.reason());
    }
}

void LocalSource::close()
{
    m_file = localfiles::File();
}
