#pragma once

#include <QString>

// A saved connection profile; a change replaces the whole record.
struct SftpProfile {
    QString id;
    QString name;
    QString host;
    int port = 22;
    QString username;
    QString password;
};
