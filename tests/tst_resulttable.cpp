// The result table as a result arrives row by row: shape and texts across the growth of its blocks; and the
// console's run of a result of many rows and of results that break off, against the sandbox server.
#include "TestServer.h"
#include "core/connect/SharedState.h"
#include "core/connect/TlsSettings.h"
#include "core/console/ConsoleRun.h"
#include "core/console/ScriptRuns.h"
#include "core/table/FlatTable.h"

#include <QTest>

using TestServer::Admin;

namespace {

// Cell k's text: unique, so a misplaced offset shows; every fifth one empty; some NULL (isNullCell).
bool isNullCell(qsizetype k) {
    return k % 11 == 3 || (k > 600000 && k % 3 == 0);
}
QByteArray cellText(qsizetype k, int longest) {
    if (k % 5 == 0)
        return {};
    QByteArray text = QByteArray::number(k) + ':';
    text.append(qsizetype(k * 7919 % longest), char('a' + k % 26));
    return text;
}

// A clear connection: the library words a dropped TLS connection in its own way (the TLS tests cover it).
RunSettings settings(const QByteArray& sql) {
    TlsSettings clear;
    clear.disable = true;
    return {{"localhost", "root", "", "t_result"}, sql, clear, ConnectTimeout{}};
}

} // namespace

class TestResultTable : public QObject {
    Q_OBJECT

public:
    // As main does, before any thread exists.
    static void initMain() { initTlsEnvironment(); }

private slots:
    void initTestCase() {
        const QString why = TestServer::unavailableReason();
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void tableKeepsEveryTextItWasGiven_data() {
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("fixedRows"); // -1: rows as they arrive
        QTest::addColumn<int>("appended");
        QTest::addColumn<int>("longest");
        QTest::addColumn<int>("rows");

        QTest::newRow("no rows") << 4 << -1 << 0 << 10 << 0;
        QTest::newRow("last row completed") << 3 << -1 << 7 << 10 << 3;
        QTest::newRow("one column") << 1 << -1 << 5000 << 40 << 5000;
        // Offsets past the heap, moved as they grow.
        QTest::newRow("many short cells") << 10 << -1 << 700000 << 12 << 70000;
        // NULL flags past the heap too.
        QTest::newRow("many cells, more NULLs") << 10 << -1 << 2000000 << 6 << 200000;
        // Text past the heap, moved as it grows.
        QTest::newRow("long cells") << 2 << -1 << 61 << 400000 << 31;
        QTest::newRow("fixed shape, cells past it") << 2 << 2 << 7 << 10 << 2;
        QTest::newRow("fixed shape, cells missing") << 3 << 4 << 5 << 10 << 4;
    }
    void tableKeepsEveryTextItWasGiven() {
        QFETCH(int, cols);
        QFETCH(int, fixedRows);
        QFETCH(int, appended);
        QFETCH(int, longest);
        QFETCH(int, rows);

        FlatTable built;
        if (fixedRows < 0)
            built.begin(cols);
        else
            built.begin(cols, fixedRows);
        qsizetype bytes = 0;
        for (int k = 0; k < appended; ++k) {
            // The layout after the first cells and then at every power of two: linear in all.
            if ((k & (k - 1)) == 0 || k < 64)
                QVERIFY(built.check());
            if (isNullCell(k)) {
                built.appendNull();
                continue;
            }
            const QByteArray text = cellText(k, longest);
            built.append(text);
            bytes += k < cols * rows ? text.size() : 0;
        }
        QVERIFY(built.check());
        built.finish();
        QVERIFY(built.check());
        const FlatTable table = std::move(built);
        QCOMPARE(built.rowCount(), 0);
        QCOMPARE(built.colCount(), 0);

        QCOMPARE(table.colCount(), cols);
        QCOMPARE(table.rowCount(), rows);
        QCOMPARE(table.byteSize(), bytes);
        for (int k = 0; k < cols * rows; ++k) {
            const bool null = k < appended && isNullCell(k);
            const QByteArrayView cell = table.cell(k % cols, k / cols);
            if (cell != (k < appended && !null ? cellText(k, longest) : QByteArray()) ||
                table.isNull(k % cols, k / cols) != null)
                QFAIL(qPrintable(QStringLiteral("cell %1 holds \"%2\"")
                                     .arg(k)
                                     .arg(cell.first(std::min<qsizetype>(cell.size(), 40)).toByteArray())));
        }
        // The rows' visit sees the same flags.
        int k = 0;
        table.forEachRow([&](const FlatTable::RowView& row) {
            for (int col = 0; col < cols; ++col, ++k)
                if (row.isNull(col) != (k < appended && isNullCell(k)))
                    QFAIL(qPrintable(QStringLiteral("cell %1's flag in its row").arg(k)));
        });
        QCOMPARE(k, cols * rows);
        QVERIFY(table.cell(cols, 0).isEmpty());
        QVERIFY(table.cell(0, rows).isEmpty());
        QVERIFY(!table.isNull(cols, 0));
        QVERIFY(!table.isNull(0, rows));
    }

    void manyRowsArriveWhole() {
        Admin admin;
        QVERIFY2(admin.freshDatabase("t_result"), qPrintable(admin.error()));
        QVERIFY(admin.exec("CREATE TABLE many (id INT PRIMARY KEY, word VARCHAR(40), filler VARCHAR(60)) "
                           "CHARACTER SET utf8mb4"));
        QVERIFY(admin.exec("INSERT INTO many SELECT seq, CONCAT('слово-', seq), "
                           "IF(seq % 7 = 0, NULL, REPEAT('x', seq % 50)) FROM seq_1_to_150000"));

        const RunOutcome outcome = runConsoleQuery(settings("SELECT * FROM many ORDER BY id"));
        QCOMPARE(outcome.log.mid(outcome.log.size() - 3),
                 (QList<QByteArray>{" Запрос выполнен ", "Результат: число строк = 150000",
                                    "Результат: число столбцов = 3"}));
        QVERIFY(outcome.grid);
        const FlatTable& grid = *outcome.grid;
        QCOMPARE(grid.rowCount(), 150001);
        QCOMPARE(grid.colCount(), 3);
        QCOMPARE(grid.cell(0, 0).toByteArray(), QByteArray("id"));
        QCOMPARE(grid.cell(2, 0).toByteArray(), QByteArray("filler"));
        for (int r = 1; r <= 150000; ++r) {
            const QByteArray filler = r % 7 == 0 ? QByteArray() : QByteArray(r % 50, 'x');
            if (grid.cell(0, r) != QByteArray::number(r) ||
                grid.cell(1, r) != QByteArray("слово-" + QByteArray::number(r)) || grid.cell(2, r) != filler)
                QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(r)));
        }
        QCOMPARE(RowCount, 150000u);
        QCOMPARE(FieldCount, 3u);
        QVERIFY(ResultSet == nullptr);
        QVERIFY(CurrentRow == nullptr);
        QCOMPARE(admin.otherConnections(), 0);
    }

    void valuesArriveWholeWithTheirNulls_data() {
        QTest::addColumn<bool>("script");
        QTest::newRow("the whole text") << false;
        QTest::newRow("a script") << true;
    }
    // Binary values keep every byte (NULs included) and NULL stays apart from '' and 'NULL', in the run of the
    // whole text and in a script's, which read the result the same way.
    void valuesArriveWholeWithTheirNulls() {
        QFETCH(bool, script);
        Admin admin;
        QVERIFY2(admin.freshDatabase("t_result"), qPrintable(admin.error()));
        QByteArray every;
        for (int b = 0; b < 256; ++b)
            every += char(b);
        const QList<std::optional<QByteArray>> values{QByteArray::fromHex("41004243"),
                                                      QByteArray::fromHex("FF00FE"),
                                                      every,
                                                      QByteArray(),
                                                      std::nullopt,
                                                      "NULL",
                                                      QByteArray(1, '\0')};
        QVERIFY(admin.exec("CREATE TABLE bin (id INT PRIMARY KEY, b BLOB, n INT)"));
        for (qsizetype i = 0; i < values.size(); ++i)
            QVERIFY(admin.exec("INSERT INTO bin VALUES (" + QByteArray::number(i) + ", " +
                               (values[i] ? "X'" + values[i]->toHex() + "'" : QByteArray("NULL")) + ", " +
                               (i % 2 ? QByteArray("NULL") : QByteArray::number(i)) + ")"));
        const QByteArray sql = "SELECT id, b, n FROM bin ORDER BY id";
        const RunOutcome outcome = script ? runConsoleScript(settings(sql + ";")) : runConsoleQuery(settings(sql));
        QVERIFY(outcome.grid);
        const FlatTable& grid = *outcome.grid;
        QCOMPARE(grid.rowCount(), values.size() + 1);
        for (int r = 1; r < grid.rowCount(); ++r) {
            const std::optional<QByteArray>& value = values[r - 1];
            QVERIFY2(grid.cell(1, r) == value.value_or(QByteArray()), qPrintable(QStringLiteral("row %1").arg(r)));
            QCOMPARE(grid.isNull(1, r), !value);
            QCOMPARE(grid.isNull(2, r), r % 2 == 0);
            QVERIFY(!grid.isNull(0, r));
        }
        QVERIFY(!grid.isNull(0, 0));
    }

    // Rows that break off after the first has arrived: a failed statement, no table, the counts of the
    // previous result, nothing left open.
    void resultBrokenOffIsAFailedStatement_data() {
        QTest::addColumn<QByteArray>("kill");
        QTest::addColumn<QByteArray>("errorStart");
        QTest::newRow("connection killed")
            << QByteArray("KILL CONNECTION ") << QByteArray("<<-- Ошибка: Lost connection");
        QTest::newRow("statement killed")
            << QByteArray("KILL QUERY ") << QByteArray("<<-- Ошибка: Query execution was interrupted");
    }
    void resultBrokenOffIsAFailedStatement() {
        QFETCH(QByteArray, kill);
        QFETCH(QByteArray, errorStart);
        Admin admin;
        QVERIFY2(admin.freshDatabase("t_result"), qPrintable(admin.error()));
        QVERIFY(admin.exec("CREATE TABLE few (id INT PRIMARY KEY)"));
        QVERIFY(admin.exec("INSERT INTO few VALUES (1), (2), (3), (4)"));
        QVERIFY(runConsoleQuery(settings("SELECT id FROM few WHERE id = 1")).grid);
        QCOMPARE(RowCount, 1u);

        // Sleeping on the second row means the header and the first row have been sent.
        TestServer::ConnectionKiller killer("INFO LIKE 'SELECT id, IF(%' AND STATE = 'User sleep'", kill);
        // The first row is larger than the server's network buffer, so it reaches the client at once.
        const RunOutcome outcome =
            runConsoleQuery(settings("SELECT id, IF(id = 1, REPEAT('x', 100000), SLEEP(2)) FROM few ORDER BY id"));
        QVERIFY(killer.killed());
        QVERIFY(!outcome.grid);
        QCOMPARE(outcome.log.mid(outcome.log.size() - 3, 2),
                 (QList<QByteArray>{" Запрос выполнен ", "<<-- Не могу выполнить этот запрос -->>"}));
        QVERIFY2(outcome.log.last().startsWith(errorStart), outcome.log.last().constData());
        QVERIFY(outcome.log.last().endsWith(" -->>"));
        QCOMPARE(RowCount, 1u);
        QCOMPARE(FieldCount, 1u);
        QCOMPARE(admin.otherConnections(), 0);
    }
};

QTEST_MAIN(TestResultTable)
#include "tst_resulttable.moc"
