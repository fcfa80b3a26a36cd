#include "core/ClientHandles.h"

#include "core/SharedState.h"

ClientSession::ClientSession(MYSQL* record) : m_record(record) {
    mysql_init(m_record);
    m_connection = mysql_real_connect(m_record, DbHost.constData(), DbUser.constData(), DbPassword.constData(),
                                      DbName.constData(), 0, nullptr, 0);
    Connection = m_connection;
}

ClientSession::~ClientSession() {
    // Closes the connection when there is one, and in every case frees what mysql_init allocated.
    mysql_close(m_record);
}

QByteArray ClientSession::errorText() const {
    return libraryText(mysql_error(m_record));
}

void StoredResult::reset(MYSQL_RES* result) {
    if (m_result)
        mysql_free_result(m_result);
    m_result = result;
}

QByteArray libraryText(const char* text) {
    return text ? QByteArray(text) : QByteArray();
}
