#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>

// One row of a server listing.
struct RemoteEntry {
    QString name;
    bool isDir = false;
    std::optional<qint64> size;
    std::optional<QDateTime> modified;  // local time, second precision
};

Q_DECLARE_TYPEINFO(RemoteEntry, Q_RELOCATABLE_TYPE);

// The rows of one listing, held compactly: each row is a few bytes beside its name's bytes as the
// server sent them, so that a folder of 100,000 names costs about as much as the names themselves.
// A row is made into a RemoteEntry when it is read; nameAt() and isDirAt() read one field without
// making the rest. Copies share their data.
class RemoteEntries {
public:
    RemoteEntries() = default;
    RemoteEntries(std::initializer_list<RemoteEntry> rows);
    RemoteEntries(const QList<RemoteEntry> &rows);  // NOLINT: rows from tests and callers

    qsizetype size() const { return m_rows.size(); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    RemoteEntry at(qsizetype i) const;
    RemoteEntry operator[](qsizetype i) const { return at(i); }
    RemoteEntry first() const { return at(0); }
    RemoteEntry last() const { return at(size() - 1); }
    QString nameAt(qsizetype i) const;
    bool isDirAt(qsizetype i) const;
    std::optional<qint64> sizeAt(qsizetype i) const;
    QList<RemoteEntry> toList() const;

    void append(const RemoteEntry &row);
    // A row as the server sent it: the name's bytes and the attributes' mtime in seconds.
    void appendRaw(QByteArrayView name, bool isDir, std::optional<qint64> size, std::optional<uint32_t> mtime);
    void clear();
    // Gives back what growing left unused.
    void squeeze();

    bool operator==(const RemoteEntries &other) const;
    bool operator!=(const RemoteEntries &other) const { return !(*this == other); }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = RemoteEntry;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = RemoteEntry;
        const_iterator(const RemoteEntries *rows, qsizetype i) : m_rows(rows), m_i(i) {}
        RemoteEntry operator*() const { return m_rows->at(m_i); }
        const_iterator &operator++()
        {
            ++m_i;
            return *this;
        }
        bool operator==(const const_iterator &o) const { return m_i == o.m_i; }
        bool operator!=(const const_iterator &o) const { return m_i != o.m_i; }

    private:
        const RemoteEntries *m_rows;
        qsizetype m_i;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    friend QCoro::Task<void> sortRemoteEntries(RemoteEntries &entries);
    enum Flags : uint8_t { IsDir = 1, HasSize = 2, HasTime = 4, Ascii = 8 };
    struct Row {
        uint8_t flags = 0;
        QByteArrayView name;
        qint64 size = 0;
        uint32_t mtime = 0;
    };
    Row row(uint32_t offset) const;

    // Row after row: its flags, the name's length and bytes, the size when there is one and the
    // mtime when there is one, the numbers as base-128 varints.
    QByteArray m_data;
    QList<uint32_t> m_rows;  // where each row starts in m_data, in the listing's order
};
