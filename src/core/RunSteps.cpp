/*
 * Carries out the steps that the script and file runs share: logging the connection and failures,
 * selecting the database and copying a result into a table. Reading a result logs nothing; it
 * returns false and leaves the report to its caller. Server error texts are read from the
 * connection, so they must be taken before another call on it replaces them.
 */
#include "core/RunSteps.h"

#include "core/ClientHandles.h"
#include "core/ServerAction.h"
#include "core/SharedState.h"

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
        if (field && field->name)
            table.append(field->name, static_cast<qsizetype>(field->name_length));
        else
            table.append(nullptr, 0);
    }
    // The loop ends when the fetch returns null, not after a count; rows past what the grid can show are
    // still read and counted.
    quint64 rows = 0;
    // The row and its lengths hold only until the next fetch, so each row goes into the table
    // first.
    while ((CurrentRow = mysql_fetch_row(result)) != nullptr) {
        // Counted before the values are copied, so the first row already reports 1.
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
    // For an unbuffered result, a null row means either the end or a failure, and only the error
    // number tells them apart. On failure the table stays unfinished, and runStatement drops it
    // without touching the grid.
    if (mysql_errno(connection) != 0)
        return false;
    table.finish();
    return true;
}
