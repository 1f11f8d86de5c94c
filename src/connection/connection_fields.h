#pragma once

#include "common/state_types.h"

#include <QObject>
#include <QString>

#include <memory>

// The port rule: the text trimmed, as a decimal whole number, else 22. Not range-checked: a port
// the server is not on fails like any unreachable address.
int portFromText(const QString &text);

// The header's fields: host, port, user and password, and whether the password shows.
class ConnectionFields : public QObject {
    Q_OBJECT
public:
    ConnectionFields();

    TextInput *_hostInput() const { return m_host.get(); }
    TextInput *_portInput() const { return m_port.get(); }
    TextInput *_userInput() const { return m_user.get(); }
    TextInput *_passInput() const { return m_pass.get(); }
    bool _showPass() const { return m_showPass; }
    void toggleShowPass();
    // The window closed: the fields go, and nothing reads them any more.
    void release();

signals:
    void changed();

private:
    std::unique_ptr<TextInput> m_host;
    std::unique_ptr<TextInput> m_port;
    std::unique_ptr<TextInput> m_user;
    std::unique_ptr<TextInput> m_pass;
    bool m_showPass = false;
};
