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

// Reads the rows as they arrive straight into the grid's table, so the result is never held twice: each value
// whole by its length, SQL NULL as a NULL cell. Returns
// false when the rows broke off (connection lost, statement killed): the caller reports a failed statement.
bool readResult(MYSQL* connection, MYSQL_RES* result, FlatTable& table);
