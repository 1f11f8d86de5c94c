#pragma once

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QString>

#include <optional>

// A server's host key as remembered: the algorithm name and the key blob from the key exchange.
struct KnownHostEntry {
    QString algorithm;
    QByteArray key;

    friend bool operator==(const KnownHostEntry &, const KnownHostEntry &) = default;
};

// One entry per host text (exactly as given to connect) and port.
class KnownHostsStore {
public:
    virtual ~KnownHostsStore() = default;
    virtual std::optional<KnownHostEntry> find(const QString &host, int port) const = 0;
    // Adds a new entry. An identical entry is left as it is; a different one is never
    // replaced (AppError). Throws AppError when the store cannot be written.
    virtual void add(const QString &host, int port, const KnownHostEntry &entry) = 0;
};

// A text file with one line per entry: "[host]:port algorithm base64-blob".
// It is read again on every lookup, so several windows see each other's entries.
class FileKnownHostsStore : public KnownHostsStore {
public:
    explicit FileKnownHostsStore(QString path = defaultPath());
    static QString defaultPath();

    const QString &path() const { return m_path; }
    std::optional<KnownHostEntry> find(const QString &host, int port) const override;
    void add(const QString &host, int port, const KnownHostEntry &entry) override;

private:
    QString m_path;
};

class MemoryKnownHostsStore : public KnownHostsStore {
public:
    std::optional<KnownHostEntry> find(const QString &host, int port) const override;
    void add(const QString &host, int port, const KnownHostEntry &entry) override;

private:
    QHash<QPair<QString, int>, KnownHostEntry> m_entries;
};
