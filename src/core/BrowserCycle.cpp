#include "core/BrowserCycle.h"

#include "core/BrowserProfile.h"
#include "core/BrowserState.h"
#include "core/ClientHandles.h"
#include "core/SharedState.h"

namespace {

QByteArray errorMessage(MYSQL* connection) { return "<<-- Ошибка: " + libraryText(mysql_error(connection)) + " -->>"; }

} // namespace

QByteArray buildStatement(MYSQL* connection, const SqlStatement& statement) {
    QByteArray sql;
    for (qsizetype i = 0; i < statement.pieces.size(); ++i) {
        sql += statement.pieces[i];
        if (i >= statement.values.size())
            continue;
        const QByteArray& value = statement.values[i];
        QByteArray escaped(value.size() * 2 + 1, Qt::Uninitialized);
        const unsigned long length = mysql_real_escape_string(connection, escaped.data(), value.constData(),
                                                              static_cast<unsigned long>(value.size()));
        escaped.truncate(static_cast<qsizetype>(length));
        // Single quotes also under NO_BACKSLASH_ESCAPES, where the library doubles quotes instead.
        sql += '\'' + escaped + '\'';
    }
    return sql;
}

void runBrowserCycle(const BrowserProfile& profile, const SqlStatement& first, const QByteArray& recordStatement,
                     BrowserCycleView& view) {
    DbHost = profile.host;
    DbUser = profile.user;
    DbName = profile.database;
    DbPassword = profile.password;

    ClientSession session(&ClientRecord);
    MYSQL* const connection = session.connection();
    if (!connection) {
        view.cycleMessage("Не могу подключиться к MySQL.");
        return;
    }
    // Declared after the session, so the result is released before the connection closes.
    StoredResult result;

    if (mysql_select_db(connection, DbName.constData()) != 0) {
        view.cycleMessage("Не могу выбрать базу данных" + DbName);
        return;
    }

    const QByteArray statement = buildStatement(connection, first);
    if (qstrlen(statement.constData()) > 3 && mysql_query(connection, statement.constData()) != 0) {
        view.cycleMessage(errorMessage(connection));
        return;
    }

    // Lower-case table name: on a server that compares table names by case only `user` exists.
    if (mysql_query(connection, "select Count(ID) from user") != 0) {
        view.cycleMessage(errorMessage(connection));
        return;
    }
    result.reset(mysql_store_result(connection));
    MYSQL_ROW countRow = result ? mysql_fetch_row(result.get()) : nullptr;
    if (!countRow || !countRow[0]) {
        // Reading the result failed (for example the connection broke): nothing to count from.
        view.cycleMessage(errorMessage(connection));
        return;
    }
    const QByteArray countText(countRow[0]);
    RecordCount = static_cast<std::uint32_t>(countText.toULongLong());
    view.showRowCount(countText);
    result.reset();

    if (mysql_query(connection, recordStatement.constData()) != 0) {
        view.cycleMessage(errorMessage(connection));
        return;
    }
    result.reset(mysql_store_result(connection));
    if (!result) {
        view.cycleMessage(errorMessage(connection));
        return;
    }
    view.showFirstRow(result.get());
}
