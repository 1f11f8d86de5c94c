/*
 * Converts saved profiles to and from the JSON text kept in the preferences. Reading first turns
 * numbers with a fraction or exponent into strings, then parses the text and takes each member in
 * its text form, so a member of another JSON type still gives a value. Writing puts the array
 * together by hand. A password is written only for a profile whose listPassword is still set.
 */
#include "sftp_profile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>

#include <cmath>

namespace {

QString fractionText(double d)
{
    // The shortest form drops a zero fraction: 2222.0 prints as "2222" and gets its ".0" back
    // below, while 2222.5 and forms with an exponent stay as they are.
    QString text = QString::number(d, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 1e21 && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

// Qt's parser keeps 2222.0 as the whole number 2222, so a number written with a fraction or an
// exponent becomes a string of its decimal form before parsing: its text form stays "2222.0".
QByteArray fractionsAsText(const QByteArray &json)
{
    QByteArray out;
    out.reserve(json.size());
    bool inString = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            out += c;
            // The byte after a backslash is copied along with it, so an escaped quote does not end
            // the string.
            if (c == '\\' && i + 1 < json.size())
                out += json[++i];
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
            out += c;
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            qsizetype end = i;
            while (end < json.size() && QByteArrayView("+-.0123456789eE").contains(json[end]))
                ++end;
            const QByteArray token = json.mid(i, end - i);
            bool ok = false;
            const double d = token.toDouble(&ok);
            // 2222.0 becomes a quoted "2222.0" and 22 passes unchanged. So does 1.2.3, which is no
            // number and is left for the parser to reject.
            if (ok && (token.contains('.') || token.contains('e') || token.contains('E')))
                out += '"' + fractionText(d).toLatin1() + '"';
            else
                out += token;
            // The loop's own step then lands on the first byte after the number.
            i = end - 1;
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace

std::optional<QString> jsonTextForm(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return std::nullopt;
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        // The parser keeps a number written without a fraction or exponent as an integer.
        const QVariant number = value.toVariant();
        if (number.typeId() == QMetaType::LongLong)
            return QString::number(number.toLongLong());
        return fractionText(value.toDouble());
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return std::nullopt;
}

QJsonObject SftpProfile::toJson() const
{
    // QJsonObject sorts its keys; the stored order is made in profilesToJson.
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("host"), host},
                       {QStringLiteral("port"), port},
                       {QStringLiteral("username"), username}};
}

SftpProfile SftpProfile::fromJson(const QJsonObject &object)
{
    const auto text = [&object](const char *key, const QString &fallback) {
        // A missing member and a null both take the fallback; a number such as 5 becomes "5".
        return jsonTextForm(object.value(QLatin1String(key))).value_or(fallback);
    };
    SftpProfile p;
    p.id = text("id", QString());
    p.name = text("name", QStringLiteral("Profile"));
    p.host = text("host", QString());
    bool ok = false;
    // Both 2222 and "2222" give 2222, but 2222.0 arrives as "2222.0", which is no whole number,
    // and gives 22.
    const int port = text("port", QStringLiteral("22")).toInt(&ok, 10);
    p.port = ok ? port : 22;
    p.username = text("username", QString());
    // Stays optional to tell a missing password from an empty one.
    p.listPassword = jsonTextForm(object.value(QLatin1String("password")));
    p.password = p.listPassword.value_or(QString());
    return p;
}

QByteArray profilesToJson(const QList<SftpProfile> &profiles)
{
    // Written by hand so that the members keep their order: id, name, host, port, username.
    const auto string = [](const QString &s) {
        // Wrapping the text in an array borrows Qt's quoting and escaping; cutting the outer
        // brackets turns ["a"] into "a".
        QByteArray quoted = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
        return quoted.mid(1, quoted.size() - 2);
    };
    QByteArray out = "[";
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        const SftpProfile &p = profiles[i];
        if (i > 0)
            out += ',';
        out += "{\"id\":" + string(p.id) + ",\"name\":" + string(p.name) + ",\"host\":" + string(p.host)
            + ",\"port\":" + QByteArray::number(p.port) + ",\"username\":" + string(p.username);
        // Written back until the credential store is known to hold the password, so a save in
        // between does not lose it.
        if (p.listPassword)
            out += ",\"password\":" + string(*p.listPassword);
        out += '}';
    }
    out += ']';
    return out;
}

std::optional<QList<SftpProfile>> profilesFromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(fractionsAsText(json), &error);
    // None means unreadable text, on which loadProfiles changes nothing; "[]" is valid and gives
    // an empty list.
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<SftpProfile> profiles;
    for (const QJsonValue &element : doc.array())
        if (element.isObject())
            profiles.append(SftpProfile::fromJson(element.toObject()));
    return profiles;
}
