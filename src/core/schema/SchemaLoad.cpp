/*
 * Reads the database names, tables, columns and routines of a server from information_schema over
 * one connection and packs each database into an immutable object. runSchemaLoad() connects,
 * publishes its socket so that stop() can break a blocked read from another thread, then reads the
 * list and each database in turn. Rows go straight from streamRows() into a Builder, whose calls
 * must come in order: table rows, indexTables(), column rows, then finish(). Failures end up as
 * one-line texts in the load's outcome, and a failed database does not undo what was read before
 * it.
 */
#include "core/schema/SchemaLoad.h"

#include "core/WorkerAction.h"
#include "core/connect/ClientSession.h"

#include <QHash>

#include <mysql.h>

#include <sys/socket.h>

#include <algorithm>
#include <numeric>

void SchemaCache::Load::stop() {
    // The flag is set before the socket is looked at. If the load has not published its socket
    // yet, there is nothing to shut down here, but the load tests the flag right after publishing
    // and ends by itself.
    stopped.store(true);
    const std::lock_guard lock(socketMutex);
    // Shut down, not closed: the number stays the connection's until its thread closes it.
    if (socket >= 0)
        ::shutdown(socket, SHUT_RDWR);
}

// Fills one database's arena as the rows stream in.
struct SchemaDatabase::Builder {
    std::shared_ptr<SchemaDatabase> database = std::make_shared<SchemaDatabase>();
    QHash<QString, quint16> types;
    QHash<QString, quint32> tables; // while loading only
    // A column's table, for the columns rows that may come in any order of tables.
    std::vector<quint32> columnTable;

    // Appends UTF-8 bytes to the arena as UTF-16: its offset and length.
    std::pair<quint32, quint32> text(const char* bytes, unsigned long size) {
        SchemaDatabase& d = *database;
        d.m_nameBytes += qsizetype(size);
        const QString decoded = QString::fromUtf8(bytes, qsizetype(size));
        // An offset rather than a pointer, since the arena may move as it grows. Lengths count
        // UTF-16 units while m_nameBytes counts the UTF-8 input: a name of the single letter "é"
        // adds 2 bytes to the total and has length 1.
        const auto offset = quint32(d.m_text.size());
        d.m_text.insert(d.m_text.end(), decoded.utf16(), decoded.utf16() + decoded.size());
        return {offset, quint32(decoded.size())};
    }
    void named(const QString& name) { database->m_name = name; }
    void table(const char* name, unsigned long size, bool view) {
        const auto [offset, length] = text(name, size);
        // The two zeros are the first column and the column count: column() raises the count row
        // by row, and finish() works out the first column.
        database->m_tables.push_back({offset, length, 0, 0, view});
    }
    // Call once after the last table row and before the first column row, as column() drops rows
    // whose table it can't find here. The keys are string copies because column names are appended
    // to the same arena, and views into it would dangle once it reallocates.
    void indexTables() {
        SchemaDatabase& d = *database;
        tables.reserve(qsizetype(d.m_tables.size()));
        for (size_t i = 0; i < d.m_tables.size(); ++i)
            tables.insert(d.tableName(int(i)).toString(), quint32(i));
    }
    // A column row; one of a table the tables rows did not name (made meanwhile) is left out.
    void column(const char* table, unsigned long tableSize, const char* name, unsigned long nameSize, const char* type,
                unsigned long typeSize, const char* key, unsigned long keySize) {
        SchemaDatabase& d = *database;
        const QString tableName = QString::fromUtf8(table, qsizetype(tableSize));
        const auto found = tables.constFind(tableName);
        if (found == tables.constEnd())
            return;
        const QString typeText = QString::fromUtf8(type, qsizetype(typeSize));
        auto typeIt = types.constFind(typeText);
        if (typeIt == types.constEnd()) {
            // A type's bytes count once per distinct text: a hundred "int(11)" columns add 7
            // bytes, not 700.
            d.m_nameBytes += qsizetype(typeSize);
            typeIt = types.insert(typeText, quint16(std::min<qsizetype>(d.m_types.size(), 0xFFFF)));
            if (d.m_types.size() < 0xFFFF)
                d.m_types.push_back(typeText);
        }
        const QByteArrayView keyText(key, qsizetype(keySize));
        const ColumnKey columnKey = keyText == "PRI"   ? ColumnKey::Primary
                                    : keyText == "UNI" ? ColumnKey::Unique
                                    : keyText == "MUL" ? ColumnKey::Multiple
                                                       : ColumnKey::None;
        const auto [offset, length] = text(name, nameSize);
        d.m_columns.push_back({offset, quint16(std::min<quint32>(length, 0xFFFF)), *typeIt, columnKey});
        // Runs parallel to m_columns: entry i is the table of column i. Each push to one needs a
        // push to the other, or finish() would place columns under the wrong table.
        columnTable.push_back(*found);
        ++d.m_tables[*found].columnCount;
    }
    void routine(const char* name, unsigned long size, bool function) {
        const auto [offset, length] = text(name, size);
        database->m_routines.push_back({offset, length, function ? RoutineKind::Function : RoutineKind::Procedure});
    }
    // Columns grouped by table (their order within a table kept), the name index built.
    std::shared_ptr<const SchemaDatabase> finish() {
        SchemaDatabase& d = *database;
        // A counting sort over the table numbers. With 2, 0 and 3 columns the tables start at 0, 2
        // and 2; rows arriving for tables 2, 0, 2, 0, 2 then go to slots 2, 0, 3, 1, 4. A table
        // without columns shares its start with the next one, which is harmless as its count is 0.
        quint32 next = 0;
        for (TableEntry& entry : d.m_tables) {
            entry.firstColumn = next;
            next += entry.columnCount;
        }
        std::vector<ColumnEntry> grouped(d.m_columns.size());
        std::vector<quint32> fill(d.m_tables.size());
        for (size_t i = 0; i < d.m_tables.size(); ++i)
            fill[i] = d.m_tables[i].firstColumn;
        for (size_t i = 0; i < d.m_columns.size(); ++i)
            grouped[fill[columnTable[i]]++] = d.m_columns[i];
        d.m_columns = std::move(grouped);
        tables.clear();
        columnTable = {};
        d.m_text.shrink_to_fit();
        // Holds table numbers, so m_tables itself keeps the server's order. The stable sort leaves
        // names that differ only in case in that order too.
        d.m_byName.resize(d.m_tables.size());
        std::iota(d.m_byName.begin(), d.m_byName.end(), 0U);
        std::stable_sort(d.m_byName.begin(), d.m_byName.end(), [&d](quint32 a, quint32 b) {
            return d.tableName(int(a)).compare(d.tableName(int(b)), Qt::CaseInsensitive) < 0;
        });
        return database;
    }
};

namespace {

QString oneLine(const QByteArray& text) {
    // simplified() turns line breaks and runs of blanks into single spaces and trims the ends.
    return QString::fromUtf8(text).simplified();
}

// Runs a statement and streams its rows into row(); the error text, empty when every row came.
template <typename Row>
QByteArray streamRows(MYSQL* connection, const QByteArray& sql, std::atomic<bool>& stopped, Row&& row) {
    if (mysql_real_query(connection, sql.constData(), sql.size()) != 0)
        return libraryText(mysql_error(connection));
    // Rows are fetched from the server as they are read, not stored first. The connection can't
    // take another statement until this result is finished with, so row() must not run a query on
    // it.
    const StoredResult result(mysql_use_result(connection));
    if (!result)
        return libraryText(mysql_error(connection));
    const unsigned fields = mysql_num_fields(result.get());
    while (MYSQL_ROW values = mysql_fetch_row(result.get())) {
        // The text is not empty, so the caller takes a stopped read for a failure and never
        // finishes a half-filled database.
        if (stopped.load(std::memory_order_relaxed))
            return "stopped";
        // The lengths belong to the current row only and are fetched anew after each one.
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        row(values, lengths, fields);
    }
    // A null row means either the end or a lost read; only the error number tells them apart.
    // Without this test a broken connection would pass for a short but complete list.
    if (mysql_errno(connection) != 0)
        return libraryText(mysql_error(connection));
    return {};
}

QByteArray quoted(MYSQL* connection, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // Room for the worst case, every byte escaped, plus the terminating zero the library writes.
    // For o'b that is 7 bytes, of which the 4 of o\'b are kept before the outer quotes are added.
    QByteArray out(bytes.size() * 2 + 1, Qt::Uninitialized);
    const unsigned long size = mysql_real_escape_string(connection, out.data(), bytes.constData(), bytes.size());
    out.truncate(qsizetype(size));
    return '\'' + out + '\'';
}

// An SQL NULL arrives as a null pointer with length 0; the empty string lets callers build strings
// and views without a test.
const char* field(MYSQL_ROW values, unsigned i) {
    return values[i] ? values[i] : "";
}

} // namespace

QByteArray schemaStatement(SchemaStatement statement, MYSQL* connection, const QString& database) {
    const QByteArray name = quoted(connection, database);
    switch (statement) {
    case SchemaStatement::Databases:
        return "SELECT SCHEMA_NAME FROM information_schema.SCHEMATA ORDER BY SCHEMA_NAME";
    case SchemaStatement::Tables:
        return "SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = " + name +
               " ORDER BY TABLE_NAME";
    case SchemaStatement::Columns:
        // No ORDER BY here: column() finds the table of each row by name and finish() does the
        // grouping. Within a table, columns stay in the order the rows arrive.
        return "SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, COLUMN_KEY FROM information_schema.COLUMNS "
               "WHERE TABLE_SCHEMA = " +
               name;
    case SchemaStatement::Routines:
        return "SELECT ROUTINE_NAME, ROUTINE_TYPE FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = " + name +
               " ORDER BY ROUTINE_NAME";
    }
    return {};
}

void runSchemaLoad(SchemaCache::Load& load) {
    // Gives everything that was asked for the same reason. Used only before the first database is
    // read, so no database gets a second result.
    const auto fail = [&load](const QString& why) {
        if (load.list)
            load.listFailure = why;
        for (const QString& database : load.databases)
            load.results.push_back({database, nullptr, why});
    };
    // The current database need not exist for the names of the others: the load connects without one.
    Credentials credentials = load.settings.credentials;
    credentials.database.clear();
    const ClientSession session(credentials, load.settings.tls, load.settings.timeout);
    MYSQL* const connection = session.connection();
    if (!connection) {
        fail(oneLine(session.errorText()));
        return;
    }
    {
        const std::lock_guard lock(load.socketMutex);
        load.socket = int(mysql_get_socket(connection));
    }
    // Whatever way this ends, the socket is forgotten before the session closes it.
    struct Forget {
        SchemaCache::Load& load;
        ~Forget() {
            const std::lock_guard lock(load.socketMutex);
            // The guard is declared after the session and so destroyed before it. Once the session
            // closes the socket, its number may be given to another descriptor, which a late
            // stop() would then shut down; -1 makes stop() leave it alone.
            load.socket = -1;
        }
    } forget{load};
    if (load.stopped.load())
        return;
    WorkerAction::TestGate::holdHere(&load.stopped);
    // Names are decoded as UTF-8, and mysql_real_escape_string() goes by the connection's
    // character set, so this comes before the first statement is built.
    mysql_set_character_set(connection, "utf8mb4");

    if (load.list) {
        QStringList names;
        const QByteArray error =
            streamRows(connection, schemaStatement(SchemaStatement::Databases, connection, {}), load.stopped,
                       [&names](MYSQL_ROW values, const unsigned long* lengths, unsigned) {
                           names.push_back(QString::fromUtf8(field(values, 0), qsizetype(lengths[0])));
                       });
        if (!error.isEmpty()) {
            fail(oneLine(error));
            return;
        }
        // Recorded before any database is read, so the list counts as loaded even when a database
        // fails later.
        load.listLoaded = true;
        load.databaseNames = std::move(names);
    }
    for (const QString& database : load.databases) {
        if (load.stopped.load())
            return;
        // A fresh builder per database: when a statement fails, what it gathered so far is dropped
        // with it.
        SchemaDatabase::Builder builder;
        builder.named(database);
        QByteArray error =
            streamRows(connection, schemaStatement(SchemaStatement::Tables, connection, database), load.stopped,
                       [&builder](MYSQL_ROW values, const unsigned long* lengths, unsigned) {
                           // Only the exact text "VIEW" makes a view; "BASE TABLE" and "SYSTEM
                           // VIEW" both count as tables.
                           builder.table(field(values, 0), lengths[0],
                                         QByteArrayView(field(values, 1), qsizetype(lengths[1])) == "VIEW");
                       });
        if (error.isEmpty()) {
            builder.indexTables();
            error = streamRows(connection, schemaStatement(SchemaStatement::Columns, connection, database),
                               load.stopped, [&builder](MYSQL_ROW values, const unsigned long* lengths, unsigned) {
                                   builder.column(field(values, 0), lengths[0], field(values, 1), lengths[1],
                                                  field(values, 2), lengths[2], field(values, 3), lengths[3]);
                               });
        }
        if (error.isEmpty())
            error =
                streamRows(connection, schemaStatement(SchemaStatement::Routines, connection, database), load.stopped,
                           [&builder](MYSQL_ROW values, const unsigned long* lengths, unsigned) {
                               builder.routine(field(values, 0), lengths[0],
                                               QByteArrayView(field(values, 1), qsizetype(lengths[1])) == "FUNCTION");
                           });
        if (!error.isEmpty()) {
            load.results.push_back({database, nullptr, oneLine(error)});
            // A broken connection fails the rest the same way.
            if (mysql_errno(connection) >= 2000) {
                // Every database left gets a result, so none stays without an outcome. If the
                // second of four breaks the connection, the loop starts at index 2 and fails the
                // last two.
                for (qsizetype i = load.databases.indexOf(database) + 1; i < load.databases.size(); ++i)
                    load.results.push_back({load.databases[i], nullptr, oneLine(error)});
                return;
            }
            continue;
        }
        // Reached only when all three statements gave every row, so a published database is never
        // partial.
        load.results.push_back({database, builder.finish(), {}});
    }
}
