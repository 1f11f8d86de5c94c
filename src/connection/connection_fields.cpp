/*
 * Turns the port field's text into a number and owns the header's four text inputs, with port 22
 * and user root as starting values.
 */
#include "connection/connection_fields.h"

#include <algorithm>
#include <limits>

int portFromText(const QString &text)
{
    bool ok = false;
    const qlonglong port = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        return 22;
    // Clamped before narrowing, so 99999999999 gives 2147483647 and not a wrapped number.
    return int(std::clamp<qlonglong>(port, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

ConnectionFields::ConnectionFields()
    : m_host(std::make_unique<TextInput>()),
      m_port(std::make_unique<TextInput>(QStringLiteral("22"))),
      m_user(std::make_unique<TextInput>(QStringLiteral("root"))),
      m_pass(std::make_unique<TextInput>())
{}

void ConnectionFields::toggleShowPass()
{
    m_showPass = !m_showPass;
    emit changed();
}

void ConnectionFields::release()
{
    m_host.reset();
    m_port.reset();
    m_user.reset();
    m_pass.reset();
}
