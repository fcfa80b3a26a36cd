/*
 * Runs one query text on its own connection and returns a grid with log lines; separately, it
 * parses a column width from text. runQuery connects, selects the database, sends the text and
 * stores the result, and a step that fails logs its reason and ends the run early. The row and
 * field counts reach readResult through shared variables, so they must be set before it is called.
 * The shared result handles are cleared once the result is released.
 */
#include "core/RunQuery.h"

#include "core/ClientHandles.h"
#include "core/SharedState.h"

#include <limits>

namespace {

// Holds a reference to the list, so the list must outlive the log: runQuery declares its outcome
// first.
class RunLog {
public:
    explicit RunLog(QList<QByteArray>& lines) : m_lines(lines) {}
    void line(QByteArray text) { m_lines.push_back(std::move(text)); }
    void line(const char* prefix, const QByteArray& text) { m_lines.push_back(QByteArray(prefix) + text); }

private:
    QList<QByteArray>& m_lines;
};

void statementFailed(RunLog& log, MYSQL* connection) {
    log.line("<<-- Не могу выполнить этот запрос -->>");
    log.line(statementErrorText(connection));
}

// Takes its sizes from RowCount and FieldCount, not from the result, and puts the column names in
// as row 0.
FlatTable readResult(MYSQL_RES* result) {
    // One row more than the data, for the names: 3 rows give 4. The cap keeps the conversion and
    // the + 1 within int.
    const int rows = RowCount >= static_cast<std::uint32_t>(std::numeric_limits<int>::max())
                         ? std::numeric_limits<int>::max()
                         : static_cast<int>(RowCount) + 1;
    const int cols = static_cast<int>(FieldCount);
    FlatTable table;
    table.begin(cols, rows);
    for (int i = 0; i < cols; ++i) {
        const MYSQL_FIELD* field = mysql_fetch_field_direct(result, static_cast<unsigned int>(i));
        const char* name = field ? field->name : nullptr;
        table.append(name, name ? static_cast<qsizetype>(qstrlen(name)) : 0);
    }
    // The loop ends when the fetch returns null, not after a count.
    for (int r = 1; (CurrentRow = mysql_fetch_row(result)) != nullptr; ++r) {
        // Data starts at row 1, so with rows = 4 the three data rows take r = 1 to 3. Rows past
        // the cap are fetched but not stored.
        if (r >= rows)
            continue;
        for (int i = 0; i < cols; ++i) {
            const char* value = CurrentRow[i];
            table.append(value, value ? static_cast<qsizetype>(qstrlen(value)) : 0);
        }
    }
    table.finish();
    return table;
}

} // namespace

RunOutcome runQuery(const RunSettings& settings) {
    RunOutcome outcome;
    RunLog log(outcome.log);

    QueryText = settings.query;
    const QByteArray& database = settings.credentials.database;

    ClientSession session(&ClientRecord, settings.credentials, settings.tls);
    MYSQL* const connection = session.connection();
    if (!connection) {
        log.line("Не могу подключиться к MySQL.");
        log.line("Ошибка: ", session.errorText());
        return outcome;
    }

    log.line("Подключние:");
    log.line("Host info  : ", libraryText(mysql_get_host_info(connection)));
    log.line("Server info: ", libraryText(mysql_stat(connection)));
    log.line("Client info: ", libraryText(mysql_get_client_info()));

    if (mysql_select_db(connection, database.constData()) != 0) {
        log.line("Не могу выбрать базу данных", database);
        log.line(libraryText(mysql_error(connection)));
        return outcome;
    }
    log.line("Выбрана база данных: ", database);

    log.line("Выполняю запрос: ", settings.query);
    if (mysql_query(connection, settings.query.constData()) != 0) {
        statementFailed(log, connection);
        return outcome;
    }
    log.line(" Запрос выполнен ");

    // Declared before the result so that it runs after the release: no dangling handle stays behind.
    struct ForgetHandles {
        ~ForgetHandles() {
            ResultSet = nullptr;
            CurrentRow = nullptr;
        }
    } forget;
    // Buffers the whole result on the client, so the row count is final before the first fetch and
    // can size the table.
    StoredResult result(mysql_store_result(connection));
    ResultSet = result.get();
    if (!result) {
        // A null result with an error set means reading the result failed (query killed, connection lost):
        // that is a failed statement, not a statement without a result set.
        if (mysql_errno(connection) != 0)
            statementFailed(log, connection);
        else
            log.line("Query returned nil result.");
        return outcome;
    }

    RowCount = static_cast<std::uint32_t>(mysql_num_rows(result.get()));
    FieldCount = mysql_num_fields(result.get());
    log.line("Результат: число строк = ", QByteArray::number(RowCount));
    log.line("Результат: число столбцов = ", QByteArray::number(FieldCount));
    outcome.grid = readResult(result.get());
    return outcome;
}

// Accepts an optional sign, then ASCII digits up to the end: "-12" gives -12, while empty text, a
// lone sign or a space gives no value.
std::optional<int> parseColumnWidth(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        // Checked after each digit, so the next multiplication cannot overflow qint64. The + 1
        // lets 2147483648 through, the magnitude of the smallest int.
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    value = negative ? -value : value;
    // With the sign applied, "-2147483648" passes and "2147483648" is refused.
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return std::nullopt;
    return static_cast<int>(value);
}
