#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// A saved connection profile; a change replaces the whole record.
struct SftpProfile {
    QString id;
    QString name;
    QString host;
    int port = 22;
    QString username;
    QString password;
    // The credential store could not be read for this id in this run: `password` only stands in
    // (empty, or the list's old value), and the store's entry is never overwritten or removed for it.
    bool passwordUnread = false;
    // A password that an older version kept in the stored list; it stays there until the credential
    // store has taken this profile's password.
    std::optional<QString> listPassword;

    // The stored form: id, name, host, port, username, in that order; never the password.
    QJsonObject toJson() const;
    // Never fails: a missing or odd member takes its default.
    static SftpProfile fromJson(const QJsonObject &object);

    friend bool operator==(const SftpProfile &, const SftpProfile &) = default;
};

// A stored value as text: a string as it is, a whole number as its digits, a fraction in its usual
// decimal form ("22.5", "2222.0"), a boolean as "true" or "false". None for null or absent.
std::optional<QString> jsonTextForm(const QJsonValue &value);

// The profiles as one compact JSON array, members in order; a "password" member last only where an
// older version's password still waits for the credential store.
QByteArray profilesToJson(const QList<SftpProfile> &profiles);
// None when the text is not JSON or not an array; elements that are not objects are skipped.
std::optional<QList<SftpProfile>> profilesFromJson(const QByteArray &json);
