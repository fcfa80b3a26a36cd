// Saving the console's result: the grid's context menu, the CSV and tab-separated files loaded back by the
// server with LOAD DATA, and the file appearing whole or not at all (a stop, a folder without write access,
// a write that fails); prompts and boxes answered late.
#include "ActionChecks.h"
#include "Forms.h"
#include "SavedFiles.h"
#include "ScriptedDialogs.h"
#include "TestServer.h"
#include "WindowTest.h"
#include "core/WorkerAction.h"
#include "core/connect/TlsSettings.h"
#include "core/console/ResultFile.h"
#include "core/table/FlatTable.h"
#include "unmain1.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>

#include <cstring>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using TestServer::Admin;

namespace {

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A picture's text as the browser stores it: the Base64 of about 1.5 MB of bytes, then CR LF (2 MB in all).
QByteArray pictureText() {
    QByteArray bytes(1536 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(27);
    for (char& b : bytes)
        b = static_cast<char>(generator.generate());
    return bytes.toBase64() + "\r\n";
}

// Values a file of texts must carry unchanged: separators, quotes, line breaks, letters past ASCII, a long one.
QList<QByteArray> hostileValues() {
    return {"a,b",
            "\"quoted\"",
            "line1\nline2",
            "cr\rhere",
            "crlf\r\nend",
            "tab\there",
            "Привет, «мир»",
            "😀 👨‍👩‍👧 🇷🇺 e\xcc\x81",
            "",
            ",",
            "\"",
            "\"\"",
            " spaced ",
            "trailing,",
            "\"a\",\"b\"",
            "x\"\r\n,\"y\n",
            pictureText()};
}

using Cell = std::optional<QByteArray>; // nullopt: SQL NULL

// An SQL literal for a value: its bytes in hex, as text or as bytes.
QByteArray literal(const Cell& value, bool text) {
    if (!value)
        return "NULL";
    const QByteArray hex = "X'" + value->toHex() + "'";
    return text ? "CONVERT(" + hex + " USING utf8mb4)" : hex;
}

// The person at the prompts: the save prompt is answered after a while with the event loop running, as
// under a real dialog; message boxes are recorded, or shown for real and answered by LateBox.
class SlowPerson : public Dialogs {
public:
    explicit SlowPerson(ScriptedDialogs& script) : m_dialogs(script) {}
    int promptMs = 0;
    bool realBoxes = false;
    bool actionRanDuringPrompt = false;

    void showMessage(QWidget* parent, const QString& text) override { m_dialogs.showMessage(parent, text); }
    void messageDlg(QWidget* parent, const QString& caption, const QString& text, MessageIcon icon) override {
        m_dialogs.messageDlg(parent, caption, text, icon);
        if (realBoxes)
            m_real.messageDlg(parent, caption, text, icon);
    }
    std::optional<QString> openFileName(QWidget* parent, const FileRequest& request) override {
        return m_dialogs.openFileName(parent, request);
    }
    std::optional<QString> saveFileName(QWidget* parent, const FileRequest& request) override {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < promptMs) {
            QTest::qWait(20);
            actionRanDuringPrompt |= WorkerAction::running() || progressWindow();
        }
        return m_dialogs.saveFileName(parent, request);
    }

private:
    ScriptedDialogs& m_dialogs;
    QtDialogs m_real;
};

// Answers the first message box with Enter a while after it came up, through the window system, and notes
// whether it was the active modal window then.
class LateBox : public QObject {
public:
    explicit LateBox(int afterMs) : m_afterMs(afterMs) {
        connect(&m_poll, &QTimer::timeout, this, [this] { look(); });
        m_poll.start(20);
    }
    bool answered = false;
    bool wasOnTop = false;

private:
    void look() {
        if (!m_box) {
            m_box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (m_box)
                m_seen.start();
            return;
        }
        if (answered || m_seen.elapsed() < m_afterMs)
            return;
        wasOnTop = QApplication::activeModalWidget() == m_box && !progressWindow();
        answered = true;
        QTest::keyClick(m_box->windowHandle(), Qt::Key_Return);
    }

    int m_afterMs;
    QTimer m_poll;
    QPointer<QMessageBox> m_box;
    QElapsedTimer m_seen;
};

enum class MenuWay { Mouse, MenuKey, ShiftF10 };

} // namespace

Q_DECLARE_METATYPE(MenuWay)

class TestSaveResult : public WindowTest {
    Q_OBJECT

public:
    static void initMain() { initTlsEnvironment(); }

private:
    SlowPerson m_person{m_dialogs};
    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    void run(const QString& sql) {
        c()->edHost->setText(QStringLiteral("localhost"));
        c()->edLog->setText(QStringLiteral("root"));
        c()->edPass->clear();
        c()->edDB->setText(QStringLiteral("t_saveresult"));
        c()->edWidth->setText(QStringLiteral("100"));
        c()->memSQL->setPlainText(sql);
        QTest::mouseClick(c()->btnConnect, Qt::LeftButton);
    }

    // Opens the grid's context menu the given way and chooses the item at `choose` (none when -1), afterMs
    // after it came up. Returns what the menu showed: each item's text, shortcut and whether it was on.
    QStringList useMenu(MenuWay way, int choose, int afterMs = 0) {
        QStringList seen;
        QTimer::singleShot(afterMs, c(), [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction* action : menu->actions())
                seen << action->text() + u'|' + action->shortcut().toString() + (action->isEnabled() ? "" : "|off");
            if (choose >= 0)
                menu->actions().at(choose)->trigger();
            menu->close();
        });
        StringGrid* grid = c()->SG1;
        switch (way) {
        case MenuWay::Mouse: {
            const QPoint at(10, 10);
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
            QApplication::sendEvent(grid->viewport(), &event);
            break;
        }
        case MenuWay::MenuKey:
            QTest::keyClick(grid, Qt::Key_Menu);
            break;
        case MenuWay::ShiftF10:
            QTest::keyClick(grid, Qt::Key_F10, Qt::ShiftModifier);
            break;
        }
        return seen;
    }
    void save(const QString& fileName, int menuMs = 0) {
        m_dialogs.fileAnswers << fileName;
        useMenu(MenuWay::Mouse, 2, menuMs);
    }

    // The table src: an id and two texts, rows made of the values (each in v, and in w in reverse order), and
    // one row of NULLs.
    void makeSource(const QList<QByteArray>& values) {
        QVERIFY(m_admin->exec("CREATE TABLE src (id INT PRIMARY KEY, v LONGTEXT, w LONGTEXT) CHARACTER SET utf8mb4"));
        for (qsizetype i = 0; i < values.size(); ++i)
            QVERIFY2(m_admin->exec("INSERT INTO src VALUES (" + QByteArray::number(i + 1) + ", CONVERT(X'" +
                                   values[i].toHex() + "' USING utf8mb4), CONVERT(X'" +
                                   values[values.size() - 1 - i].toHex() + "' USING utf8mb4))"),
                     qPrintable(m_admin->error()));
        QVERIFY(m_admin->exec("INSERT INTO src VALUES (1000, NULL, NULL)"));
    }

private slots:
    void initTestCase() {
        const QString why = TestServer::unavailableReason();
        QVERIFY2(why.isEmpty(), qPrintable(why));
        m_admin = std::make_unique<Admin>(Admin::Files::LocalFiles);
        QVERIFY(m_dir.isValid());
    }

    void init() {
        QVERIFY2(m_admin->freshDatabase("t_saveresult"), qPrintable(m_admin->error()));
        m_dialogs.clear();
        m_person.promptMs = 0;
        m_person.realBoxes = false;
        m_person.actionRanDuringPrompt = false;
        openForms(m_person);
        c()->show();
        QVERIFY(QTest::qWaitForWindowExposed(c()));
    }

    void cleanup() {
        m_forms.reset();
        QDir dir(m_dir.path());
        for (const QString& name : dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            QVERIFY(QFileInfo(dir.filePath(name)).isDir() ? QDir(dir.filePath(name)).removeRecursively()
                                                          : dir.remove(name));
    }

    void formatFollowsTheName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("tabs");
        QTest::newRow("csv") << "out.csv" << false;
        QTest::newRow("no extension") << "out" << false;
        QTest::newRow("other extension") << "out.dat" << false;
        QTest::newRow("tsv") << "out.tsv" << true;
        QTest::newRow("txt") << "out.txt" << true;
        QTest::newRow("upper case") << "OUT.TXT" << true;
        QTest::newRow("txt in the folder's name only") << "out.txt/x.csv" << false;
    }
    void formatFollowsTheName() {
        QFETCH(QString, name);
        QFETCH(bool, tabs);
        QCOMPARE(resultFormatFor(name), tabs ? ResultFormat::Tabs : ResultFormat::Csv);
    }

    // Fields as the format writes them, straight from a table (no server, no window).
    void fieldsAreWrittenWhole_data() {
        QTest::addColumn<QList<Cell>>("cells");
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QByteArray>("tabs");
        using L = QList<Cell>;
        const QByteArray nul("\0", 1);
        QTest::newRow("plain") << L{"a", "b"} << QByteArray("a,b\r\n") << QByteArray("a\tb\n");
        QTest::newRow("empty") << L{"", ""} << QByteArray(",\r\n") << QByteArray("\t\n");
        QTest::newRow("NULL, the text NULL")
            << L{std::nullopt, "NULL"} << QByteArray("NULL,\"NULL\"\r\n") << QByteArray("\\N\tNULL\n");
        QTest::newRow("empty, NULL last") << L{"", std::nullopt} << QByteArray(",NULL\r\n") << QByteArray("\t\\N\n");
        QTest::newRow("NULL inside a text")
            << L{"NULLS", "xNULL"} << QByteArray("NULLS,xNULL\r\n") << QByteArray("NULLS\txNULL\n");
        QTest::newRow("comma") << L{"a,b", "c"} << QByteArray("\"a,b\",c\r\n") << QByteArray("a,b\tc\n");
        QTest::newRow("quotes doubled") << L{"say \"hi\"", "\""} << QByteArray("\"say \"\"hi\"\"\",\"\"\"\"\r\n")
                                        << QByteArray("say \"hi\"\t\"\n");
        QTest::newRow("CR, LF") << L{"a\rb", "c\nd"} << QByteArray("\"a\rb\",\"c\nd\"\r\n")
                                << QByteArray("a\\rb\tc\\nd\n");
        QTest::newRow("tab, space") << L{"a\tb", " c "} << QByteArray("a\tb, c \r\n") << QByteArray("a\\tb\t c \n");
        QTest::newRow("backslash, NUL") << L{"a\\b\\N", "x" + nul + "y"} << "a\\b\\N,x" + nul + "y\r\n"
                                        << QByteArray("a\\\\b\\\\N\tx\\0y\n");
        QTest::newRow("UTF-8 bytes kept") << L{"Ж😀", "é"} << QByteArray("Ж😀,é\r\n") << QByteArray("Ж😀\té\n");
        // Short cells are copied and checked as two words: a special byte at each word's edges, and such bytes
        // past a short cell (the next cell's) do not count.
        QTest::newRow("comma last of 8") << L{"abcdefg,", "abcdefgh"} << QByteArray("\"abcdefg,\",abcdefgh\r\n")
                                         << QByteArray("abcdefg,\tabcdefgh\n");
        QTest::newRow("backslash last of 8, first of the second word")
            << L{"abcdefg\\", "abcdefgh\\"} << QByteArray("abcdefg\\,abcdefgh\\\r\n")
            << QByteArray("abcdefg\\\\\tabcdefgh\\\\\n");
        QTest::newRow("quote first of the second word")
            << L{"abcdefgh\"", "x"} << QByteArray("\"abcdefgh\"\"\",x\r\n") << QByteArray("abcdefgh\"\tx\n");
        QTest::newRow("LF last of 16") << L{"abcdefghijklmno\n", ",,,,,,,,,,,,,,,,"}
                                       << QByteArray("\"abcdefghijklmno\n\",\",,,,,,,,,,,,,,,,\"\r\n")
                                       << QByteArray("abcdefghijklmno\\n\t,,,,,,,,,,,,,,,,\n");
        QTest::newRow("NUL last of 16") << L{"abcdefghijklmno" + nul, "z"} << "abcdefghijklmno" + nul + ",z\r\n"
                                        << QByteArray("abcdefghijklmno\\0\tz\n");
        QTest::newRow("17 bytes, CR last") << L{"abcdefghijklmnop\r", "y"} << QByteArray("\"abcdefghijklmnop\r\",y\r\n")
                                           << QByteArray("abcdefghijklmnop\\r\ty\n");
        QTest::newRow("quotes right after a short cell")
            << L{"ab", "\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\""} << "ab,\"" + QByteArray(40, '"') + "\"\r\n"
            << "ab\t" + QByteArray(20, '"') + "\n";
        QTest::newRow("NULLs after a short cell")
            << L{"ab", std::nullopt} << QByteArray("ab,NULL\r\n") << QByteArray("ab\t\\N\n");
        // Longer than a chunk, with a quote at its end: the quote doubled across the chunk's edge.
        const QByteArray longCell = QByteArray(ResultChunkBytes - 1, 'x') + "\"";
        QTest::newRow("longer than a chunk")
            << L{longCell, "z"} << "\"" + QByteArray(ResultChunkBytes - 1, 'x') + "\"\"\",z\r\n"
            << longCell + "\tz\n";
        const QByteArray longEscapes = QByteArray(ResultChunkBytes - 1, 'x') + "\t\\";
        QTest::newRow("escapes across a chunk's edge") << L{"z", longEscapes} << "z," + longEscapes + "\r\n"
                                                       << "z\t" + QByteArray(ResultChunkBytes - 1, 'x') + "\\t\\\\\n";
    }
    void fieldsAreWrittenWhole() {
        QFETCH(QList<Cell>, cells);
        QFETCH(QByteArray, csv);
        QFETCH(QByteArray, tabs);
        FlatTable table;
        table.begin(2, 2);
        for (const QByteArray& name : {QByteArray("n1"), QByteArray("n2")})
            table.append(name);
        for (const Cell& cell : cells) {
            if (cell)
                table.append(*cell);
            else
                table.appendNull();
        }
        table.finish();
        writeResultFile(table, path("f.csv"), ResultFormat::Csv);
        QVERIFY(fileBytes(path("f.csv")) == "n1,n2\r\n" + csv);
        writeResultFile(table, path("f.tsv"), ResultFormat::Tabs);
        QVERIFY(fileBytes(path("f.tsv")) == "n1\tn2\n" + tabs);
        // Copy's exact form is the tab-separated file's.
        QVERIFY(tabSeparatedRows(table, 1, 1, 1, 1, false) == "n1\tn2\n" + tabs);
    }

    void menuOffersCopyThenSave_data() {
        QTest::addColumn<MenuWay>("way");
        QTest::newRow("mouse") << MenuWay::Mouse;
        QTest::newRow("menu key") << MenuWay::MenuKey;
        QTest::newRow("Shift+F10") << MenuWay::ShiftF10;
    }
    // The items in order, on every way to the menu; copy copies as Ctrl+C does (the whole result without a
    // selection); save asks for a name, and a cancelled prompt writes nothing.
    void menuOffersCopyThenSave() {
        QFETCH(MenuWay, way);
        makeSource({"a,b", "Ж"});
        run(QStringLiteral("SELECT * FROM src ORDER BY id"));
        c()->SG1->clearSelection();
        const QString copy = QStringLiteral("Копировать|") + QKeySequence(QKeySequence::Copy).toString();
        QGuiApplication::clipboard()->clear();
        QCOMPARE(useMenu(way, 0),
                 (QStringList{copy, QStringLiteral("Копировать как|"), QStringLiteral("Сохранить результат…|")}));
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("id\tv\tw\n1\ta,b\tЖ\n2\tЖ\ta,b\n1000\t\\N\t\\N\n"));

        c()->SG1->setFocus();
        c()->SG1->selectAll();
        QTest::keyClick(c()->SG1, Qt::Key_C, Qt::ControlModifier);
        const QString byKeys = QGuiApplication::clipboard()->text();
        QVERIFY(byKeys.contains(u'Ж'));
        QGuiApplication::clipboard()->clear();
        QCOMPARE(useMenu(way, 0),
                 (QStringList{copy, QStringLiteral("Копировать как|"), QStringLiteral("Сохранить результат…|")}));
        QCOMPARE(QGuiApplication::clipboard()->text(), byKeys);

        useMenu(way, 2); // cancelled
        QCOMPARE(m_dialogs.filePrompts.size(), 1);
        QVERIFY(m_dialogs.filePrompts[0].save);
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList());
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    void roundTripThroughTheServer_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("CSV") << "result.csv";
        QTest::newRow("TSV") << "result.tsv";
        QTest::newRow("TXT") << "result.txt";
    }
    // Saved from the grid as the user does and loaded back with the user guide's statement, every value comes
    // back the same: NULL, '', 'NULL', separators, line breaks, backslashes, emoji, every byte value in a
    // binary column, NULL numbers and dates. Copying the whole result gives the tab-separated file's bytes.
    void roundTripThroughTheServer() {
        QFETCH(QString, name);
        QList<Cell> texts;
        for (const QByteArray& value : hostileValues())
            texts << value;
        texts << std::nullopt << "NULL"
              << "null"
              << "\\N"
              << "N"
              << "\\"
              << "back\\slash\\"
              << "a\\tb\\n"
              << QByteArray("nul\0inside", 10) << "\r\n"
              << "\t"
              << "\"NULL\""
              << " NULL";
        QByteArray every;
        for (int b = 0; b < 256; ++b)
            every += char(b);
        const QList<Cell> bytes{every,
                                QByteArray::fromHex("41004243"),
                                QByteArray::fromHex("FF00FE"),
                                QByteArray(),
                                std::nullopt,
                                "NULL",
                                "\\N",
                                QByteArray(1, '\0'),
                                "\r\n\t\"',\\",
                                "😀",
                                QByteArray::fromHex("80C0FF")};
        QVERIFY(m_admin->exec("CREATE TABLE src (id INT PRIMARY KEY, v LONGTEXT, w VARCHAR(4000), b LONGBLOB, "
                              "n INT, d DATE, f DOUBLE) CHARACTER SET utf8mb4"));
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const Cell& w = texts[texts.size() - 1 - i];
            QVERIFY2(
                m_admin->exec("INSERT INTO src VALUES (" + QByteArray::number(i + 1) + ", " + literal(texts[i], true) +
                              ", " + literal(w && w->size() < 4000 ? w : Cell(), true) + ", " +
                              literal(bytes[i % bytes.size()], false) + ", " +
                              (i % 3 == 0 ? QByteArray("NULL") : QByteArray::number(i - 20)) + ", " +
                              (i % 4 == 1 ? QByteArray("NULL") : "'2024-02-" + QByteArray::number(i % 28 + 1) + "'") +
                              ", " + (i % 5 == 2 ? QByteArray("NULL") : QByteArray::number(i * 0.25)) + ")"),
                qPrintable(m_admin->error()));
        }
        run(QStringLiteral("SELECT * FROM src ORDER BY id"));
        QCOMPARE(c()->SG1->rowCount(), texts.size() + 1);
        save(path(name));
        QVERIFY2(m_dialogs.messages.isEmpty(), qPrintable(m_dialogs.texts().join(u'\n')));

        QVERIFY(m_admin->exec("CREATE TABLE dst LIKE src"));
        const QByteArray load = guideLoadStatement(path(name), "dst");
        QVERIFY2(m_admin->exec(load), qPrintable(m_admin->error() + u'\n' + QString::fromUtf8(load)));
        QCOMPARE(m_admin->value("SELECT @@warning_count"), QByteArray("0"));
        const QByteArray columns = "SELECT id, HEX(v), v IS NULL, HEX(w), w IS NULL, HEX(b), b IS NULL, n, n IS NULL, "
                                   "d, d IS NULL, f, f IS NULL FROM ";
        const QList<TestServer::Row> original = m_admin->rows(columns + "src ORDER BY id");
        const QList<TestServer::Row> loaded = m_admin->rows(columns + "dst ORDER BY id");
        QCOMPARE(loaded.size(), texts.size());
        for (qsizetype r = 0; r < loaded.size(); ++r)
            QVERIFY2(loaded[r] == original[r], qPrintable(QStringLiteral("row %1").arg(r + 1)));
        QCOMPARE(m_admin->value("SELECT COUNT(*) FROM src JOIN dst ON BINARY src.v <=> BINARY dst.v AND "
                                "BINARY src.w <=> BINARY dst.w AND src.b <=> dst.b AND src.n <=> dst.n AND "
                                "src.d <=> dst.d AND src.f <=> dst.f AND src.id = dst.id"),
                 QByteArray::number(texts.size()));

        if (resultFormatFor(name) == ResultFormat::Tabs) {
            c()->SG1->setFocus();
            c()->SG1->selectAll();
            QTest::keyClick(c()->SG1, Qt::Key_C, Qt::ControlModifier);
            QVERIFY(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/tab-separated-values")) ==
                    fileBytes(path(name)));
        }
    }

    void copyCarriesTheRowsWhole_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QRect>("selected"); // body cells (grid column and row from 1); none: nothing selected
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("exact"); // the tab-separated form, where it differs from the text
        const QString goods = QStringLiteral("SELECT id, sku, price FROM goods ORDER BY id");
        QTest::newRow("everything selected")
            << goods << QRect(1, 1, 2, 3) << QByteArray("id\tsku\tprice\n1\tA-1\t1.50\n2\t\\N\t\\N\n3\t\t0.00\n")
            << QByteArray();
        QTest::newRow("nothing selected: the whole result")
            << goods << QRect() << QByteArray("id\tsku\tprice\n1\tA-1\t1.50\n2\t\\N\t\\N\n3\t\t0.00\n") << QByteArray();
        QTest::newRow("one cell: with the first column")
            << goods << QRect(2, 2, 1, 1) << QByteArray("id\tprice\n2\t\\N\n") << QByteArray();
        QTest::newRow("one column: the first")
            << QStringLiteral("SELECT COUNT(*) FROM goods") << QRect() << QByteArray("COUNT(*)\n3\n") << QByteArray();
        QTest::newRow("one column of NULL and texts") << QStringLiteral("SELECT sku FROM goods ORDER BY id DESC")
                                                      << QRect() << QByteArray("sku\n\n\\N\nA-1\n") << QByteArray();
        QTest::newRow("escapes, binary in hex")
            << QStringLiteral("SELECT 'a\\tb\\\\' AS t, X'41004243' AS b, X'FF00FE' AS h, NULL AS n, 'NULL' AS w")
            << QRect(1, 1, 4, 1) << QByteArray("t\tb\th\tn\tw\na\\tb\\\\\tA\\0BC\t0xFF00FE\t\\N\tNULL\n")
            << QByteArray("t\tb\th\tn\tw\na\\tb\\\\\tA\\0BC\t\xff\\0\xfe\t\\N\tNULL\n");
    }
    // Ctrl+C: the first (fixed) column, the field names and the selected rows, or the whole result when nothing
    // is selected; NULL, binary values and the special bytes as the tab-separated file writes them.
    void copyCarriesTheRowsWhole() {
        QFETCH(QString, sql);
        QFETCH(QRect, selected);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, exact);
        QVERIFY(m_admin->exec("CREATE TABLE goods (id INT PRIMARY KEY, sku VARCHAR(10), price DECIMAL(6,2))"));
        QVERIFY(m_admin->exec("INSERT INTO goods VALUES (1, 'A-1', 1.5), (2, NULL, NULL), (3, '', 0)"));
        run(sql);
        StringGrid* grid = c()->SG1;
        grid->setFocus();
        grid->clearSelection();
        if (!selected.isNull())
            grid->selectionModel()->select(
                QItemSelection(grid->model()->index(selected.top() - 1, selected.left() - 1),
                               grid->model()->index(selected.bottom() - 1, selected.right() - 1)),
                QItemSelectionModel::Select);
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        QVERIFY(copied);
        QCOMPARE(copied->text().toUtf8(), text);
        QCOMPARE(copied->data(QStringLiteral("text/tab-separated-values")), exact.isEmpty() ? text : exact);
    }

    // Pressed on the progress window while a result is written: the file of that name stays as it was,
    // nothing is left beside it, and the error box says so. The writer is held once its new file is open, so
    // the stop comes in the middle however quick the machine.
    void stopLeavesTheEarlierFile() {
        FlatTable big;
        const int rows = 20'000;
        big.begin(4, rows + 1);
        for (const char* name : {"a", "b", "c", "d"})
            big.append(name, 1);
        const QByteArray cell(80, '"');
        for (int i = 0; i < rows * 4; ++i)
            big.append(cell);
        big.finish();
        c()->SG1->setTable(std::move(big));

        const QByteArray earlier = "the earlier file\r\n";
        writeBytes(path("same.csv"), earlier);
        QString doing;
        WorkerAction::TestGate gate;
        QTimer poll;
        connect(&poll, &QTimer::timeout, c(), [&] {
            QWidget* progress = progressWindow();
            if (!progress || gate.held() != 1 || !doing.isEmpty())
                return;
            doing = progress->findChild<QLabel*>(QStringLiteral("lblDoing"))->text();
            QTest::mouseClick(progress->findChild<QPushButton*>(QStringLiteral("btnStop")), Qt::LeftButton);
        });
        poll.start(20);
        save(path("same.csv"));
        poll.stop();
        QVERIFY(!doing.isEmpty());
        QVERIFY2(doing.startsWith(QStringLiteral("Сохранение результата…\nЗаписано строк: ")), qPrintable(doing));
        QVERIFY(doing.endsWith(QStringLiteral(" из %1").arg(rows)));
        QVERIFY(!WorkerAction::running());
        QCOMPARE(fileBytes(path("same.csv")), earlier);
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"same.csv"});
        QCOMPARE(m_dialogs.messages.size(), 1);
        QCOMPARE(m_dialogs.messages[0].caption, QStringLiteral("Ошибка"));
        QCOMPARE(m_dialogs.messages[0].icon, MessageIcon::Error);
        QVERIFY2(m_dialogs.messages[0].text.startsWith(QStringLiteral("Ошибка: сохранение остановлено")),
                 qPrintable(m_dialogs.messages[0].text));
    }

    void failureLeavesTheEarlierFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("reason"); // the box's text ends with it, when given
        QTest::newRow("folder without write access") << "locked"
                                                     << "Unable to create file" << QString();
        // The program is not ended by the size limit's signal, and the box gives the system's reason for the
        // short write.
        QTest::newRow("write fails (file size limit)")
            << "limit"
            << "Unable to write file" << QString::fromLocal8Bit(std::strerror(EFBIG));
        QTest::newRow("write fails (disk full)")
            << "full"
            << "Unable to write file" << QString::fromLocal8Bit(std::strerror(ENOSPC));
    }
    // A folder where no file may be made, or a write that fails half-way (the size limit, a full disk): the
    // file of that name stays as it was, nothing is left beside it, and the error box comes, answered late.
    void failureLeavesTheEarlierFile() {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        QFETCH(QString, reason);
        const bool lockedFolder = kind == u"locked";
        makeSource({QByteArray(3 * 1024 * 1024, 'v')});
        run(QStringLiteral("SELECT * FROM src ORDER BY id"));
        const QString folder = path(QStringLiteral("folder"));
        QVERIFY(QDir().mkpath(folder));
        // A disk of 1 MB of its own: mounting one takes root.
        bool mounted = false;
        const auto unmount = qScopeGuard([&] {
            if (mounted)
                QProcess::execute(QStringLiteral("umount"), {folder});
        });
        if (kind == u"full") {
            if (::geteuid() != 0)
                QSKIP("a full disk is made by mounting a small one, which takes root");
            mounted =
                QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=1m", "tmpfs", folder}) == 0;
            if (!mounted)
                QSKIP("no small disk could be mounted here");
        }
        const QString target = folder + QStringLiteral("/r.csv");
        const QByteArray earlier = "earlier\n";
        writeBytes(target, earlier);

        // Root writes through permission bits; an immutable folder stops it too.
        const bool root = ::geteuid() == 0;
        const auto lock = [&](bool on) {
            if (root)
                QCOMPARE(QProcess::execute(QStringLiteral("chattr"), {on ? "+i" : "-i", folder}), 0);
            else
                QVERIFY(QFile::setPermissions(folder, on ? QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                         : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                               QFileDevice::ExeOwner));
        };
        rlimit before{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
        const auto restore = qScopeGuard([&] {
            if (lockedFolder)
                lock(false);
            setrlimit(RLIMIT_FSIZE, &before);
        });
        if (lockedFolder) {
            lock(true);
        } else if (kind == u"limit") {
            // As a shell's "ulimit -f" leaves it: the signal ends a program that does not ignore it.
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit small = before;
            small.rlim_cur = 1024 * 1024;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        }

        m_person.realBoxes = true;
        LateBox person(1500);
        save(target);
        QVERIFY(person.answered);
        QVERIFY(person.wasOnTop);
        QVERIFY(!WorkerAction::running());
        QCOMPARE(m_dialogs.messages.size(), 1);
        QCOMPARE(m_dialogs.messages[0].caption, QStringLiteral("Ошибка"));
        QCOMPARE(m_dialogs.messages[0].icon, MessageIcon::Error);
        QVERIFY2(m_dialogs.messages[0].text.startsWith(QStringLiteral("Ошибка: ") + why),
                 qPrintable(m_dialogs.messages[0].text));
        QVERIFY(m_dialogs.messages[0].text.contains(target));
        if (!reason.isEmpty())
            QVERIFY2(m_dialogs.messages[0].text.endsWith(QStringLiteral("\": ") + reason),
                     qPrintable(m_dialogs.messages[0].text));
        QCOMPARE(fileBytes(target), earlier);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"r.csv"});
    }

    // A named pipe under the chosen name is neither written into (which would wait for a reader) nor replaced:
    // the error box says it is no regular file.
    void namedPipeIsNotATarget() {
        makeSource({"a"});
        run(QStringLiteral("SELECT * FROM src ORDER BY id"));
        const QString target = path("pipe.csv");
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        save(target);
        QVERIFY(!WorkerAction::running());
        QCOMPARE(m_dialogs.messages.size(), 1);
        QCOMPARE(m_dialogs.messages[0].text,
                 QStringLiteral("Ошибка: Unable to create file \"%1\": это не обычный файл").arg(target));
        QVERIFY(QFileInfo(target).isFile() == false && QFileInfo::exists(target));
    }

    // A person takes a while to choose from the menu and to name the file: nothing runs meanwhile, and the
    // save then writes it whole.
    void promptAnsweredLate() {
        makeSource({"a,b", "Ж"});
        run(QStringLiteral("SELECT * FROM src ORDER BY id"));
        m_person.promptMs = 1500;
        save(path("late.csv"), 1000);
        QCOMPARE(m_dialogs.filePrompts.size(), 1);
        QVERIFY(!m_person.actionRanDuringPrompt);
        QVERIFY(m_dialogs.messages.isEmpty());
        QCOMPARE(fileBytes(path("late.csv")), QByteArray("id,v,w\r\n1,\"a,b\",Ж\r\n2,Ж,\"a,b\"\r\n1000,NULL,NULL\r\n"));
    }
};

QTEST_MAIN(TestSaveResult)
#include "tst_saveresult.moc"
