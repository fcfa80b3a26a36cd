// The console's run against the sandbox server: log lines, grid, failures, and no connection left open.
#include "Forms.h"
#include "ScriptedDialogs.h"
#include "TestServer.h"
#include "WindowTest.h"
#include "core/connect/SharedState.h"
#include "core/connect/TlsSettings.h"
#include "core/console/ConsoleRun.h"
#include "unmain1.h"

#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using TestServer::Admin;

// Drives the console form against the sandbox server. A test fills the inputs with setEdits,
// clicks the button with run and then compares the log memo, the grid and the globals RowCount and
// FieldCount with what it expects. Results are read straight after run(), so the click must not
// return before the run is over. The forms live through the whole class, so the last grid, log and
// column widths carry over between tests, while init rebuilds the database and clears the recorded
// dialogs. After each test cleanup checks on the server that no other connection is left.
class TestConsole : public WindowTest {
    Q_OBJECT

public:
    // As main does, before any thread exists.
    static void initMain() { initTlsEnvironment(); }

private:
    // Sets all six inputs, so an omitted argument overwrites what an earlier call left: the
    // password becomes empty and the width goes back to 100. A test that wants to change only the
    // width writes to edWidth directly.
    void setEdits(const QString& sql, const QString& db = QStringLiteral("t_console"),
                  const QString& password = QString(), const QString& width = QStringLiteral("100")) {
        c()->edHost->setText(QStringLiteral("localhost"));
        c()->edLog->setText(QStringLiteral("root"));
        c()->edPass->setText(password);
        c()->edDB->setText(db);
        c()->edWidth->setText(width);
        c()->memSQL->setPlainText(sql);
    }
    void run() { QTest::mouseClick(c()->btnConnect, Qt::LeftButton); }
    // A statement with line breaks takes several entries here, and an empty log gives one empty
    // string, not an empty list.
    QStringList logLines() const { return c()->memLog->toPlainText().split(u'\n'); }
    // Returns a copy, so it can serve as a "before" picture for a later run. Row 0 is the header:
    // a result of 3 rows gives 4 lists.
    QList<QStringList> gridCells() const {
        QList<QStringList> rows;
        for (int r = 0; r < c()->SG1->rowCount(); ++r) {
            QStringList row;
            for (int col = 0; col < c()->SG1->colCount(); ++col)
                row << c()->SG1->cell(col, r);
            rows << row;
        }
        return rows;
    }
    // The four lines every connected run starts with.
    void verifyConnectionLines(const QStringList& log) {
        // Guards the indexing below. A failed check by default leaves only this helper and the
        // calling test goes on; its log.mid(4) then just gives an empty list.
        QVERIFY(log.size() >= 4);
        QCOMPARE(log[0], QStringLiteral("Подключние:"));
        QCOMPARE(log[1], QStringLiteral("Host info  : Localhost via UNIX socket"));
        // The uptime differs from run to run, so only the start is compared.
        QVERIFY2(log[2].startsWith(QStringLiteral("Server info: Uptime: ")), qPrintable(log[2]));
        QCOMPARE(log[3], QStringLiteral("Client info: ") + QString::fromUtf8(mysql_get_client_info()));
    }

private slots:
    void initTestCase() {
        connectAdmin();
        // Built once for all tests. A test that depends on the grid's content or widths therefore
        // makes its own first run.
        m_forms = std::make_unique<Forms>(m_dialogs);
    }

    void init() {
        // A new database for each test restarts AUTO_INCREMENT, so the rows below get IDs 1 to 3
        // and a test's own INSERT gets 4.
        QVERIFY2(m_admin->freshDatabase("t_console"), qPrintable(m_admin->error()));
        QVERIFY(m_admin->exec("CREATE TABLE user (ID INT AUTO_INCREMENT PRIMARY KEY, Name VARCHAR(50), "
                              "Pass VARCHAR(50), Foto LONGTEXT) CHARACTER SET utf8mb4"));
        // NULL and the empty string are both present because the grid shows the two alike, as an
        // empty cell. The doubled quote is SQL's escape: the stored value is c'3.
        QVERIFY(m_admin->exec("INSERT INTO user (Name, Pass, Foto) VALUES ('ann', 'a1', 'Пусто'), "
                              "('Борис', NULL, NULL), ('cid', 'c''3', '')"));
        // Lets the tests count messages from zero.
        m_dialogs.clear();
    }

    // Runs after each data row too, and also after a failed test, so a leaked connection is
    // reported against the test that left it.
    void cleanup() { QCOMPARE(m_admin->otherConnections(), 0); }

    void successfulRunLogsEveryStepAndFillsGrid() {
        // The table was created as "user", so this needs a server that ignores case in table
        // names. The trailing space must reach the log line unchanged.
        setEdits(QStringLiteral("SELECT * FROM USER "));
        run();
        const QStringList log = logLines();
        verifyConnectionLines(log);
        QCOMPARE(log.mid(4),
                 (QStringList{QStringLiteral("Выбрана база данных: t_console"),
                              QStringLiteral("Выполняю запрос: SELECT * FROM USER "),
                              QStringLiteral(" Запрос выполнен "), QStringLiteral("Результат: число строк = 3"),
                              QStringLiteral("Результат: число столбцов = 4")}));
        QCOMPARE(gridCells(), (QList<QStringList>{{"ID", "Name", "Pass", "Foto"},
                                                  {"1", "ann", "a1", "Пусто"},
                                                  {"2", "Борис", "", ""},
                                                  {"3", "cid", "c'3", ""}}));
        // Counts data rows only: 3 here, while the grid has 4 with its header.
        QCOMPARE(RowCount, 3u);
        QCOMPARE(FieldCount, 4u);
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    // The log text is the lines joined by LF, each decoded as QString::fromUtf8 decodes it alone, and the
    // view shows its end.
    void logTextDecodesEachLineAlone_data() {
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::newRow("none") << QList<QByteArray>{};
        QTest::newRow("one empty") << QList<QByteArray>{""};
        // Expected text is "\nsecond": an empty line still gets its LF. The two rows above both
        // give an empty text.
        QTest::newRow("empty first") << QList<QByteArray>{"", "second"};
        QTest::newRow("Cyrillic and CR LF") << QList<QByteArray>{"Выбрана база", "a\r\nb", "\xF0\x9F\x98\x80 4 bytes"};
        // The first line ends in D0 and the second starts with 98, which together would be one
        // Cyrillic letter. Decoded alone, each half gives a replacement character.
        QTest::newRow("broken sequences") << QList<QByteArray>{"cut \xD0", "\x98 alone", "\xFF\xFE", "\xE2\x82"};
        // fromUtf8 drops a byte-order mark only at the start of its input, so decoding the joined
        // text in one go would keep the second line's mark. The first literal is split because "f"
        // is a hex digit and would be read as part of the \xBF escape.
        QTest::newRow("byte-order marks") << QList<QByteArray>{"\xEF\xBB\xBF"
                                                               "first",
                                                               "\xEF\xBB\xBF"
                                                               "second"};
        // The length is given because the constructor would otherwise stop at the NUL and keep
        // only "a".
        QTest::newRow("NUL inside") << QList<QByteArray>{QByteArray("a\0b", 3)};
    }
    void logTextDecodesEachLineAlone() {
        QFETCH(QList<QByteArray>, lines);
        QStringList expected;
        for (const QByteArray& line : lines)
            expected << QString::fromUtf8(line);
        QCOMPARE(logText(lines), expected.join(u'\n'));
    }

    void longLogShowsItsEnd() {
        QStringList lines;
        for (int i = 0; i < 40; ++i)
            lines << QStringLiteral("line %1").arg(i);
        // The text is no valid SQL, but the statement is logged before it fails, and its 40 lines
        // make the log taller than the memo.
        setEdits(lines.join(QStringLiteral("\n")));
        run();
        QScrollBar* bar = c()->memLog->verticalScrollBar();
        // Without a scroll range the next check would compare 0 with 0 and prove nothing.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
    }

    void multiLineStatementKeepsItsLineBreaksInTheLog() {
        setEdits(QStringLiteral("SELECT Name\nFROM user\nWHERE ID = 2"));
        run();
        // Compared as whole text, since logLines would cut the statement into three entries.
        QVERIFY(c()->memLog->toPlainText().contains(
            QStringLiteral("Выполняю запрос: SELECT Name\nFROM user\nWHERE ID = 2\n Запрос выполнен ")));
        QCOMPARE(gridCells(), (QList<QStringList>{{"Name"}, {"Борис"}}));
    }

    void failuresLogTheirLinesAndKeepTheGrid_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("connects");
        // The log lines between the connection lines and the last one. The last line is matched by
        // errorStart alone, because the server's wording goes on after it.
        QTest::addColumn<QStringList>("tail");
        QTest::addColumn<QString>("errorStart");

        QTest::newRow("wrong password") << "SELECT 1"
                                        << "t_console"
                                        << "wrong" << false << QStringList{"Не могу подключиться к MySQL."}
                                        << "Ошибка: Access denied for user 'root'@'localhost'";
        // The database name already takes part in connecting, so this fails before any connection
        // line is logged. With an empty name, as in the next row, the connection succeeds and the
        // selection fails.
        QTest::newRow("unknown database at connect")
            << "SELECT 1"
            << "no_such_db"
            << "" << false << QStringList{"Не могу подключиться к MySQL."} << "Ошибка: Unknown database 'no_such_db'";
        QTest::newRow("database selection")
            << "SELECT 1"
            << ""
            << "" << true << QStringList{"Не могу выбрать базу данных"} << "No database selected";
        QTest::newRow("syntax error") << "SELEC 1"
                                      << "t_console"
                                      << "" << true
                                      << QStringList{"Выбрана база данных: t_console", "Выполняю запрос: SELEC 1",
                                                     "<<-- Не могу выполнить этот запрос -->>"}
                                      << "<<-- Ошибка: You have an error in your SQL syntax";
        // The server takes one statement per query here, so the second one is a syntax error and
        // neither runs.
        QTest::newRow("two statements") << "SELECT 1; SELECT 2"
                                        << "t_console"
                                        << "" << true
                                        << QStringList{"Выбрана база данных: t_console",
                                                       "Выполняю запрос: SELECT 1; SELECT 2",
                                                       "<<-- Не могу выполнить этот запрос -->>"}
                                        << "<<-- Ошибка: You have an error in your SQL syntax";
        // The statement succeeds, though no row has ID 99. It belongs here because it returns no
        // result set, and the grid must stay as it was.
        QTest::newRow("no result set") << "UPDATE user SET Name = 'x' WHERE ID = 99"
                                       << "t_console"
                                       << "" << true
                                       << QStringList{"Выбрана база данных: t_console",
                                                      "Выполняю запрос: UPDATE user SET Name = 'x' WHERE ID = 99",
                                                      " Запрос выполнен "}
                                       << "Query returned nil result.";
    }
    void failuresLogTheirLinesAndKeepTheGrid() {
        QFETCH(QString, sql);
        QFETCH(QString, db);
        QFETCH(QString, password);
        QFETCH(bool, connects);
        QFETCH(QStringList, tail);
        QFETCH(QString, errorStart);

        // A good run first gives the grid and the counters known values; the failing run after it
        // must leave them all untouched.
        setEdits(QStringLiteral("SELECT ID, Name FROM user WHERE ID = 1"));
        run();
        const QList<QStringList> before = gridCells();
        QCOMPARE(before, (QList<QStringList>{{"ID", "Name"}, {"1", "ann"}}));
        const std::uint32_t rowsBefore = RowCount, fieldsBefore = FieldCount;

        setEdits(sql, db, password);
        run();
        QStringList log = logLines();
        // A failed connection logs none of the four lines, so its tail is compared from the first
        // line on.
        if (connects) {
            verifyConnectionLines(log);
            log = log.mid(4);
        }
        // The extra one is the error line: "wrong password" has a tail of 1 and must log exactly 2
        // lines.
        QVERIFY2(log.size() == tail.size() + 1, qPrintable(log.join(u'|')));
        QCOMPARE(log.mid(0, tail.size()), tail);
        QVERIFY2(log.last().startsWith(errorStart), qPrintable(log.last()));
        // A message opened with the marker must also be closed with it; "No database selected" and
        // the nil result carry neither.
        if (errorStart.startsWith(QStringLiteral("<<--")))
            QVERIFY(log.last().endsWith(QStringLiteral(" -->>")));
        QCOMPARE(gridCells(), before);
        QCOMPARE(RowCount, rowsBefore);
        QCOMPARE(FieldCount, fieldsBefore);
        QVERIFY(m_dialogs.messages.isEmpty());
        QCOMPARE(m_admin->otherConnections(), 0);
    }

    void gridShapes() {
        setEdits(QStringLiteral("SELECT ID, Name FROM user WHERE ID > 100"));
        run();
        // A result without rows still replaces the old grid and leaves its header row.
        QCOMPARE(gridCells(), (QList<QStringList>{{"ID", "Name"}}));
        QVERIFY(logLines().contains(QStringLiteral("Результат: число строк = 0")));

        setEdits(QStringLiteral("SELECT Name FROM user ORDER BY ID"));
        run();
        QCOMPARE(gridCells(), (QList<QStringList>{{"Name"}, {"ann"}, {"Борис"}, {"cid"}}));
        QCOMPARE(c()->SG1->model()->columnCount(), 0); // the single column is the fixed one

        // The order is the select list's, not the table's.
        setEdits(QStringLiteral("SELECT Pass, ID FROM user ORDER BY ID"));
        run();
        QCOMPARE(gridCells(), (QList<QStringList>{{"Pass", "ID"}, {"a1", "1"}, {"", "2"}, {"c'3", "3"}}));
    }

    // Paged down and scrolled right in one result, the next one still opens at its first row and column.
    void newResultOpensAtItsFirstRowAndColumn() {
        c()->show();
        // Paging and rowAt depend on a laid-out viewport, so the window has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(c()));
        // A failing check returns early; the guard hides the window then too, so the shared form
        // doesn't stay visible for later tests.
        const auto hide = qScopeGuard([this] { c()->hide(); });
        QString columns;
        // With seq itself this makes 13 columns of width 100, wide enough for End to scroll
        // sideways.
        for (int i = 1; i <= 12; ++i)
            columns += QStringLiteral(", seq AS c%1").arg(i);
        // seq_1_to_1000 is a virtual table of MariaDB's Sequence engine, which gives the numbers 1
        // to 1000 without being created. With the header that is 1001 grid rows.
        setEdits(QStringLiteral("SELECT seq") + columns + QStringLiteral(" FROM seq_1_to_1000"));
        run();
        QCOMPARE(c()->SG1->rowCount(), 1001);
        c()->SG1->setFocus();
        for (int page = 0; page < 5; ++page)
            QTest::keyClick(c()->SG1, Qt::Key_PageDown);
        QTest::keyClick(c()->SG1, Qt::Key_End);
        // Makes sure the view really has moved both ways; otherwise the checks after the second
        // run would pass without any reset.
        QTRY_VERIFY(c()->SG1->rowAt(0) > 10);
        QTRY_VERIFY(c()->SG1->columnAt(0) > 3);

        // The same columns again, so the old sideways position would still be possible in the new
        // result.
        setEdits(QStringLiteral("SELECT seq") + columns + QStringLiteral(" FROM seq_1_to_10"));
        run();
        QCOMPARE(c()->SG1->rowCount(), 11);
        // The column comes first, then the row; row 1 is the first data row.
        QCOMPARE(c()->SG1->cell(0, 1), QStringLiteral("1"));
        // The body's first row and column are grid row 1 and column 1.
        QTRY_COMPARE(c()->SG1->rowAt(0), 0);
        QTRY_COMPARE(c()->SG1->columnAt(0), 0);
        QCOMPARE(c()->SG1->verticalScrollBar()->value(), 0);
        QCOMPARE(c()->SG1->horizontalScrollBar()->value(), 0);
    }

    void cyrillicTextRoundTripsIntoTheGrid() {
        // The emoji takes four bytes in UTF-8, so it survives only if both the table and the
        // console's connection use utf8mb4.
        const QString text = QStringLiteral("Съешь же ещё этих мягких французских булок — 😀");
        setEdits(QStringLiteral("INSERT INTO user (Name) VALUES ('%1')").arg(text));
        run();
        QVERIFY(logLines().contains(QStringLiteral("Query returned nil result.")));
        // Read back over the admin's connection as bytes. Reading through the console alone would
        // miss an encoding error that cancels itself out on the way back.
        QCOMPARE(m_admin->value("SELECT Name FROM user WHERE ID = 4"), text.toUtf8());
        setEdits(QStringLiteral("SELECT Name AS `Имя` FROM user WHERE Name = '%1'").arg(text));
        run();
        QCOMPARE(gridCells(), (QList<QStringList>{{"Имя"}, {text}}));
    }

    void columnWidthsResetOnlyWhenTheDefaultChanges() {
        setEdits(QStringLiteral("SELECT * FROM user"), QStringLiteral("t_console"), QString(), QStringLiteral("100"));
        run();
        for (int col = 0; col < 4; ++col)
            QCOMPARE(c()->SG1->colWidth(col), 100);
        c()->SG1->setColWidth(2, 150); // as the user's drag does
        c()->SG1->setColWidth(0, 40);
        // The same default as before, 100, so the widths set by hand must stay.
        run();
        QCOMPARE(c()->SG1->colWidth(2), 150);
        QCOMPARE(c()->SG1->colWidth(0), 40);
        QCOMPARE(c()->SG1->colWidth(1), 100);

        // A new default overrides all columns, the two set by hand included.
        c()->edWidth->setText(QStringLiteral("80"));
        run();
        for (int col = 0; col < 4; ++col)
            QCOMPARE(c()->SG1->colWidth(col), 80);

        // A negative number is still a valid integer: the grid keeps -5 as its default, but the
        // column is 0 wide.
        c()->edWidth->setText(QStringLiteral("-5"));
        run();
        QCOMPARE(c()->SG1->defaultColWidth(), -5);
        QCOMPARE(c()->SG1->colWidth(1), 0);
    }

    void widthThatIsNotANumberChangesNothing_data() {
        QTest::addColumn<QString>("width");
        QTest::newRow("letters") << "12a";
        QTest::newRow("empty") << "";
        // One more than the largest signed 32-bit integer, 2147483647.
        QTest::newRow("too large") << "2147483648";
        // A leading space alone makes the text invalid.
        QTest::newRow("blank") << " 5";
    }
    void widthThatIsNotANumberChangesNothing() {
        QFETCH(QString, width);
        setEdits(QStringLiteral("SELECT ID FROM user WHERE ID = 1"));
        run();
        const QString log = c()->memLog->toPlainText();
        const QList<QStringList> grid = gridCells();
        const int colWidth = c()->SG1->colWidth(0);

        // The statement differs from the first run's, so an unchanged log and grid show that the
        // width is checked before anything is logged or run.
        setEdits(QStringLiteral("SELECT * FROM user"), QStringLiteral("t_console"), QString(), width);
        run();
        QCOMPARE(m_dialogs.messages.size(), 1);
        QCOMPARE(m_dialogs.messages[0].text, QStringLiteral("\"%1\" is an invalid integer").arg(width));
        QCOMPARE(m_dialogs.messages[0].icon, MessageIcon::Error);
        QCOMPARE(c()->memLog->toPlainText(), log);
        QCOMPARE(gridCells(), grid);
        QCOMPARE(c()->SG1->colWidth(0), colWidth);

        // The program goes on: the next run works.
        c()->edWidth->setText(QStringLiteral("100"));
        // The statement is still SELECT * FROM user from the refused run, hence 3 rows and the
        // header.
        run();
        QCOMPARE(c()->SG1->rowCount(), 4);
    }

    void connectFailureThenSuccess() {
        setEdits(QStringLiteral("SELECT ID FROM user"), QStringLiteral("t_console"), QStringLiteral("nope"));
        run();
        QCOMPARE(logLines().first(), QStringLiteral("Не могу подключиться к MySQL."));
        // The failed attempt must leave the global handle null.
        QVERIFY(Connection == nullptr);
        setEdits(QStringLiteral("SELECT ID FROM user"));
        run();
        QCOMPARE(logLines().last(), QStringLiteral("Результат: число столбцов = 1"));
        QCOMPARE(c()->SG1->rowCount(), 4);
    }

    // A result that breaks off while it is read is a failed statement, not a statement without rows.
    void connectionKilledWhileTheResultIsReadIsAFailure() {
        // A clear connection: the library words a dropped TLS connection in its own way (the TLS tests cover it).
        qputenv("DBCONSOLE_TLS_DISABLE", "1");
        // The variable holds for the whole process, so it is removed even on an early return;
        // otherwise later tests would connect without TLS.
        const auto encryptedAgain = qScopeGuard([] { qunsetenv("DBCONSOLE_TLS_DISABLE"); });
        setEdits(QStringLiteral("SELECT ID FROM user WHERE ID = 1"));
        run();
        const QList<QStringList> before = gridCells();

        // Sleeping on the second row means the header and the first row have been sent.
        TestServer::ConnectionKiller killer("INFO LIKE 'SELECT ID, IF(%' AND STATE = 'User sleep'");
        // The first row is larger than the server's network buffer, so the header and that row reach the
        // client at once; the later rows take long, and the kill lands while the client stores them.
        setEdits(QStringLiteral("SELECT ID, IF(ID = 1, REPEAT('x', 100000), SLEEP(2)) FROM user"));
        run();
        // Without this a failure from another cause could pass for the killed connection.
        QVERIFY(killer.killed());
        const QStringList log = logLines();
        // The two lines before the last: the statement was accepted first, and only reading its
        // result failed.
        QCOMPARE(log.mid(log.size() - 3, 2), (QStringList{QStringLiteral(" Запрос выполнен "),
                                                          QStringLiteral("<<-- Не могу выполнить этот запрос -->>")}));
        QVERIFY2(log.last().startsWith(QStringLiteral("<<-- Ошибка: Lost connection")), qPrintable(log.last()));
        // The first row had already arrived, yet no part of the broken result may show in the
        // grid.
        QCOMPARE(gridCells(), before);
    }
};

// QTEST_MAIN calls the static initMain before it creates the application object. It finds the
// method by name, so a renamed one would be skipped silently.
QTEST_MAIN(TestConsole)
#include "tst_console.moc"
