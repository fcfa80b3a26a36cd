#pragma once

#include <QByteArray>

// What one connect needs, as UTF-8 bytes handed to the client library unchanged. An empty text goes to the
// library as "" (never null), so an empty password never makes it fall back to MYSQL_PWD.
struct Credentials {
    QByteArray host;
    QByteArray user;
    QByteArray password;
    QByteArray database;
};
