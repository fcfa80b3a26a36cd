#pragma once

#include "core/table/FlatTable.h"

#include <QByteArray>
#include <QList>

#include <mysql.h>

// The steps and log lines that every console run shares: the whole text, a statement, a script, a file.

class RunLog {
public:
    explicit RunLog(QList<QByteArray>& lines) : m_lines(lines) {}
    void line(QByteArray text) { m_lines.push_back(std::move(text)); }
    void line(const char* prefix, const QByteArray& text) { m_lines.push_back(QByteArray(prefix) + text); }

private:
    QList<QByteArray>& m_lines;
};

// "Не могу подключиться к MySQL." and the reason.
void connectFailed(RunLog& log, const QByteArray& reason);
// "<<-- Не могу выполнить этот запрос -->>" and the connection's error. When a stop had to shut the connection
// down because its KILL QUERY could not be sent, two lines more say so: the statement may still run.
void statementFailed(RunLog& log, MYSQL* connection);
// The statement's exchange with the server broke off (connection lost, shut by a stop, server gone): whether
// the server ran it, or runs it still, is unknown.
[[nodiscard]] bool connectionBroke(MYSQL* connection);
// The server's status flags (SERVER_STATUS_*) as of its last answer.
[[nodiscard]] unsigned int serverStatus(MYSQL* connection);
// At the end of a run: whether the server holds a transaction open, which closing the connection rolls back.
// statusBefore is the status before the run's last statement; after a failed one the library's status is that
// of the answer before it, so the server is asked again when a transaction may be concerned.
[[nodiscard]] bool transactionLeftOpen(MYSQL* connection, unsigned int statusBefore, bool lastFailed);
// "Открытая транзакция отменена при закрытии соединения".
void openTransactionRolledBack(RunLog& log);
// "Подключние:" and the host, server and client lines.
void logConnection(RunLog& log, MYSQL* connection);
// Selects the database and logs it, or logs the refusal and the server's error; false then.
bool selectDatabase(RunLog& log, MYSQL* connection, const QByteArray& database);

// Reads the rows as they arrive straight into the grid's table, so the result is never held twice: each value
// whole by its length, SQL NULL as a NULL cell; the columns' kinds and source table kept with it. Returns
// false when the rows broke off (connection lost, statement killed): the caller reports a failed statement.
bool readResult(MYSQL* connection, MYSQL_RES* result, FlatTable& table);

// The server's limit on one statement (max_allowed_packet): a longer one is refused before it is sent, since
// the server would drop the connection on it. Asked once per action, and only for a statement long enough
// to pass the least limit a server has, so a run of short statements sends nothing more.
class PacketLimit {
public:
    explicit PacketLimit(MYSQL* connection) : m_connection(connection) {}
    // "<<-- Ошибка: … -->>" naming the size and the limit when the server would refuse a statement of this
    // many bytes; empty when it may be sent (or the limit cannot be asked).
    [[nodiscard]] QByteArray refusal(qsizetype size);

private:
    MYSQL* m_connection;
    qint64 m_limit = -1; // -1: not asked yet; 0: unknown
};
