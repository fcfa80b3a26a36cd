// Sorting and finding in the result grid over a result read from the sandbox server: each order checked against
// the server's own ORDER BY, the find bar's count and steps, a stopped sort.
#include "TestServer.h"
#include "core/WorkerAction.h"
#include "core/console/RunLog.h"
#include "toolkit/ActionProgress.h"
#include "toolkit/StringGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <QTimer>

using TestServer::Admin;

namespace {

// Row ids 1..n in insert order; each column holds values whose text order differs from their true order.
constexpr const char* Fill = R"(CREATE TABLE t (
    id INT PRIMARY KEY, n INT, d DECIMAL(30,4), f DOUBLE, dt DATETIME, tm TIME,
    name VARCHAR(40) CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci, b VARBINARY(8)))";
// The values are picked so that comparing text gives a wrong order: as text n sorts 10, 100, 9, as
// numbers 9, 10, 100. Equal values, such as n = 10 in rows 1 and 6 or d = 99.25 in rows 2 and 5,
// show whether ties keep their order, and NULLs show which end they go to.
constexpr const char* Rows = R"(INSERT INTO t VALUES
    (1, 10, '123456789012345678.5', 1e20, '2024-01-10 09:00:00', '100:00:00', 'Петров', x'ff'),
    (2, 9, '99.25', 2.5, '2023-12-31 23:59:59', '99:00:00', 'Émile', x'00'),
    (3, NULL, '-7', NULL, NULL, '-01:00:00', NULL, NULL),
    (4, 100, '-123456789012345678.5', -3e-5, '2024-01-09 10:00:00', '-100:00:00', 'ecole', x'7f01'),
    (5, -5, '99.2500', 11, '1999-05-05 00:00:00', '00:00:01', 'Андреев', x'7f'),
    (6, 10, '0', 2.5, '2024-01-10 09:00:00', '09:00:00', 'zeta', x'80'),
    (7, 9, '99.3', -4, '2023-12-31 23:59:58', '10:00:00', 'édith', x''),
    (8, NULL, '5', 1e-3, '2000-01-01 00:00:00', '-00:00:01', 'Борисов', x'ff00'),
    (9, 2, '10', 100, '2024-01-10 09:00:01', '00:00:00', 'Alpha', x'01'))";

} // namespace

// Two connections share one table that no test changes after initTestCase: m_admin fills it and
// gives the reference orders, m_connection reads the result the grid shows. Each test builds its
// own grid, so no sort or filter carries over.
class TestGridSort : public QObject {
    Q_OBJECT

    std::unique_ptr<Admin> m_admin;
    // Points at m_record once connected, and stays null if connecting fails.
    MYSQL* m_connection = nullptr;
    MYSQL m_record{};

    // The query's failures end the whole run through qFatal, because QVERIFY cannot return from a
    // function that has a result.
    FlatTable read(const QByteArray& sql) {
        FlatTable table;
        if (mysql_query(m_connection, sql.constData()) != 0)
            qFatal("%s", mysql_error(m_connection));
        // Rows are streamed, not stored by the client, so the result must be read and freed before
        // this connection takes another query.
        MYSQL_RES* result = mysql_use_result(m_connection);
        if (!readResult(m_connection, result, table))
            qFatal("%s", mysql_error(m_connection));
        mysql_free_result(result);
        return table;
    }
    // Callers end orderBy with id: SQL leaves the order of equal rows open, and without it the
    // comparison could differ from run to run.
    QStringList serverIds(const QByteArray& orderBy) {
        QStringList ids;
        for (const TestServer::Row& row : m_admin->rows("SELECT id FROM t ORDER BY " + orderBy))
            ids << QString::fromUtf8(*row.at(0));
        return ids;
    }
    // Goes through tableRow, so the list reflects both the sort and the find bar's filter. Column
    // 0 must be id.
    static QStringList shownIds(const StringGrid& grid) {
        QStringList ids;
        for (int r = 0; r < grid.shownRowCount(); ++r)
            ids << grid.cell(0, grid.tableRow(r));
        return ids;
    }
    // Typed as a keyboard would, any script (keyClicks takes ASCII only).
    static void typeText(QWidget* widget, const QString& text) {
        // Sends one UTF-16 unit per key, enough for the Cyrillic and accented letters used here; a
        // character outside the BMP would arrive as two halves.
        for (const QChar c : text) {
            QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    // Row 0 of the grid's cells holds the column names. Gives -1 for an unknown name.
    static int colOf(const StringGrid& grid, const QString& name) {
        for (int c = 0; c < grid.colCount(); ++c)
            if (grid.cell(c, 0) == name)
                return c;
        return -1;
    }
    static void clickHeader(StringGrid& grid, int col, Qt::KeyboardModifiers modifiers = {}) {
        QHeaderView* top = grid.horizontalHeader();
        // Header sections start at table column 1: n is column 1 and section 0. Column 0 would
        // give -1, so id cannot be clicked this way.
        const int section = col - 1;
        // The middle of the section keeps the click away from the edges, where a header takes a
        // press as resizing.
        const QPoint at(top->sectionViewportPosition(section) + top->sectionSize(section) / 2, top->height() / 2);
        QTest::mouseClick(top->viewport(), Qt::LeftButton, modifiers, at);
    }
    void showGrid(StringGrid& grid) {
        grid.setTable(read("SELECT id, n, d, f, dt, tm, name, b FROM t ORDER BY id"));
        grid.resize(900, 400);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
    }

private slots:
    void initTestCase() {
        // A locale whose collation puts Latin before Cyrillic, as the server's does (Russian puts Cyrillic first).
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_admin = std::make_unique<Admin>();
        QVERIFY2(m_admin->ok(), qPrintable(m_admin->error()));
        QVERIFY(m_admin->freshDatabase("t_gridsort"));
        // Must come before the INSERT, whose Cyrillic and accented names are sent as UTF-8.
        QVERIFY(m_admin->exec("SET NAMES utf8mb4"));
        QVERIFY(m_admin->exec(Fill));
        QVERIFY(m_admin->exec(Rows));
        mysql_init(&m_record);
        m_connection = mysql_real_connect(&m_record, "localhost", "root", "", "t_gridsort", 0, nullptr, 0);
        // The error is read from m_record, since m_connection is null when connecting failed.
        QVERIFY2(m_connection, mysql_error(&m_record));
        // The character set belongs to a session, so this connection needs its own setting.
        QCOMPARE(mysql_query(m_connection, "SET NAMES utf8mb4"), 0);
    }
    void cleanupTestCase() {
        if (m_connection)
            mysql_close(m_connection);
        m_admin.reset();
    }

    void sortsAsTheServerOrders_data() {
        QTest::addColumn<QString>("column");
        for (const char* col : {"n", "d", "f", "dt", "tm", "name", "b"})
            QTest::newRow(col) << QString::fromLatin1(col);
    }
    // Three clicks on one header go through ascending, descending and back to the order read.
    void sortsAsTheServerOrders() {
        QFETCH(QString, column);
        StringGrid grid;
        showGrid(grid);
        const QStringList original = shownIds(grid);
        const int col = colOf(grid, column);
        QVERIFY(col > 0);
        // Ties keep the server's order (by id): the sort is stable.
        clickHeader(grid, col);
        // For n this is 3 8 5 9 2 7 1 6 4: NULLs first, then -5, 2, 9, 10, 100.
        QCOMPARE(shownIds(grid), serverIds(column.toUtf8() + ", id"));
        QCOMPARE(grid.horizontalHeader()->sortIndicatorSection(), col - 1);
        QCOMPARE(grid.horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
        clickHeader(grid, col);
        // Only the column is reversed, id still ascends: for n, 4 1 6 2 7 9 5 3 8. Turning the
        // ascending list round would put 6 before 1.
        QCOMPARE(shownIds(grid), serverIds(column.toUtf8() + " DESC, id"));
        QCOMPARE(grid.horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
        clickHeader(grid, col);
        QCOMPARE(shownIds(grid), original);
        QVERIFY(!grid.horizontalHeader()->isSortIndicatorShown());
    }

    void shiftClickSortsWithinEqualValues() {
        StringGrid grid;
        showGrid(grid);
        clickHeader(grid, colOf(grid, "n"));
        clickHeader(grid, colOf(grid, "f"), Qt::ShiftModifier);
        clickHeader(grid, colOf(grid, "f"), Qt::ShiftModifier);
        QCOMPARE(grid.sortKeys().size(), std::size_t(2));
        // The second Shift+click turned f descending. Gives 8 3 5 9 2 7 1 6 4: within equal n the
        // larger f comes first, and row 3, whose f is NULL, falls behind row 8.
        QCOMPARE(shownIds(grid), serverIds("n, f DESC, id"));
        // A plain click starts over with one key.
        clickHeader(grid, colOf(grid, "f"));
        // Ascending again, although f was a descending key just before.
        QCOMPARE(shownIds(grid), serverIds("f, id"));
    }

    void findBarShowsMatchingRowsAndSteps_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("cyrillic, any case") << QStringLiteral("ОВ") << QStringList{"1", "8"};
        // Case is ignored but accents count: "ecole" in row 4 does not match.
        QTest::newRow("accented") << QStringLiteral("É") << QStringList{"2", "7"};
        QTest::newRow("digits anywhere") << QStringLiteral("99") << QStringList{"2", "5", "7"};
        QTest::newRow("nothing") << QStringLiteral("нет такого") << QStringList{};
    }
    void findBarShowsMatchingRowsAndSteps() {
        QFETCH(QString, text);
        QFETCH(QStringList, ids);
        StringGrid grid;
        showGrid(grid);
        grid.setFocus();
        QTest::keyClick(&grid, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(grid.findEdit()->isVisible());
        QTRY_VERIFY(grid.findEdit()->hasFocus());
        typeText(grid.findEdit(), text);
        QCOMPARE(shownIds(grid), ids);
        // Relies on the count being the last label in the find bar.
        const QLabel* count = grid.findEdit()->parentWidget()->findChildren<QLabel*>().last();
        // Counts rows, not cells: "99" is in both d and tm of row 2, yet gives 3 of 9.
        QCOMPARE(count->text(), QStringLiteral("%1 из 9").arg(ids.size()));
        if (!ids.isEmpty()) {
            // Enter and F3 walk the matching cells forward, Shift+F3 back.
            QTest::keyClick(grid.findEdit(), Qt::Key_Return);
            const QModelIndex first = grid.currentIndex();
            QVERIFY(first.isValid());
            QVERIFY(first.data().toString().contains(text, Qt::CaseInsensitive));
            QTest::keyClick(grid.findEdit(), Qt::Key_F3);
            const QModelIndex second = grid.currentIndex();
            QVERIFY(second.data().toString().contains(text, Qt::CaseInsensitive));
            if (ids.size() > 1)
                QVERIFY(second != first);
            QTest::keyClick(grid.findEdit(), Qt::Key_F3, Qt::ShiftModifier);
            QCOMPARE(grid.currentIndex(), first);
        }
        QTest::keyClick(grid.findEdit(), Qt::Key_Escape);
        QVERIFY(!grid.findEdit()->isVisible());
        QCOMPARE(grid.shownRowCount(), 9);
    }

    void findBarKeepsTheSort() {
        StringGrid grid;
        showGrid(grid);
        clickHeader(grid, colOf(grid, "name"));
        grid.openFindBar();
        QTest::keyClicks(grid.findEdit(), QStringLiteral("e"));
        // Rows 2, 4 and 6 have a Latin "e" in their names, row 1 only in f, 1e20; the Cyrillic
        // letter in its name is a different character.
        QCOMPARE(shownIds(grid), serverIds("name, id").filter(QRegularExpression("^[1246]$")));
        QTest::keyClick(grid.findEdit(), Qt::Key_Escape);
        QCOMPARE(shownIds(grid), serverIds("name, id"));
    }

    void stoppedSortLeavesTheRows() {
        StringGrid grid;
        showGrid(grid);
        clickHeader(grid, colOf(grid, "n"));
        const QStringList sorted = shownIds(grid);
        bool stopped = false;
        {
            WorkerAction::TestGate gate;
            // Queued before the click, because the click returns only when the sort has ended; the
            // timer fires while it waits. The gate holds the sort's work, so it cannot finish
            // before Escape arrives.
            QTimer::singleShot(0, &grid, [&] {
                QTRY_COMPARE_WITH_TIMEOUT(gate.held(), 1, 30000);
                ActionProgress* progress = nullptr;
                QTRY_VERIFY_WITH_TIMEOUT((progress = grid.findChild<ActionProgress*>()) && progress->isVisible(),
                                         30000);
                QTest::keyClick(progress, Qt::Key_Escape);
                stopped = true;
            });
            clickHeader(grid, colOf(grid, "name"));
        }
        // Stays false if either wait in the timer's function runs out, as that leaves the function
        // early.
        QVERIFY(stopped);
        QCOMPARE(shownIds(grid), sorted);
        // The key clicked last is dropped with the stopped sort, so the keys still describe the
        // rows shown.
        QCOMPARE(grid.sortKeys().size(), std::size_t(1));
        QCOMPARE(grid.sortKeys().front().col, colOf(grid, "n"));
    }
};

QTEST_MAIN(TestGridSort)
#include "tst_gridsort.moc"
