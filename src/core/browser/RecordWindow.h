#pragma once

#include <QByteArray>
#include <QList>

#include <mysql.h>

#include <cstdint>
#include <optional>

// The record-window query reaches the row at position N by having the server skip N rows, reading each
// skipped row whole: on a table of photos that is megabytes a row. Where the table's plain scan provably
// returns its rows in ascending order of a unique integer ID, the same row is found by its key instead: the
// inner select walks only the primary key, whose pages hold no off-page picture data.

// The position of a record-window query text ("select * from user limit N,1" exactly); none for any other
// statement.
[[nodiscard]] std::optional<std::uint32_t> recordWindowPosition(const QByteArray& statement);

// "select * from user where ID = (select ID from user force index (PRIMARY) order by ID limit N,1)".
[[nodiscard]] QByteArray keyedRecordQuery(std::uint32_t position);

// What the server says about table user in the selected database, as far as the scan order depends on it.
struct UserTableShape {
    int tables = 0;    // tables answering to the name (two only where names are compared by case)
    QByteArray type;   // BASE TABLE, VIEW, SYSTEM VERSIONED, ...
    QByteArray engine; // InnoDB, Aria, MyISAM, ...
    QByteArray createOptions;
    QList<QByteArray> columns;
    QByteArray idType; // the data type of column ID: int, bigint, char, float, ...
    struct IndexColumn {
        QByteArray index;
        QByteArray column;
        bool prefix = false; // only a prefix of the column is indexed
        QByteArray order;    // A ascending, D descending, empty for none
    };
    QList<IndexColumn> indexColumns;
};

// Whether a plain "select * from user" returns the rows in ascending ID order with ID a unique integer: an
// InnoDB base table, not partitioned, whose primary key is ID alone, of an integer type, ascending, in whose
// clustered order a table scan runs, and with no other index holding every column (the optimizer may scan
// such an index instead).
[[nodiscard]] bool plainScanFollowsId(const UserTableShape& shape);

// Reads the shape of table user on the connection; none when the server does not answer.
[[nodiscard]] std::optional<UserTableShape> readUserTableShape(MYSQL* connection);

// The statement that fetches the row at the position: the keyed form where the plain scan follows ID,
// otherwise the plain record-window query. One metadata query on the connection decides.
[[nodiscard]] QByteArray recordStatementFor(MYSQL* connection, std::uint32_t position);
