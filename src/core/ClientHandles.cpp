#include "core/ClientHandles.h"

#include "core/SharedState.h"

ClientSession::ClientSession(MYSQL* record, const Credentials& credentials) : m_record(record) {
    mysql_init(m_record);
    rememberCredentials(credentials);
    m_connection =
        mysql_real_connect(m_record, credentials.host.constData(), credentials.user.constData(),
                           credentials.password.constData(), credentials.database.constData(), 0, nullptr, 0);
    Connection = m_connection;
}

ClientSession::~ClientSession() {
    // Closes the connection when there is one, and in every case frees what mysql_init allocated.
    mysql_close(m_record);
}

QByteArray ClientSession::errorText() const {
    return libraryText(mysql_error(m_record));
}

QByteArray libraryText(const char* text) {
    return text ? QByteArray(text) : QByteArray();
}

QByteArray statementErrorText(MYSQL* connection) {
    return "<<-- Ошибка: " + libraryText(mysql_error(connection)) + " -->>";
}
