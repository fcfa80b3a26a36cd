/*
 * Replaces the record-window query with a lookup by key when the server's metadata shows that both
 * reach the same row. One function recognises the statement and yields its position; another reads
 * the table's shape, has it judged, and picks the text to send. Any doubt, a failed metadata query
 * included, falls back to the plain query. The connection must already have its database selected,
 * since the metadata query filters by database().
 */
#include "core/browser/RecordWindow.h"

#include "core/browser/BrowserState.h"
#include "core/connect/ClientSession.h"

#include <QSet>

namespace {

const QByteArray Prefix = "select * from user limit ";

QByteArray lower(const QByteArray& text) {
    return text.toLower();
}

// One round trip for the table, its columns and its indexes.
const char* const ShapeQuery =
    "select 'T', ENGINE, CREATE_OPTIONS, TABLE_TYPE from information_schema.TABLES "
    "where TABLE_SCHEMA = database() and TABLE_NAME = 'user' "
    "union all select 'C', COLUMN_NAME, DATA_TYPE, null from information_schema.COLUMNS "
    "where TABLE_SCHEMA = database() and TABLE_NAME = 'user' "
    "union all select if(SUB_PART is null, 'I', 'P'), INDEX_NAME, COLUMN_NAME, COLLATION "
    "from information_schema.STATISTICS where TABLE_SCHEMA = database() and TABLE_NAME = 'user'";

} // namespace

std::optional<std::uint32_t> recordWindowPosition(const QByteArray& statement) {
    if (!statement.startsWith(Prefix) || !statement.endsWith(",1"))
        return std::nullopt;
    // The 2 is the length of ",1", so "limit 40,1" leaves "40". With nothing in between, the text
    // is empty and the conversion below fails.
    const QByteArray digits = statement.mid(Prefix.size(), statement.size() - Prefix.size() - 2);
    bool ok = false;
    const qulonglong position = digits.toULongLong(&ok);
    if (!ok || position > 0xFFFFFFFFull)
        return std::nullopt;
    // Only the exact text that recordWindowQuery writes: no sign, no leading zeros, no blanks.
    if (recordWindowQuery(std::uint32_t(position)) != statement)
        return std::nullopt;
    return std::uint32_t(position);
}

QByteArray keyedRecordQuery(std::uint32_t position) {
    // Past the last row the inner select yields NULL, which equals no ID, so the result is empty
    // just as with the plain query.
    return "select * from user where ID = (select ID from user force index (PRIMARY) order by ID limit " +
           QByteArray::number(position) + ",1)";
}

bool plainScanFollowsId(const UserTableShape& shape) {
    // A count of 0 (no such table visible) is refused here as well as an ambiguous 2.
    if (shape.tables != 1 || shape.type != "BASE TABLE" || lower(shape.engine) != "innodb" ||
        lower(shape.createOptions).contains("partitioned"))
        return false;
    // Only an integer compares equal to exactly the value the inner select returned: a padded CHAR, a FLOAT
    // or a TIMESTAMP need not find that row again.
    static const QSet<QByteArray> IntegerTypes{"tinyint", "smallint", "mediumint", "int", "bigint"};
    if (!IntegerTypes.contains(lower(shape.idType)))
        return false;
    QHash<QByteArray, QSet<QByteArray>> wholeColumns; // per index other than the primary key
    int primaryColumns = 0;
    bool primaryIsId = false;
    for (const UserTableShape::IndexColumn& c : shape.indexColumns) {
        if (c.index == "PRIMARY") {
            ++primaryColumns;
            // Each primary key column overwrites this flag, so it means something only together
            // with the check below that there is exactly one.
            primaryIsId = lower(c.column) == "id" && !c.prefix && c.order == "A";
        } else {
            // The entry is created even for a prefix column, so an index made only of prefixes is
            // still judged below.
            QSet<QByteArray>& columns = wholeColumns[c.index];
            if (!c.prefix)
                columns.insert(lower(c.column));
        }
    }
    if (primaryColumns != 1 || !primaryIsId)
        return false;
    // InnoDB adds the primary key to every other index: with it, such an index may hold every column.
    for (QSet<QByteArray> columns : wholeColumns) {
        // With columns ID and name, an index on name holds both and rules the key out; add a photo
        // column outside that index and it no longer does.
        columns.insert("id");
        bool all = true;
        for (const QByteArray& column : shape.columns)
            all = all && columns.contains(lower(column));
        if (all)
            return false;
    }
    return true;
}

std::optional<UserTableShape> readUserTableShape(MYSQL* connection) {
    if (mysql_query(connection, ShapeQuery) != 0)
        return std::nullopt;
    StoredResult result(mysql_store_result(connection));
    if (!result || mysql_num_fields(result.get()) != 4)
        return std::nullopt;
    UserTableShape shape;
    // The first field tags each row, so the order in which the union delivers them does not
    // matter.
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        const QByteArray kind = libraryText(row[0]);
        if (kind == "T") {
            ++shape.tables;
            shape.engine = libraryText(row[1]);
            shape.createOptions = libraryText(row[2]);
            shape.type = libraryText(row[3]);
        } else if (kind == "C") {
            shape.columns.append(libraryText(row[1]));
            // Without an ID column idType stays empty, which the integer type check then refuses.
            if (lower(shape.columns.last()) == "id")
                shape.idType = libraryText(row[2]);
        } else {
            shape.indexColumns.append({libraryText(row[1]), libraryText(row[2]), kind == "P", libraryText(row[3])});
        }
    }
    // A null row alone does not tell the end from an error, and a partly read shape could lack the
    // very index that rules the key out.
    if (mysql_errno(connection) != 0)
        return std::nullopt;
    return shape;
}

QByteArray recordStatementFor(MYSQL* connection, std::uint32_t position) {
    const std::optional<UserTableShape> shape = readUserTableShape(connection);
    if (shape && plainScanFollowsId(*shape))
        return keyedRecordQuery(position);
    return recordWindowQuery(position);
}
