#include "core/RunSteps.h"

#include "core/ClientHandles.h"
#include "core/ServerAction.h"
#include "core/SharedState.h"

#include <cstring>

void connectFailed(RunLog& log, const QByteArray& reason) {
    log.line("Не могу подключиться к MySQL.");
    log.line("Ошибка: ", reason);
}

void statementFailed(RunLog& log, MYSQL* connection) {
    log.line("<<-- Не могу выполнить этот запрос -->>");
    log.line(statementErrorText(connection));
}

void logConnection(RunLog& log, MYSQL* connection) {
    log.line("Подключние:");
    log.line("Host info  : ", libraryText(mysql_get_host_info(connection)));
    log.line("Server info: ", libraryText(mysql_stat(connection)));
    log.line("Client info: ", libraryText(mysql_get_client_info()));
}

bool selectDatabase(RunLog& log, MYSQL* connection, const QByteArray& database) {
    if (mysql_select_db(connection, database.constData()) != 0) {
        log.line("Не могу выбрать базу данных", database);
        log.line(libraryText(mysql_error(connection)));
        return false;
    }
    log.line("Выбрана база данных: ", database);
    return true;
}

bool readResult(MYSQL* connection, MYSQL_RES* result, FlatTable& table) {
    const unsigned int cols = mysql_num_fields(result);
    table.begin(static_cast<int>(cols));
    for (unsigned int i = 0; i < cols; ++i) {
        const MYSQL_FIELD* field = mysql_fetch_field_direct(result, i);
        const char* name = field ? field->name : nullptr;
        table.append(name, name ? static_cast<qsizetype>(qstrlen(name)) : 0);
    }
    // The loop ends when the fetch returns null, not after a count; rows past what the grid can show are
    // still read and counted.
    quint64 rows = 0;
    while ((CurrentRow = mysql_fetch_row(result)) != nullptr) {
        reportRows(++rows);
        for (unsigned int i = 0; i < cols; ++i) {
            const char* value = CurrentRow[i];
            table.append(value, value ? static_cast<qsizetype>(std::strlen(value)) : 0);
        }
    }
    if (mysql_errno(connection) != 0)
        return false;
    table.finish();
    return true;
}

QByteArray PacketLimit::refusal(qsizetype size) {
    // The statement travels in one packet with its command byte; no server allows fewer than 1024 bytes.
    constexpr qint64 LeastLimit = 1024;
    const qint64 packet = qint64(size) + 1;
    if (packet <= LeastLimit)
        return {};
    if (m_limit < 0) {
        m_limit = 0;
        if (mysql_query(m_connection, "SELECT @@max_allowed_packet") == 0) {
            const StoredResult result(mysql_store_result(m_connection));
            const MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
            if (row && row[0])
                m_limit = QByteArray(row[0]).toLongLong();
        }
    }
    if (m_limit <= 0 || packet <= m_limit)
        return {};
    return "<<-- Ошибка: запрос длиной " + QByteArray::number(size) +
           " байт не отправлен: сервер принимает не больше " + QByteArray::number(m_limit) +
           " байт (max_allowed_packet) -->>";
}
