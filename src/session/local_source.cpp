#include "local_source.h"

#include "base/errors.h"
#include "base/sftp_names.h"

namespace {

AppError localError(const QString &path, const localfiles::Error &e)
{
    return AppError(QStringLiteral("%1: %2").arg(sftpnames::display(path), e.reason()));
}

}  // namespace

LocalSource::LocalSource(QString path) : m_path(std::move(path)) {}

void LocalSource::open()
{
    try {
        m_file = localfiles::File::openForReading(m_path);
    } catch (const localfiles::Error &e) {
        throw localError(m_path, e);
    }
}

qint64 LocalSource::size() const
{
    try {
        return m_file.size();
    } catch (const localfiles::Error &e) {
        throw localError(m_path, e);
    }
}

qint64 LocalSource::read(char *data, qint64 size)
{
    try {
        return m_file.read(data, size);
    } catch (const localfiles::Error &e) {
        throw localError(m_path, e);
    }
}

void LocalSource::close()
{
    m_file = localfiles::File();
}
