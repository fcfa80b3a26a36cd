// The grid's "Копировать как": every form loaded back by the server to the same values (the INSERTs run into
// a copy table, the CSV through the user guide's LOAD DATA, the JSON through JSON_TABLE), the Markdown text,
// the table's name or its placeholder, a large copy on a worker stopped; and the value window on each kind of
// value, its picture included, with "Сохранить…" writing the bytes exactly.
#include "ActionChecks.h"
#include "BrowserFixture.h"
#include "Forms.h"
#include "SavedFiles.h"
#include "ScriptedDialogs.h"
#include "TestServer.h"
#include "core/WorkerAction.h"
#include "core/connect/TlsSettings.h"
#include "core/console/ResultFormats.h"
#include "core/picture/PictureText.h"
#include "toolkit/ImageView.h"
#include "toolkit/ValueWindow.h"
#include "toolkit/memo/Memo.h"
#include "unmain1.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using TestServer::Admin;
using TestServer::Row;

namespace {

// The copied JSON (in @copied) into dst through JSON_TABLE, as the user guide shows: the binary column's Base64
// through FROM_BASE64.
QByteArray jsonTableStatement() {
    // The SELECT list follows dst's column order, since the INSERT names no columns. '$[*]' gives
    // one row for each object of the array. b is read as text and decoded outside JSON_TABLE; a
    // JSON null comes out as NULL there, and FROM_BASE64 of NULL stays NULL, so the row of NULLs
    // survives.
    return "INSERT INTO dst SELECT id, n, f, d, dt, t, FROM_BASE64(b) FROM JSON_TABLE(@copied, '$[*]' COLUMNS ("
           "id INT PATH '$.id', n DECIMAL(12,3) PATH '$.n', f DOUBLE PATH '$.f', d DATE PATH '$.d', "
           "dt DATETIME(3) PATH '$.dt', t VARCHAR(200) PATH '$.t', b TEXT PATH '$.b')) AS copied";
}

// A double click as the window system gives it: a click, then the second press as a double click.
void doubleClick(QAbstractItemView* view, const QModelIndex& index) {
    // visualRect is in viewport coordinates, so the presses go to the viewport and not to the view
    // itself.
    const QPoint at = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

// Rows as text for QCOMPARE, so that a mismatch prints its bytes. Hex keeps apart what would look
// alike: SQL NULL gives "NULL", the text NULL gives "4e554c4c", and an empty value gives nothing
// between the spaces.
QString rowsText(const QList<Row>& rows) {
    QStringList lines;
    for (const Row& row : rows) {
        QStringList cells;
        for (const auto& cell : row)
            cells << (cell ? QString::fromLatin1(cell->toHex()) : QStringLiteral("NULL"));
        lines << cells.join(u' ');
    }
    return lines.join(u'\n');
}

} // namespace

// Most round-trip cases share one path: makeSource fills src, run shows it in the grid, a copy
// puts it on the clipboard, and the server loads that into dst, which must then equal src byte for
// byte. The value window cases make their own table v instead.
class TestCopyAs : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it creates the application object, so the environment is set
    // before anything else starts.
    static void initMain() { initTlsEnvironment(); }

private:
    // The scripted answers to dialogs and the record of what was asked. Declared before m_forms,
    // which is built on it, so that it is destroyed after the forms.
    ScriptedDialogs m_script;
    std::unique_ptr<Forms> m_forms;
    // One connection for the whole run, apart from the console's own. It prepares the tables, runs
    // the copied statements and reads both tables back.
    std::unique_ptr<Admin> m_admin;
    // Removed with its contents when the test object goes. Cases reuse the file names, so a later
    // data row writes over value.bin of an earlier one.
    QTemporaryDir m_dir;

    // Reads the global at each call instead of keeping a pointer, because the forms are rebuilt
    // for each test.
    TfrmMySQL5* c() const { return frmMySQL5; }

    // Fills the connection fields and presses the button as a user would. Callers look at the grid
    // straight afterwards without waiting, so they rely on the click returning only when the
    // result is in.
    void run(const QString& sql) {
        c()->edHost->setText(QStringLiteral("localhost"));
        c()->edLog->setText(QStringLiteral("root"));
        c()->edPass->clear();
        c()->edDB->setText(QStringLiteral("t_copyas"));
        c()->edWidth->setText(QStringLiteral("100"));
        c()->memSQL->setPlainText(sql);
        QTest::mouseClick(c()->btnConnect, Qt::LeftButton);
    }

    // Chooses the entry of "Копировать как" by its text, through the grid's context menu.
    void copyAsFromMenu(const QString& entry) {
        bool found = false;
        // Must be queued before the event is sent: the menu runs its own event loop inside
        // sendEvent, and this timer fires within that loop. Capturing found by reference holds
        // because sendEvent does not return until the menu is closed.
        QTimer::singleShot(0, c(), [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction* action : menu->actions())
                if (action->menu() && action->text() == QStringLiteral("Копировать как"))
                    for (QAction* format : action->menu()->actions())
                        if (format->text() == entry) {
                            found = true;
                            format->trigger();
                        }
            // Closing the menu ends its loop and lets sendEvent return. It runs whether or not the
            // entry was found, so a wrong name fails the check below instead of hanging.
            menu->close();
        });
        StringGrid* grid = c()->SG1;
        const QPoint at(10, 10);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &event);
        // A failed QVERIFY2 leaves only this helper; the calling test goes on with the clipboard
        // as init left it, though it is already marked as failed.
        QVERIFY2(found, qPrintable(entry));
    }

    // Values a copy must carry unchanged: NULL, the empty text, the text NULL, bytes that are no text, every
    // script, quotes and backslashes, numbers, dates.
    void makeSource() {
        // Creates src with six rows and an empty dst of the same shape. utf8mb4 is needed for the
        // four-byte emoji in row 5.
        QVERIFY(
            m_admin->exec("CREATE TABLE src (id INT PRIMARY KEY, n DECIMAL(12,3), f DOUBLE, d DATE, dt DATETIME(3), "
                          "t VARCHAR(200), b VARBINARY(64)) CHARACTER SET utf8mb4"));
        // Texts with special characters go in as hex through CONVERT, so their quotes, backslashes
        // and line breaks need no SQL escaping here and the stored bytes are known exactly. Row
        // 1's b holds a zero byte, FF, a quote, a backslash, CR LF, 1A and a double quote; rows 3
        // and 4 set the empty value and the text NULL against row 2's real NULLs.
        const QList<QByteArray> rows{
            "1, 12.5, -0.25, '2024-02-29', '2024-02-29 23:59:58.125', 'plain', X'00FF275C0D0A1A22'",
            "2, NULL, NULL, NULL, NULL, NULL, NULL",
            "3, 0, 1e300, '1000-01-01', '1970-01-01 00:00:00', '', X''",
            "4, -999999999.999, 3, '9999-12-31', '2038-01-19 03:14:07', 'NULL', X'4E554C4C'",
            "5, 7, 0, '2000-01-01', '2000-01-01 12:00:00', CONVERT(X'" +
                QByteArray("Привет 😀 👨‍👩‍👧 e\xcc\x81 中文").toHex() +
                "' USING utf8mb4), X'E282AC'",
            "6, 1, 2, '2001-01-01', '2001-01-01 01:01:01', CONVERT(X'" +
                QByteArray("it's \"q\" \\back\\ tab\there\r\nline|pipe,comma \x1a").toHex() +
                "' USING utf8mb4), X'5C'"};
        for (const QByteArray& row : rows)
            QVERIFY2(m_admin->exec("INSERT INTO src VALUES (" + row + ")"), qPrintable(m_admin->error()));
        // LIKE takes over the column types and the primary key but no rows, so a row copied twice
        // would be refused by the server.
        QVERIFY(m_admin->exec("CREATE TABLE dst LIKE src"));
    }

    // Both reads sort by id, so the order in which the rows were loaded does not count.
    QList<Row> sourceRows() { return m_admin->rows("SELECT * FROM src ORDER BY id"); }
    QList<Row> copiedRows() { return m_admin->rows("SELECT * FROM dst ORDER BY id"); }

private slots:
    // When this fails, Qt Test runs none of the test functions, so a missing server gives one
    // clear reason instead of a failure per case.
    void initTestCase() {
        const QString why = TestServer::unavailableReason();
        QVERIFY2(why.isEmpty(), qPrintable(why));
        m_admin = std::make_unique<Admin>(Admin::Files::LocalFiles);
        QVERIFY(m_dir.isValid());
    }

    // Runs before each test and before each row of a data-driven one, which is why the cases can
    // create src, v or md without dropping them first.
    void init() {
        QVERIFY2(m_admin->freshDatabase("t_copyas"), qPrintable(m_admin->error()));
        m_script.clear();
        resetRunState();
        m_forms = std::make_unique<Forms>(m_script);
        c()->show();
        // The tests send real mouse and key events, and the form has to be on screen before these
        // are sent.
        QVERIFY(QTest::qWaitForWindowExposed(c()));
        // An empty clipboard at the start means that a copy which does nothing cannot pass on the
        // text of an earlier test.
        QGuiApplication::clipboard()->clear();
    }

    // Runs after a failed test too, so the old forms are gone before init builds new ones.
    void cleanup() { m_forms.reset(); }

    void insertsMakeTheSameRows() {
        makeSource();
        run(QStringLiteral("SELECT * FROM src ORDER BY id"));
        // Six rows and the line of field names, which rowCount counts as well.
        QCOMPARE(c()->SG1->rowCount(), 7);
        // With nothing selected the copy takes the whole table; a selection left by the grid would
        // narrow it, as selectionIsCopied shows.
        c()->SG1->clearSelection();
        copyAsFromMenu(QStringLiteral("Команды INSERT"));
        QByteArray text = QGuiApplication::clipboard()->text().toUtf8();
        // The value 12.5 appears as 12.500 because DECIMAL(12,3) always gives three decimals.
        QVERIFY2(text.startsWith("INSERT INTO `src` (`id`, `n`, `f`, `d`, `dt`, `t`, `b`) VALUES (1, 12.500, "),
                 text.constData());
        // Only the table name changes, so the statements run exactly as copied in all other
        // respects.
        text.replace("INSERT INTO `src` ", "INSERT INTO `dst` ");
        // Splitting at line ends works only while no statement contains a raw line break. Row 6's
        // text has CR LF in it, so an unescaped break would give more than seven pieces.
        const QList<QByteArray> statements = text.split('\n');
        QCOMPARE(statements.size(), 7); // six and the last line's end
        for (const QByteArray& statement : statements)
            if (!statement.isEmpty())
                QVERIFY2(m_admin->exec(statement), qPrintable(m_admin->error() + u' ' + QString::fromUtf8(statement)));
        // Comparing what the server stored, not the statement text, leaves the copy free in how it
        // writes a value as long as the bytes come back.
        QCOMPARE(rowsText(copiedRows()), rowsText(sourceRows()));
    }

    void csvLoadsBackWithTheGuidesStatement() {
        makeSource();
        run(QStringLiteral("SELECT * FROM src ORDER BY id"));
        c()->SG1->clearSelection();
        copyAsFromMenu(QStringLiteral("CSV"));
        // Taken as bytes from the text/csv format, not from text(): the two differ for binary
        // values, and only this one is meant for loading.
        const QByteArray csv = QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/csv"));
        QVERIFY(csv.startsWith("id,n,f,d,dt,t,b\r\n1,12.500,"));
        const QString file = m_dir.filePath(QStringLiteral("copied.csv"));
        {
            // The inner block closes the file, and so flushes it, before the server is told to
            // load it. It is opened without the Text flag, so line ends are written as they are.
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(csv);
        }
        QVERIFY2(m_admin->exec(guideLoadStatement(file, "dst")), qPrintable(m_admin->error()));
        QCOMPARE(rowsText(copiedRows()), rowsText(sourceRows()));
        // Bytes that are no text show in hex in the plain text.
        QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("0x00FF275C0D0A1A22")));
    }

    void jsonLoadsBackThroughJsonTable() {
        makeSource();
        run(QStringLiteral("SELECT * FROM src ORDER BY id"));
        c()->SG1->clearSelection();
        copyAsFromMenu(QStringLiteral("JSON"));
        const QByteArray json = QGuiApplication::clipboard()->text().toUtf8();
        QJsonParseError error;
        // Qt's parser checks that the copy is valid JSON on its own, before the server's
        // JSON_TABLE gets to read it.
        const QJsonDocument document = QJsonDocument::fromJson(json, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        const QJsonObject first = document.array().at(0).toObject();
        QCOMPARE(first.value(QStringLiteral("id")).toInt(), 1); // numbers as numbers
        QVERIFY(first.value(QStringLiteral("n")).isDouble());
        QCOMPARE(first.value(QStringLiteral("t")).toString(), QStringLiteral("plain"));
        // The second row is the one of NULLs: the key must be there with a JSON null, not an empty
        // string or zero.
        QVERIFY(document.array().at(1).toObject().value(QStringLiteral("n")).isNull());
        // Hex spares the JSON a second round of SQL escaping. A user variable belongs to its
        // connection, so this and the INSERT below must both go through m_admin.
        QVERIFY(m_admin->exec("SET @copied = CONVERT(X'" + json.toHex() + "' USING utf8mb4)"));
        QVERIFY2(m_admin->exec(jsonTableStatement()), qPrintable(m_admin->error()));
        QCOMPARE(rowsText(copiedRows()), rowsText(sourceRows()));
    }

    void markdownEscapesAndBreaks() {
        QVERIFY(m_admin->exec("CREATE TABLE md (id INT, t TEXT, b BLOB) CHARACTER SET utf8mb4"));
        // The C++ and the SQL literal each halve the backslashes, so the stored text is a|b\c. The
        // copy must escape the pipe and double the backslash, giving a\|b\\c.
        QVERIFY(m_admin->exec("INSERT INTO md VALUES (1, 'a|b\\\\c', X'0001'), (2, 'one\\r\\ntwo\\nthree', NULL), "
                              "(3, NULL, 'x')"));
        run(QStringLiteral("SELECT * FROM md ORDER BY id"));
        c()->SG1->clearSelection();
        copyAsFromMenu(QStringLiteral("Таблица Markdown"));
        // CR LF and a lone LF each become a single <br>, as a raw break would end the table row.
        // The BLOB value 'x' shows as 0x78: the column's type decides on hex, not whether the
        // bytes are printable.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("| id | t | b |\n"
                                                                      "| --- | --- | --- |\n"
                                                                      "| 1 | a\\|b\\\\c | 0x0001 |\n"
                                                                      "| 2 | one<br>two<br>three | *NULL* |\n"
                                                                      "| 3 | *NULL* | 0x78 |\n"));
    }

    // The selection alone: the fixed column, the selected columns and rows, in the order shown.
    void selectionIsCopied() {
        makeSource();
        run(QStringLiteral("SELECT id, t, n FROM src ORDER BY id"));
        StringGrid* grid = c()->SG1;
        // The first field, id, is the grid's fixed column and is not in the model, so model column
        // 0 is t and column 1 is n. Model rows 2 and 3 are ids 3 and 4. The id must come along
        // though it was not selected, and t must stay out.
        grid->selectionModel()->select(QItemSelection(grid->model()->index(2, 1), grid->model()->index(3, 1)),
                                       QItemSelectionModel::ClearAndSelect);
        grid->copyAs(CopyFormat::Json);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("[\n  {\"id\": 3, \"n\": 0.000},\n  {\"id\": 4, \"n\": -999999999.999}\n]\n"));
    }

    // Sorted by a click on a field name and filtered by the find bar: the rows as shown, in their order.
    void copiesTheRowsAsShown() {
        makeSource();
        run(QStringLiteral("SELECT id, n FROM src ORDER BY id"));
        StringGrid* grid = c()->SG1;
        QHeaderView* top = grid->horizontalHeader();
        // Header section 0 is n, since id is fixed. The click goes to the middle of the section,
        // away from the edges where a press would resize it.
        QTest::mouseClick(top->viewport(), Qt::LeftButton, {},
                          QPoint(top->sectionViewportPosition(0) + top->sectionSize(0) / 2, top->height() / 2));
        // The second click turns the order round to descending.
        QTest::mouseClick(top->viewport(), Qt::LeftButton, {},
                          QPoint(top->sectionViewportPosition(0) + top->sectionSize(0) / 2, top->height() / 2));
        grid->clearSelection();
        grid->copyAs(CopyFormat::Insert);
        // Sorted by number: 12.500 stands above 7.000, while as text the 7 would come first. NULL
        // ends the descending order.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("INSERT INTO `src` (`id`, `n`) VALUES (1, 12.500);\n"
                                "INSERT INTO `src` (`id`, `n`) VALUES (5, 7.000);\n"
                                "INSERT INTO `src` (`id`, `n`) VALUES (6, 1.000);\n"
                                "INSERT INTO `src` (`id`, `n`) VALUES (3, 0.000);\n"
                                "INSERT INTO `src` (`id`, `n`) VALUES (4, -999999999.999);\n"
                                "INSERT INTO `src` (`id`, `n`) VALUES (2, NULL);\n"));
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(grid->findEdit()->isVisible());
        QTest::keyClicks(grid->findEdit(), QStringLiteral(".000"));
        // The filter works on the text shown: ".000" matches 7.000, 1.000 and 0.000, but neither
        // 12.500 nor -999999999.999 nor NULL. This count leaves out the field names, unlike
        // rowCount.
        QTRY_COMPARE(grid->shownRowCount(), 3);
        grid->clearSelection();
        grid->copyAs(CopyFormat::Csv);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("id,n\r\n5,7.000\r\n6,1.000\r\n3,0.000\r\n"));
    }

    // Each query returns one row, so start is the whole copy except its last line end. The real
    // table name is used even when the query gives it an alias; an expression without a table and
    // a join of two tables both get the placeholder. A backtick inside a field name is doubled.
    void insertNamesItsTable_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("start");
        QTest::newRow("table") << "SELECT id, t FROM src WHERE id = 3"
                               << "INSERT INTO `src` (`id`, `t`) VALUES (3, '');";
        QTest::newRow("alias") << "SELECT s.id AS `my``id` FROM src s WHERE id = 3"
                               << "INSERT INTO `src` (`my``id`) VALUES (3);";
        QTest::newRow("expression") << "SELECT 1 + 1 AS two"
                                    << "INSERT INTO `table_name` (`two`) VALUES (2);";
        QTest::newRow("join") << "SELECT a.id, b.t FROM src a JOIN dst2 b ON a.id = b.id"
                              << "INSERT INTO `table_name` (`id`, `t`) VALUES (3, 'x');";
    }
    void insertNamesItsTable() {
        QFETCH(QString, sql);
        QFETCH(QString, start);
        makeSource();
        // Only the join reads dst2, but it is made for each data row to keep the body the same.
        QVERIFY(m_admin->exec("CREATE TABLE dst2 (id INT, t TEXT)"));
        QVERIFY(m_admin->exec("INSERT INTO dst2 VALUES (3, 'x')"));
        run(sql);
        c()->SG1->clearSelection();
        c()->SG1->copyAs(CopyFormat::Insert);
        QCOMPARE(QGuiApplication::clipboard()->text(), start + u'\n');
    }

    // A copy past the in-place size runs on a worker with the progress window; a stop leaves the clipboard as
    // it was, and without one the whole copy arrives.
    void largeCopyRunsAsAnActionAndStops() {
        const int rows = 2000;
        FlatTable big;
        big.begin(2, rows + 1);
        big.append("a", 1);
        big.append("b", 1);
        // Each of the two columns carries about CopyInPlaceBytes over all rows, so the table comes
        // to about twice the limit and the copy has to go to the worker.
        const QByteArray cell(StringGrid::CopyInPlaceBytes / rows, 'x');
        for (int i = 0; i < rows * 2; ++i)
            big.append(cell);
        big.finish();
        c()->SG1->setTable(std::move(big));
        QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
        {
            // Holds the worker so that the stop surely arrives before the copy is finished. The
            // gate ends with this block, and the second copy below runs through freely.
            WorkerAction::TestGate gate;
            QString doing;
            QTimer poll;
            // copyAs returns only when the action is over, so the window must be handled from a
            // timer while it runs. The click waits until the worker stands at the gate; once doing
            // is filled, later ticks do nothing, so stop is pressed once.
            connect(&poll, &QTimer::timeout, c(), [&] {
                QWidget* progress = progressWindow();
                if (!progress || gate.held() != 1 || !doing.isEmpty())
                    return;
                doing = progress->findChild<QLabel*>(QStringLiteral("lblDoing"))->text();
                QTest::mouseClick(progress->findChild<QPushButton*>(QStringLiteral("btnStop")), Qt::LeftButton);
            });
            poll.start(20);
            c()->SG1->copyAs(CopyFormat::Csv);
            QVERIFY2(doing.startsWith(QStringLiteral("Копирование результата…")), qPrintable(doing));
        }
        QVERIFY(!WorkerAction::running());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("earlier"));
        c()->SG1->copyAs(CopyFormat::Csv);
        const QString copied = QGuiApplication::clipboard()->text();
        // The line "a,b" with CR LF is 5 characters; each row is two cells plus a comma and CR LF,
        // so 3 more. With cells of 10 characters a row would take 23.
        QCOMPARE(copied.size(), 5 + (cell.size() * 2 + 3) * rows);
    }

    void valueWindowShowsEachKind_data() {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("value");
        // The view travels as an int and is cast back in the test's switch.
        QTest::addColumn<int>("view");
        QTest::addColumn<QString>("shown"); // the memo's text, the hex dump's first line, or the picture's size
        const QImage image = sampleImage(40, 30, Qt::red);
        const QByteArray jpeg = encodedImage(image, "JPG");
        const QByteArray png = encodedImage(image, "PNG");
        QTest::newRow("text") << QByteArray("TEXT") << QByteArray("Строка 1\nLine 2 😀 中文")
                              << int(ValueWindow::View::Text) << QStringLiteral("Строка 1\nLine 2 😀 中文");
        QTest::newRow("json") << QByteArray("TEXT") << QByteArray("{\"a\":[1,2],\"b\":\"ж\"}")
                              << int(ValueWindow::View::Json)
                              << QStringLiteral(
                                     "{\n    \"a\": [\n        1,\n        2\n    ],\n    \"b\": \"ж\"\n}\n");
        // An opening brace alone does not make a value JSON; what does not parse is shown as plain
        // text.
        QTest::newRow("not quite json") << QByteArray("TEXT") << QByteArray("{not json") << int(ValueWindow::View::Text)
                                        << QStringLiteral("{not json");
        QTest::newRow("bytes") << QByteArray("BLOB") << QByteArray::fromHex("0001FF616263")
                               << int(ValueWindow::View::Hex) << QStringLiteral("00000000  00 01 FF 61 62 63");
        QTest::newRow("jpeg bytes") << QByteArray("LONGBLOB") << jpeg << int(ValueWindow::View::Picture)
                                    << QStringLiteral("40x30");
        QTest::newRow("png bytes") << QByteArray("LONGBLOB") << png << int(ValueWindow::View::Picture)
                                   << QStringLiteral("40x30");
        QTest::newRow("base64 jpeg text")
            << QByteArray("LONGTEXT") << jpeg.toBase64() << int(ValueWindow::View::Picture) << QStringLiteral("40x30");
        QTest::newRow("browser picture text")
            << QByteArray("LONGTEXT") << JpegToText(jpeg) << int(ValueWindow::View::Picture) << QStringLiteral("40x30");
        QTest::newRow("png data address") << QByteArray("LONGTEXT") << "data:image/png;base64," + png.toBase64()
                                          << int(ValueWindow::View::Picture) << QStringLiteral("40x30");
    }
    // A double click on the cell, or Enter on it, opens the window beside the console with the right view.
    void valueWindowShowsEachKind() {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, value);
        QFETCH(int, view);
        QFETCH(QString, shown);
        QVERIFY(m_admin->exec("CREATE TABLE v (id INT, x " + type + ") CHARACTER SET utf8mb4"));
        // True for TEXT and LONGTEXT, whose values are converted to utf8mb4; BLOB and LONGBLOB
        // values go in as plain hex literals.
        const bool text = type.contains("TEXT");
        QVERIFY(m_admin->exec("INSERT INTO v VALUES (1, " +
                              (text ? "CONVERT(X'" + value.toHex() + "' USING utf8mb4)" : "X'" + value.toHex() + "'") +
                              ")"));
        run(QStringLiteral("SELECT id, x FROM v"));
        StringGrid* grid = c()->SG1;
        // Model column 0 is x, because id, the first field, is the fixed column.
        doubleClick(grid, grid->model()->index(0, 0));
        ValueWindow* window = c()->valueWindow();
        QVERIFY(window);
        QTRY_VERIFY(window->isVisible());
        QVERIFY(!window->isModal());
        // The window keeps the stored bytes whatever it shows: the JSON case displays an indented
        // text, but its value is still the compact original.
        QCOMPARE(window->value(), value);
        QCOMPARE(int(window->view()), view);
        switch (ValueWindow::View(view)) {
        case ValueWindow::View::Text:
        case ValueWindow::View::Json:
            QCOMPARE(window->memo()->toPlainText(), shown);
            break;
        case ValueWindow::View::Hex:
            QVERIFY2(window->hexView()->model()->index(0, 0).data().toString().startsWith(shown),
                     qPrintable(window->hexView()->model()->index(0, 0).data().toString()));
            // With uniform sizes the list view need not measure each line, which matters for the
            // dump of a large value.
            QVERIFY(window->hexView()->uniformItemSizes());
            break;
        case ValueWindow::View::Picture: {
            // The picture may arrive after the window is shown, so the check waits for it instead
            // of looking once.
            QTRY_VERIFY_WITH_TIMEOUT(window->imageView()->hasPicture(), 30000);
            const QSize size = window->imageView()->picture().size();
            QCOMPARE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), shown);
            QVERIFY(window->imageView()->isVisible());
            break;
        }
        // No data row uses this view; the case keeps the switch complete.
        case ValueWindow::View::Null:
            break;
        }

        // Enter on the id cell shows that value in the same window.
        window->hide();
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(0, 0));
        // With x first, x becomes the fixed column and id moves to model column 0, so Enter on the
        // same index must now show 1 in place of the earlier value.
        run(QStringLiteral("SELECT x, id FROM v"));
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(0, 0));
        QTest::keyClick(grid, Qt::Key_Return);
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(window->value(), QByteArray("1"));
        QCOMPARE(window->view(), ValueWindow::View::Text);
    }

    void valueWindowSavesTheBytes_data() {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("value");
        // The length is given because the value starts with a zero byte: without it the array
        // would end there and be empty. The CR LF and 1A would reveal a file written in text mode.
        QTest::newRow("bytes") << QByteArray("BLOB") << QByteArray("\x00\r\n\xFF\x1a end", 9);
        QTest::newRow("text") << QByteArray("TEXT") << QByteArray("Привет\r\nмир 😀");
        // The file must hold the column's text as stored, not the JPEG decoded from it.
        QTest::newRow("picture text") << QByteArray("LONGTEXT")
                                      << JpegToText(encodedImage(sampleImage(16, 16, Qt::blue), "JPG"));
    }
    void valueWindowSavesTheBytes() {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, value);
        QVERIFY(m_admin->exec("CREATE TABLE v (id INT, x " + type + ") CHARACTER SET utf8mb4"));
        QVERIFY(m_admin->exec(
            "INSERT INTO v VALUES (1, " +
            (type.contains("TEXT") ? "CONVERT(X'" + value.toHex() + "' USING utf8mb4)" : "X'" + value.toHex() + "'") +
            ")"));
        run(QStringLiteral("SELECT id, x FROM v"));
        StringGrid* grid = c()->SG1;
        doubleClick(grid, grid->model()->index(0, 0));
        ValueWindow* window = c()->valueWindow();
        QVERIFY(window);
        const QString file = m_dir.filePath(QStringLiteral("value.bin"));
        m_script.fileAnswers << file;
        // The answer is queued before the click, since the file dialog is asked for during it.
        QTest::mouseClick(window->saveButton(), Qt::LeftButton);
        QCOMPARE(m_script.filePrompts.size(), 1);
        QVERIFY(m_script.filePrompts[0].save);
        QCOMPARE(fileBytes(file), value);
        QVERIFY(m_script.messages.isEmpty());

        // A file that cannot be made: a box says why, nothing is written.
        m_script.fileAnswers << m_dir.filePath(QStringLiteral("no/such/folder/value.bin"));
        QTest::mouseClick(window->saveButton(), Qt::LeftButton);
        // The successful save before left no message, so this one belongs to the failed save
        // alone.
        QCOMPARE(m_script.messages.size(), 1);
        QCOMPARE(m_script.messages[0].caption, QStringLiteral("Ошибка"));
    }
};

QTEST_MAIN(TestCopyAs)
#include "tst_copyas.moc"
