#pragma once

#include "core/FlatTable.h"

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
// "<<-- Не могу выполнить этот запрос -->>" and the connection's error.
void statementFailed(RunLog& log, MYSQL* connection);
// "Подключние:" and the host, server and client lines.
void logConnection(RunLog& log, MYSQL* connection);
// Selects the database and logs it, or logs the refusal and the server's error; false then.
bool selectDatabase(RunLog& log, MYSQL* connection, const QByteArray& database);

// Reads the rows as they arrive straight into the grid's table, so the result is never held twice. Returns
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
