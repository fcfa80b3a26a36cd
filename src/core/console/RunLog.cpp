#include "core/console/RunLog.h"

#include "core/connect/ClientSession.h"
#include "core/connect/ServerAction.h"
#include "core/connect/SharedState.h"

#include <errmsg.h>

#include <cstring>
#include <vector>

namespace {

ColumnKind kindOf(const MYSQL_FIELD& field) {
    switch (field.type) {
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        return ColumnKind::Float;
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_TIME2:
        return ColumnKind::Time;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_DATETIME2:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIMESTAMP2:
    case MYSQL_TYPE_YEAR:
        return ColumnKind::Bytes;
    case MYSQL_TYPE_BIT: // sent as its bytes, most significant first
        return ColumnKind::Binary;
    default:
        break;
    }
    if (IS_NUM(field.type))
        return ColumnKind::Decimal;
    // The binary character set marks BINARY, VARBINARY and BLOB values (and texts of no character set).
    constexpr unsigned int BinaryCharset = 63;
    return field.charsetnr == BinaryCharset ? ColumnKind::Binary : ColumnKind::Text;
}

// How long a failed statement's report waits for a stop's KILL QUERY still under way (its connect and its
// statement are bounded by the kill connection's own time-outs).
constexpr std::chrono::milliseconds KillWait{ServerAction::KillTimeout * 1000};

} // namespace

void connectFailed(RunLog& log, const QByteArray& reason) {
    log.line("Не могу подключиться к MySQL.");
    log.line("Ошибка: ", reason);
}

void statementFailed(RunLog& log, MYSQL* connection) {
    log.line("<<-- Не могу выполнить этот запрос -->>");
    log.line(statementErrorText(connection));
    const ActionControl* action = ActionControl::current();
    if (!action || !connectionBroke(connection))
        return;
    if (const std::optional<QByteArray> why = action->stopNotSent(KillWait)) {
        log.line("Остановить запрос на сервере не удалось: ", *why);
        log.line("Запрос может ещё выполняться на сервере");
    }
}

bool connectionBroke(MYSQL* connection) {
    const unsigned int code = mysql_errno(connection);
    // Errors the library finds before sending anything say nothing of the server.
    if (code == CR_COMMANDS_OUT_OF_SYNC || code == CR_NET_PACKET_TOO_LARGE || code == CR_OUT_OF_MEMORY)
        return false;
    return (code >= CR_MIN_ERROR && code <= CR_MAX_ERROR) || (code >= CER_MIN_ERROR && code <= CER_MAX_ERROR);
}

unsigned int serverStatus(MYSQL* connection) {
    unsigned int status = 0;
    mariadb_get_infov(connection, MARIADB_CONNECTION_SERVER_STATUS, &status);
    return status;
}

bool transactionLeftOpen(MYSQL* connection, unsigned int statusBefore, bool lastFailed) {
    if (!lastFailed)
        return serverStatus(connection) & SERVER_STATUS_IN_TRANS;
    if (connectionBroke(connection))
        return false;
    // A failed statement may have ended a transaction (a deadlock rolls it back, a statement that commits
    // implicitly commits it first) or, without autocommit, begun one; its error carries no status. A
    // statement that changes nothing brings the status.
    const bool concerned = (statusBefore & SERVER_STATUS_IN_TRANS) || !(statusBefore & SERVER_STATUS_AUTOCOMMIT);
    if (!concerned)
        return false;
    if (mysql_query(connection, "DO 0") != 0)
        return statusBefore & SERVER_STATUS_IN_TRANS;
    return serverStatus(connection) & SERVER_STATUS_IN_TRANS;
}

void openTransactionRolledBack(RunLog& log) {
    log.line("Открытая транзакция отменена при закрытии соединения");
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
    QByteArray source;
    bool oneSource = cols > 0;
    for (unsigned int i = 0; i < cols; ++i) {
        const MYSQL_FIELD* field = mysql_fetch_field_direct(result, i);
        if (field)
            table.setColumnKind(static_cast<int>(i), kindOf(*field));
        if (field && field->name)
            table.append(field->name, static_cast<qsizetype>(field->name_length));
        else
            table.append(nullptr, 0);
        if (!field) {
            oneSource = false;
            continue;
        }
        // The table as it is named in the database, else its alias in the statement.
        const QByteArray name = field->org_table && field->org_table_length > 0
                                    ? QByteArray(field->org_table, static_cast<qsizetype>(field->org_table_length))
                                    : QByteArray(field->table ? field->table : "");
        if (i == 0)
            source = name;
        oneSource = oneSource && !name.isEmpty() && name == source;
    }
    table.setSourceTable(oneSource ? source : QByteArray());
    // The loop ends when the fetch returns null, not after a count; rows past what the grid can show are
    // still read and counted.
    quint64 rows = 0;
    while ((CurrentRow = mysql_fetch_row(result)) != nullptr) {
        reportRows(++rows);
        // Every value whole by the length the server sent: a binary one may hold NULs.
        const unsigned long* lengths = mysql_fetch_lengths(result);
        for (unsigned int i = 0; i < cols; ++i) {
            if (CurrentRow[i] == nullptr)
                table.appendNull();
            else
                table.append(CurrentRow[i], static_cast<qsizetype>(lengths[i]));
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
