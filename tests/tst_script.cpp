// Running more than the whole SQL text, through the real console against the sandbox server: the statement
// under the caret (Ctrl+Enter), the text as a script (Ctrl+Shift+Enter) and a SQL file (its menu item and
// Ctrl+Shift+O), a real dump loaded as the command-line client loads it, and stopping each.
#include "ActionChecks.h"
#include "BrowserFixture.h"
#include "Forms.h"
#include "LateAnswer.h"
#include "ScriptedDialogs.h"
#include "TestServer.h"
#include "core/QueryHistory.h"
#include "core/TlsSettings.h"
#include "unmain1.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using TestServer::Admin;

namespace {

// The scripted dialogs, answering only after a delay when one is set: the program must take an answer that
// comes late, with the event loop running meanwhile.
class LateDialogs final : public Dialogs {
public:
    explicit LateDialogs(ScriptedDialogs& inner) : m_inner(inner) {}
    int delayMs = 0;

    void showMessage(QWidget* parent, const QString& text) override { m_inner.showMessage(parent, text); }
    void messageDlg(QWidget* parent, const QString& caption, const QString& text, MessageIcon icon) override {
        QTest::qWait(delayMs);
        m_inner.messageDlg(parent, caption, text, icon);
    }
    std::optional<QString> openFileName(QWidget* parent, const FileRequest& request) override {
        QTest::qWait(delayMs);
        return m_inner.openFileName(parent, request);
    }
    std::optional<QString> saveFileName(QWidget* parent, const FileRequest& request) override {
        QTest::qWait(delayMs);
        return m_inner.saveFileName(parent, request);
    }

private:
    ScriptedDialogs& m_inner;
};

// The lines of a run after the four connection lines and the database line.
QStringList afterConnecting(const QStringList& log) {
    return log.mid(5);
}

enum class FileBy { Key, KeyInGrid, ContextMenu };

} // namespace

Q_DECLARE_METATYPE(FileBy)

class TestScript : public QObject {
    Q_OBJECT

public:
    static void initMain() { initTlsEnvironment(); }

private:
    ScriptedDialogs m_dialogs;
    LateDialogs m_late{m_dialogs};
    std::unique_ptr<Forms> m_forms;
    std::unique_ptr<Admin> m_admin;
    QTemporaryDir m_config;
    QTemporaryDir m_files;

    TfrmMySQL5* c() const { return frmMySQL5; }
    QStringList log() const { return c()->memLog->toPlainText().split(u'\n'); }
    QByteArray ids() { return m_admin->value("SELECT GROUP_CONCAT(id ORDER BY id) FROM t_script.t"); }
    // Connections the server has accepted since it started: a refused run makes none.
    QByteArray connectionsSoFar() {
        return m_admin->rows("SHOW GLOBAL STATUS LIKE 'Connections'").value(0).value(1).value_or("");
    }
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
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = m_files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }
    // Runs the file through the console as the user does: the dialog answers with the path.
    void runFile(const QString& path, FileBy by = FileBy::Key) {
        m_dialogs.fileAnswers = QStringList{path};
        switch (by) {
        case FileBy::Key:
            c()->memSQL->setFocus();
            QTest::keyClick(c()->memSQL, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
            break;
        case FileBy::KeyInGrid:
            c()->SG1->setFocus();
            QTest::keyClick(c()->SG1, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
            break;
        case FileBy::ContextMenu: {
            // The menu is modal; its item is chosen a second after it came up.
            bool chosen = false;
            QElapsedTimer open;
            const auto menu = [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); };
            WhenReady person(
                [&] {
                    if (menu() && !open.isValid())
                        open.start();
                    return open.isValid() && open.elapsed() >= 1000;
                },
                [&] {
                    if (!menu())
                        return;
                    for (QAction* action : menu()->actions())
                        if (action->text() == u"Выполнить файл SQL…" && action->isEnabled()) {
                            chosen = true;
                            QTest::mouseClick(menu(), Qt::LeftButton, {}, menu()->actionGeometry(action).center());
                        }
                });
            const QPoint at = c()->memSQL->viewport()->rect().center();
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, c()->memSQL->viewport()->mapToGlobal(at));
            QApplication::sendEvent(c()->memSQL->viewport(), &event);
            QVERIFY(chosen);
            break;
        }
        }
    }
    // Stops the action through the progress window's button while the sleeping statement runs on the
    // server, once the window has been refreshed since the statement was seen there; notes what its detail
    // line said then and starts the clock.
    struct StopWhileSleeping {
        QString detail;
        QElapsedTimer sinceStop;
        QString elapsedWhenSeen; // the window's time line when the statement was first seen
        WhenReady person;

        explicit StopWhileSleeping(Admin& admin)
            : person(
                  [this, &admin] {
                      QWidget* progress = progressWindow();
                      if (!progress)
                          return false;
                      const QString elapsed = progress->findChild<QLabel*>(QStringLiteral("lblElapsed"))->text();
                      if (elapsedWhenSeen.isEmpty() && admin.others("INFO LIKE '%SLEEP(30)%'") == 1)
                          elapsedWhenSeen = elapsed;
                      return !elapsedWhenSeen.isEmpty() && elapsed != elapsedWhenSeen;
                  },
                  [this] {
                      QWidget* progress = progressWindow();
                      if (!progress)
                          return;
                      detail = progress->findChild<QLabel*>(QStringLiteral("lblDoing"))->text();
                      sinceStop.start();
                      QTest::mouseClick(progress->findChild<QPushButton*>(QStringLiteral("btnStop")), Qt::LeftButton);
                  }) {}
    };

private slots:
    void initTestCase() {
        connectAdmin(m_admin);
        useOwnBrowserProfile(m_config);
        qputenv("XDG_DATA_HOME", m_config.filePath(QStringLiteral("data")).toUtf8());
    }

    void init() {
        QVERIFY2(m_admin->freshDatabase("t_script"), qPrintable(m_admin->error()));
        QVERIFY(m_admin->exec("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(50)) CHARACTER SET utf8mb4"));
        m_late.delayMs = 0;
        openForms(m_forms, m_late);
        c()->edHost->setText(QStringLiteral("localhost"));
        c()->edLog->setText(QStringLiteral("root"));
        c()->edPass->clear();
        c()->edDB->setText(QStringLiteral("t_script"));
        c()->edWidth->setText(QStringLiteral("100"));
        showActive(c());
        m_dialogs.clear();
    }

    void cleanup() {
        m_forms.reset();
        QCOMPARE(m_admin->otherConnections(), 0);
    }

    // The caret is "|" in the text; «…» marks a selection instead.
    void keysRunTheStatementUnderTheCaret_data() {
        QTest::addColumn<QString>("marked");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QStringList>("lines"); // after the database line
        QTest::addColumn<QByteArray>("expectedIds");

        const QString first = QStringLiteral("INSERT INTO t VALUES (1, 'a');\n");
        const QString last = QStringLiteral("INSERT INTO t VALUES (3, 'c');");
        const int ctrl = Qt::ControlModifier;
        const QStringList second{"Выполняю запрос: INSERT INTO t VALUES (2, 'b')", " Запрос выполнен ",
                                 "Query returned nil result."};
        const QStringList third{"Выполняю запрос: INSERT INTO t VALUES (3, 'c')", " Запрос выполнен ",
                                "Query returned nil result."};
        QTest::newRow("caret in the second") << first + QStringLiteral("INSERT INTO t VALUES (2, 'b|');\n") + last
                                             << "memSQL" << int(Qt::Key_Return) << ctrl << second << QByteArray("2");
        QTest::newRow("caret after its delimiter, keypad Enter from the log")
            << first + QStringLiteral("INSERT INTO t VALUES (2, 'b'); |\n") + last << "memLog" << int(Qt::Key_Enter)
            << int(Qt::ControlModifier | Qt::KeypadModifier) << second << QByteArray("2");
        QTest::newRow("caret on a blank line: the next one")
            << first + QStringLiteral("INSERT INTO t VALUES (2, 'b');\n|\n") + last << "SG1" << int(Qt::Key_Return)
            << ctrl << third << QByteArray("3");
        QTest::newRow("a selection, exactly as selected")
            << QStringLiteral("SELECT 0; «INSERT INTO t VALUES (5, 'e') »-- rest") << "edHost" << int(Qt::Key_Return)
            << ctrl
            << QStringList{"Выполняю запрос: INSERT INTO t VALUES (5, 'e') ", " Запрос выполнен ",
                           "Query returned nil result."}
            << QByteArray("5");
        QTest::newRow("F9 still sends the whole text")
            << QStringLiteral("INSERT INTO t VALUES (1, 'a'); INSERT INTO t |VALUES (2, 'b')") << "memSQL"
            << int(Qt::Key_F9) << 0
            << QStringList{"Выполняю запрос: INSERT INTO t VALUES (1, 'a'); INSERT INTO t VALUES (2, 'b')",
                           "<<-- Не могу выполнить этот запрос -->>",
                           "<<-- Ошибка: You have an error in your SQL syntax"}
            << QByteArray();
    }
    void keysRunTheStatementUnderTheCaret() {
        QFETCH(QString, marked);
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, expectedIds);

        QString text = marked;
        const qsizetype selectionStart = text.indexOf(u'«');
        text.remove(u'«');
        const qsizetype selectionEnd = text.indexOf(u'»');
        text.remove(u'»');
        const qsizetype caret = text.indexOf(u'|');
        text.remove(u'|');
        c()->memSQL->setPlainText(text);
        if (selectionStart >= 0) {
            c()->memSQL->setCursorPosition(selectionStart);
            c()->memSQL->setCursorPosition(selectionEnd, QTextCursor::KeepAnchor);
        } else {
            c()->memSQL->setCursorPosition(caret);
        }
        auto* target = c()->findChild<QWidget*>(focus);
        QVERIFY(target);
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        const QStringList got = afterConnecting(log());
        QCOMPARE(log().value(4), QStringLiteral("Выбрана база данных: t_script"));
        QCOMPARE(got.size(), lines.size());
        QCOMPARE(got.mid(0, lines.size() - 1), lines.mid(0, lines.size() - 1));
        QVERIFY2(got.last().startsWith(lines.last()), qPrintable(got.last()));
        QCOMPARE(ids(), expectedIds);
        QCOMPARE(c()->memSQL->toPlainText(), text);
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    // A caret with no statement anywhere after it runs nothing: no connection, the log as it was.
    void nothingUnderTheCaretRunsNothing() {
        c()->memSQL->setPlainText(QStringLiteral("SELECT 1;\n-- only a comment here"));
        c()->memSQL->setCursorPosition(c()->memSQL->toPlainText().size());
        c()->memLog->setPlainText(QStringLiteral("left from before"));
        const QByteArray before = connectionsSoFar();
        QTest::keyClick(c()->memSQL, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(c()->memLog->toPlainText(), QStringLiteral("left from before"));
        QCOMPARE(connectionsSoFar(), before);
    }

    void scripts_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("lines"); // after the database line; the last error line by its start
        QTest::addColumn<QByteArray>("expectedIds");
        QTest::addColumn<QList<QStringList>>("grid"); // empty: the grid as it was

        const QStringList nil{" Запрос выполнен ", "Query returned nil result."};
        QTest::newRow("procedure of two results, then a statement")
            << QStringLiteral(
                   "DROP PROCEDURE IF EXISTS p;\nDELIMITER //\nCREATE PROCEDURE p()\nBEGIN\n  SELECT 1 AS a;\n"
                   "  SELECT 'x' AS b, id AS c FROM t;\nEND//\nDELIMITER ;\nCALL p();\n"
                   "INSERT INTO t VALUES (7, 'after');\nCALL p()")
            << (QStringList{"Выполняю запрос: DROP PROCEDURE IF EXISTS p"} + nil +
                QStringList{"Выполняю запрос: CREATE PROCEDURE p()\nBEGIN\n  SELECT 1 AS a;\n  SELECT 'x' AS b, id AS "
                            "c FROM t;\nEND"} +
                nil +
                QStringList{"Выполняю запрос: CALL p()", " Запрос выполнен ", "Результат: число строк = 1",
                            "Результат: число столбцов = 1", "Результат: число строк = 0",
                            "Результат: число столбцов = 2", "Выполняю запрос: INSERT INTO t VALUES (7, 'after')"} +
                nil +
                QStringList{"Выполняю запрос: CALL p()", " Запрос выполнен ", "Результат: число строк = 1",
                            "Результат: число столбцов = 1", "Результат: число строк = 1",
                            "Результат: число столбцов = 2", "Выполнено запросов: 5 из 5"})
                   .join(u'\n')
                   .split(u'\n')
            << QByteArray("7") << QList<QStringList>{{"b", "c"}, {"x", "7"}};
        QTest::newRow("a failure in the middle ends it")
            << QStringLiteral("INSERT INTO t VALUES (1, 'a');\nINSERT INTO t VALUES (2, 'b');\nINSERT INTO nowhere "
                              "VALUES (3);\nINSERT INTO t VALUES (4, 'd');")
            << (QStringList{"Выполняю запрос: INSERT INTO t VALUES (1, 'a')"} + nil +
                QStringList{"Выполняю запрос: INSERT INTO t VALUES (2, 'b')"} + nil +
                QStringList{"Выполняю запрос: INSERT INTO nowhere VALUES (3)",
                            "<<-- Не могу выполнить этот запрос -->>",
                            "<<-- Ошибка: Table 't_script.nowhere' doesn't exist -->>", "Выполнено запросов: 2 из 4"})
            << QByteArray("1,2") << QList<QStringList>{};
        QTest::newRow("comments, empty statements, executable comments, no last delimiter")
            << QStringLiteral("-- head\n;\n/*!40101 SET @a = 1 */;\n/*!99999 SELECT 'skipped' */;\n/* x */ ;\n"
                              "SELECT @a AS a, 'Ё' AS `б` -- tail")
            << (QStringList{"Выполняю запрос: /*!40101 SET @a = 1 */"} + nil +
                QStringList{"Выполняю запрос: SELECT @a AS a, 'Ё' AS `б`", " Запрос выполнен ",
                            "Результат: число строк = 1", "Результат: число столбцов = 2",
                            "Выполнено запросов: 2 из 2"})
            << QByteArray() << QList<QStringList>{{"a", "б"}, {"1", "Ё"}};
        const QString longSelect = QStringLiteral("SELECT LENGTH('%1;') AS n").arg(QString(3 << 19, u'ж'));
        QTest::newRow("a statement longer than the pieces the text is read in")
            << QStringLiteral("SELECT 1 AS one;\n%1;\nSELECT 2 AS two").arg(longSelect)
            << (QStringList{"Выполняю запрос: SELECT 1 AS one", " Запрос выполнен ", "Результат: число строк = 1",
                            "Результат: число столбцов = 1", "Выполняю запрос: " + longSelect, " Запрос выполнен ",
                            "Результат: число строк = 1", "Результат: число столбцов = 1",
                            "Выполняю запрос: SELECT 2 AS two", " Запрос выполнен ", "Результат: число строк = 1",
                            "Результат: число столбцов = 1", "Выполнено запросов: 3 из 3"})
            << QByteArray() << QList<QStringList>{{"two"}, {"2"}};
        // Once the script sets NO_BACKSLASH_ESCAPES, a backslash ends no string: 'a\' is whole.
        QTest::newRow("the server's quoting rules as the script sets them")
            << QStringLiteral("SET sql_mode = 'NO_BACKSLASH_ESCAPES';\nINSERT INTO t VALUES (1, 'a\\');\n"
                              "INSERT INTO t VALUES (2, 'b');")
            << (QStringList{"Выполняю запрос: SET sql_mode = 'NO_BACKSLASH_ESCAPES'"} + nil +
                QStringList{"Выполняю запрос: INSERT INTO t VALUES (1, 'a\\')"} + nil +
                QStringList{"Выполняю запрос: INSERT INTO t VALUES (2, 'b')"} + nil +
                QStringList{"Выполнено запросов: 3 из 3"})
            << QByteArray("1,2") << QList<QStringList>{};
    }
    void scripts() {
        QFETCH(QString, script);
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, expectedIds);
        QFETCH(QList<QStringList>, grid);

        QVERIFY(m_admin->exec("INSERT INTO t_script.t VALUES (99, 'before')"));
        c()->memSQL->setPlainText(QStringLiteral("SELECT v FROM t"));
        QTest::mouseClick(c()->btnConnect, Qt::LeftButton);
        const QList<QStringList> before = gridCells();
        QVERIFY(m_admin->exec("DELETE FROM t_script.t"));

        c()->memSQL->setPlainText(script);
        c()->memSQL->setCursorPosition(3);
        QTest::keyClick(c()->memSQL, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(log().value(4), QStringLiteral("Выбрана база данных: t_script"));
        const QStringList got = afterConnecting(log());
        QCOMPARE(got, lines);
        QCOMPARE(ids(), expectedIds);
        QCOMPARE(gridCells(), grid.isEmpty() ? before : grid);
        QCOMPARE(c()->memSQL->toPlainText(), script);
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    // The progress window says which statement runs; a stop ends it and the script with it.
    void stoppingAScript() {
        QVERIFY(m_admin->exec("INSERT INTO t_script.t VALUES (9, 'sleeper')"));
        c()->memSQL->setPlainText(QStringLiteral("INSERT INTO t VALUES (1, 'a');\nSELECT id FROM t WHERE SLEEP(30) = "
                                                 "0;\nINSERT INTO t VALUES (3, 'c');"));
        StopWhileSleeping stop(*m_admin);
        QTest::keyClick(c()->memSQL, Qt::Key_Enter, Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier);
        QVERIFY(stop.person.cameReady);
        // At once, against a statement of a minute: seconds of margin.
        QVERIFY2(stop.sinceStop.elapsed() < 10000, qPrintable(QString::number(stop.sinceStop.elapsed())));
        QVERIFY2(stop.detail.contains(QStringLiteral("Запрос 2 из 3")), qPrintable(stop.detail));
        const QStringList got = log();
        QCOMPARE(got.mid(got.size() - 3),
                 (QStringList{"<<-- Не могу выполнить этот запрос -->>",
                              "<<-- Ошибка: Query execution was interrupted -->>", "Выполнено запросов: 1 из 3"}));
        QCOMPARE(ids(), QByteArray("1,9"));
    }

    // A dump of tables, a view, a trigger and routines, with binary columns and multi-megabyte extended
    // inserts, made by the server's own dump tool: loaded by the console, it gives what the command-line
    // client loads from it.
    void dumpLoadsAsTheCommandLineClientLoadsIt() {
        QVERIFY(m_admin->freshDatabase("t_dump_src"));
        QVERIFY(m_admin->exec("SET GLOBAL max_allowed_packet = 64 * 1024 * 1024"));
        QVERIFY(m_admin->exec("CREATE TABLE bin (id INT PRIMARY KEY, b LONGBLOB, vb VARBINARY(300), "
                              "txt TEXT CHARACTER SET utf8mb4, d DECIMAL(20,6), at DATETIME(6))"));
        QByteArray everyByte;
        for (int i = 0; i < 256; ++i)
            everyByte += char(i);
        QVERIFY(m_admin->exec("INSERT INTO bin VALUES (1, X'" + everyByte.toHex() + "', X'" +
                              (everyByte + everyByte.left(44)).toHex() +
                              "', 'Ёж; \\'кавычки\\' \"и\" `такие` -- не комментарий /* нет */ # нет', "
                              "-12345.678901, '2024-02-29 23:59:59.123456')"));
        QByteArray noise(3 << 20, Qt::Uninitialized);
        QRandomGenerator random(26);
        random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        QVERIFY(m_admin->exec("INSERT INTO bin VALUES (2, X'" + noise.toHex() +
                              "', NULL, NULL, NULL, NULL), (3, '', '', '', 0, NULL)"));
        QVERIFY(m_admin->exec("CREATE TABLE many (id INT PRIMARY KEY, s VARCHAR(100), n DOUBLE, "
                              "KEY (s)) CHARACTER SET utf8mb4"));
        QVERIFY(m_admin->exec("INSERT INTO many SELECT seq, CONCAT('строка;', seq, REPEAT('\\'', seq % 3)), "
                              "seq / 7 FROM seq_1_to_120000"));
        QVERIFY(m_admin->exec("CREATE VIEW v AS SELECT id, LEFT(txt, 3) AS t3 FROM bin WHERE txt LIKE '%;%'"));
        QVERIFY(m_admin->exec("CREATE TRIGGER tr BEFORE INSERT ON many FOR EACH ROW BEGIN SET NEW.s = "
                              "CONCAT(NEW.s, ';'); SET NEW.n = NEW.n + 1; END"));
        QVERIFY(m_admin->exec("CREATE PROCEDURE p(IN k INT) BEGIN SELECT COUNT(*) FROM many WHERE id < k; "
                              "SELECT 'a;b' AS x; END"));
        QVERIFY(m_admin->exec("CREATE FUNCTION f(x INT) RETURNS INT DETERMINISTIC RETURN x * 2"));

        const QString dump = m_files.filePath(QStringLiteral("dump.sql"));
        QProcess dumper;
        dumper.setStandardOutputFile(dump);
        dumper.start(QStringLiteral("mariadb-dump"),
                     {QStringLiteral("--no-defaults"), QStringLiteral("-uroot"),
                      QStringLiteral("--socket=") + qEnvironmentVariable("MYSQL_UNIX_PORT"),
                      QStringLiteral("--routines"), QStringLiteral("--triggers"),
                      QStringLiteral("--net-buffer-length=4194304"), QStringLiteral("t_dump_src")});
        QVERIFY(dumper.waitForFinished(120000));
        QCOMPARE(dumper.exitCode(), 0);
        const QByteArray head = [&] {
            QFile file(dump);
            return file.open(QIODevice::ReadOnly) ? file.read(200) : QByteArray();
        }();
        QVERIFY2(QFileInfo(dump).size() > (6 << 20), qPrintable(QString::number(QFileInfo(dump).size())));

        QVERIFY(m_admin->freshDatabase("t_dump_cli"));
        QProcess client;
        client.setStandardInputFile(dump);
        client.start(QStringLiteral("mariadb"), {QStringLiteral("--no-defaults"), QStringLiteral("-uroot"),
                                                 QStringLiteral("--socket=") + qEnvironmentVariable("MYSQL_UNIX_PORT"),
                                                 QStringLiteral("t_dump_cli")});
        QVERIFY(client.waitForFinished(120000));
        QVERIFY2(client.exitCode() == 0, client.readAllStandardError().constData());

        QVERIFY(m_admin->freshDatabase("t_dump_ours"));
        c()->edDB->setText(QStringLiteral("t_dump_ours"));
        c()->memSQL->setPlainText(QStringLiteral("SELECT 'not from the file'"));
        runFile(dump);
        const QStringList got = log();
        QCOMPARE(got.size(), 7);
        QCOMPARE(got[4], QStringLiteral("Выбрана база данных: t_dump_ours"));
        QCOMPARE(got[5], QStringLiteral("Выполняю файл: %1 (%2 байт)").arg(dump).arg(QFileInfo(dump).size()));
        QVERIFY2(
            QRegularExpression(QStringLiteral("^Выполнено запросов: \\d+ за \\d+\\.\\d с$")).match(got[6]).hasMatch(),
            qPrintable(got[6]));
        QCOMPARE(c()->memSQL->toPlainText(), QStringLiteral("SELECT 'not from the file'"));

        // What each load made, with the database's name left out.
        const auto contents = [this](const QByteArray& db) {
            QStringList out;
            for (const QByteArray table : {"bin", "many"})
                out << QString::fromUtf8(
                    m_admin->rows("CHECKSUM TABLE " + db + "." + table).value(0).value(1).value_or("?"));
            for (const QByteArray& sql :
                 {"SELECT ROUTINE_NAME, ROUTINE_TYPE, ROUTINE_DEFINITION, DTD_IDENTIFIER, SQL_MODE, DEFINER, "
                  "CHARACTER_SET_CLIENT, COLLATION_CONNECTION FROM information_schema.ROUTINES WHERE "
                  "ROUTINE_SCHEMA = '" +
                      db + "' ORDER BY ROUTINE_NAME",
                  "SELECT TRIGGER_NAME, EVENT_MANIPULATION, ACTION_TIMING, ACTION_STATEMENT, SQL_MODE, DEFINER, "
                  "CHARACTER_SET_CLIENT FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = '" +
                      db + "'",
                  "SELECT TABLE_NAME, REPLACE(VIEW_DEFINITION, '`" + db +
                      "`', 'DB'), DEFINER, SECURITY_TYPE "
                      "FROM information_schema.VIEWS WHERE TABLE_SCHEMA = '" +
                      db + "'",
                  "SELECT TABLE_NAME, TABLE_TYPE, ENGINE, TABLE_COLLATION FROM information_schema.TABLES WHERE "
                  "TABLE_SCHEMA = '" +
                      db + "' ORDER BY TABLE_NAME"})
                for (const TestServer::Row& row : m_admin->rows(sql)) {
                    QStringList cells;
                    for (const auto& cell : row)
                        cells << (cell ? QString::fromUtf8(*cell) : QStringLiteral("NULL"));
                    out << cells.join(u'|');
                }
            return out;
        };
        const QStringList source = contents("t_dump_src");
        QCOMPARE(source.size(), 2 + 2 + 1 + 1 + 3); // checksums, routines, trigger, view, tables
        QCOMPARE(contents("t_dump_cli"), source);
        QCOMPARE(contents("t_dump_ours"), source);
        QVERIFY(head.startsWith("/*M!999999\\- enable the sandbox mode */"));
        QVERIFY(m_admin->exec("DROP DATABASE t_dump_src"));
        QVERIFY(m_admin->exec("DROP DATABASE t_dump_cli"));
        QVERIFY(m_admin->exec("DROP DATABASE t_dump_ours"));
    }

    void fileFailureNamesItsLine_data() {
        QTest::addColumn<FileBy>("by");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("key in the memo") << FileBy::Key << 0;
        QTest::newRow("key in the grid, the dialog answering late") << FileBy::KeyInGrid << 1000;
        QTest::newRow("context menu, chosen late") << FileBy::ContextMenu << 0;
    }
    // The first failure ends the run: its line in the file, its first 1,000 characters, the failure lines.
    void fileFailureNamesItsLine() {
        QFETCH(FileBy, by);
        QFETCH(int, delayMs);
        const QByteArray x1500(1500, 'x');
        const QString path =
            writeFile(QStringLiteral("fails.sql"), "INSERT INTO t VALUES (1, 'a');\r\n-- note\r\n"
                                                   "INSERT INTO t VALUES (2, 'b');\r\n\r\n"
                                                   "INSERT INTO t VALUES (3, 'Ё" +
                                                       x1500 + "');\r\nINSERT INTO t VALUES (4, 'd');");
        QVERIFY(!path.isEmpty());
        m_late.delayMs = delayMs;
        runFile(path, by);
        QCOMPARE(m_dialogs.filePrompts.size(), 1);
        QCOMPARE(m_dialogs.filePrompts[0].request.title, QStringLiteral("Выполнить файл SQL"));
        const QStringList got = afterConnecting(log());
        QCOMPARE(got.size(), 5);
        QCOMPARE(got[0], QStringLiteral("Выполняю файл: %1 (%2 байт)").arg(path).arg(QFileInfo(path).size()));
        const QString shown = QStringLiteral("INSERT INTO t VALUES (3, 'Ё") + QString(1000 - 27, u'x') + u'…';
        QCOMPARE(got[1], QStringLiteral("Запрос в строке 5: ") + shown);
        QCOMPARE(got[2], QStringLiteral("<<-- Не могу выполнить этот запрос -->>"));
        QVERIFY2(got[3].startsWith(QStringLiteral("<<-- Ошибка: Data too long for column 'v'")), qPrintable(got[3]));
        QVERIFY2(got[4].startsWith(QStringLiteral("Выполнено запросов: 2 за ")), qPrintable(got[4]));
        QCOMPARE(ids(), QByteArray("1,2"));
    }

    void fileThatCannotBeReadIsRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing") << "missing.sql"
                                 << "No such file or directory";
        QTest::newRow("a folder") << "folder.sql"
                                  << "Is a directory";
        if (geteuid() != 0)
            QTest::newRow("not readable") << "secret.sql"
                                          << "Permission denied";
    }
    void fileThatCannotBeReadIsRefused() {
        QFETCH(QString, name);
        QFETCH(QString, error);
        QVERIFY(QDir(m_files.path()).mkpath(QStringLiteral("folder.sql")));
        const QString secret = writeFile(QStringLiteral("secret.sql"), "SELECT 1;");
        QVERIFY(QFile::setPermissions(secret, QFileDevice::WriteOwner));
        c()->memSQL->setPlainText(QStringLiteral("SELECT 1"));
        QTest::mouseClick(c()->btnConnect, Qt::LeftButton);
        const QList<QStringList> grid = gridCells();
        const QByteArray before = connectionsSoFar();

        const QString path = m_files.filePath(name);
        runFile(path);
        QCOMPARE(log(),
                 (QStringList{QStringLiteral("Не могу прочитать файл: ") + path, QStringLiteral("Ошибка: ") + error}));
        QCOMPARE(connectionsSoFar(), before);
        QCOMPARE(gridCells(), grid);
    }

    void widthThatIsNotANumberRunsNothing_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+Shift+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier | Qt::ShiftModifier);
        QTest::newRow("Ctrl+Shift+O") << int(Qt::Key_O) << int(Qt::ControlModifier | Qt::ShiftModifier);
    }
    // The error box, answered a second late, is all that happens: no connection, the log as it was, nothing
    // remembered.
    void widthThatIsNotANumberRunsNothing() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        const QString path = writeFile(QStringLiteral("one.sql"), "INSERT INTO t VALUES (1, 'a');");
        c()->memSQL->setPlainText(QStringLiteral("INSERT INTO t VALUES (1, 'a')"));
        c()->memLog->setPlainText(QStringLiteral("left from before"));
        c()->edWidth->setText(QStringLiteral("1O0"));
        const QByteArray before = connectionsSoFar();
        const QList<QString> remembered = QueryHistory(QueryHistory::defaultPath()).texts();
        m_dialogs.fileAnswers = QStringList{path};
        m_late.delayMs = 1000;
        QTest::keyClick(c()->memSQL, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(m_dialogs.texts(), QStringList{QStringLiteral("\"1O0\" is an invalid integer")});
        QCOMPARE(m_dialogs.messages[0].icon, MessageIcon::Error);
        QCOMPARE(c()->memLog->toPlainText(), QStringLiteral("left from before"));
        QCOMPARE(connectionsSoFar(), before);
        QCOMPARE(ids(), QByteArray());
        QCOMPARE(QueryHistory(QueryHistory::defaultPath()).texts(), remembered);
    }

    // A cancelled prompt runs nothing.
    void cancelledPromptRunsNothing() {
        c()->memLog->setPlainText(QStringLiteral("left from before"));
        const QByteArray before = connectionsSoFar();
        m_dialogs.fileAnswers.clear();
        QTest::keyClick(c()->memSQL, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(m_dialogs.filePrompts.size(), 1);
        QCOMPARE(c()->memLog->toPlainText(), QStringLiteral("left from before"));
        QCOMPARE(connectionsSoFar(), before);
    }

    // The progress window shows how much of the file is read and how many statements ran; a stop ends the
    // running statement and the file with it.
    void stoppingAFile() {
        QVERIFY(m_admin->exec("INSERT INTO t_script.t VALUES (9, 'sleeper')"));
        const QString path = writeFile(QStringLiteral("sleeps.sql"), "INSERT INTO t VALUES (1, 'a');\n"
                                                                     "SELECT id FROM t WHERE SLEEP(30) = 0;\n"
                                                                     "INSERT INTO t VALUES (3, 'c');\n");
        StopWhileSleeping stop(*m_admin);
        runFile(path);
        QVERIFY(stop.person.cameReady);
        // At once, against a statement of a minute: seconds of margin.
        QVERIFY2(stop.sinceStop.elapsed() < 10000, qPrintable(QString::number(stop.sinceStop.elapsed())));
        QVERIFY2(stop.detail.contains(QStringLiteral("Прочитано 100 из 100 байт, выполнено запросов: 1")),
                 qPrintable(stop.detail));
        const QStringList got = afterConnecting(log());
        QCOMPARE(got.mid(1, 3), (QStringList{"Запрос в строке 2: SELECT id FROM t WHERE SLEEP(30) = 0",
                                             "<<-- Не могу выполнить этот запрос -->>",
                                             "<<-- Ошибка: Query execution was interrupted -->>"}));
        QVERIFY2(got.value(4).startsWith(QStringLiteral("Выполнено запросов: 1 за ")), qPrintable(got.value(4)));
        QCOMPARE(ids(), QByteArray("1,9"));
    }
};

QTEST_MAIN(TestScript)
#include "tst_script.moc"
