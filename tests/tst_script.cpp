// Running more than the whole SQL text, through the real console against the sandbox server: the statement
// under the caret (Ctrl+Enter), the text as a script (Ctrl+Shift+Enter) and a SQL file (its menu item and
// Ctrl+Shift+O), a real dump loaded as the command-line client loads it, and stopping each.
#include "ActionChecks.h"
#include "BrowserFixture.h"
#include "Forms.h"
#include "LateAnswer.h"
#include "NetFaults.h"
#include "PipeWatch.h"
#include "ScriptedDialogs.h"
#include "TestServer.h"
#include "WindowTest.h"
#include "core/connect/TlsSettings.h"
#include "core/console/QueryHistory.h"
#include "unmain1.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using TestServer::Admin;

namespace {

// The scripted dialogs, answering only after a delay when one is set: the program must take an answer that
// comes late, with the event loop running meanwhile.
class LateDialogs final : public Dialogs {
public:
    // Holds a reference and owns nothing, so the scripted dialogs must outlive this object.
    // Prompts and answers are kept there; a test scripts and reads them through m_dialogs.
    explicit LateDialogs(ScriptedDialogs& inner) : m_inner(inner) {}
    // Milliseconds to wait before an answer. A test sets it after init(), which puts it back to 0.
    int delayMs = 0;

    // Passed on at once; the other three calls wait first.
    void showMessage(QWidget* parent, const QString& text) override { m_inner.showMessage(parent, text); }
    void messageDlg(QWidget* parent, const QString& caption, const QString& text, MessageIcon icon) override {
        // The wait runs the event loop, and the message is noted only afterwards. Code that went
        // on without waiting for the answer would be caught by the tests that check the log and
        // the connections.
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

// Where the file prompt is called from: the shortcut in the SQL memo, the shortcut with the focus
// in the grid, or the memo's context menu.
enum class FileBy { Key, KeyInGrid, ContextMenu };

// How the text is run: the button (the whole text as one statement), Ctrl+Enter, as a script, from a file.
enum class RunBy { Button, Caret, Script, File };

// The lines match: an expected line ending in "…" is matched by its start, and a file run's time is left out.
bool sameLines(QStringList got, const QStringList& expected) {
    // Matches the time at the end of a file run's last line. "Выполнено запросов: 1 за 0.3 с"
    // turns into "Выполнено запросов: 1 за … с" and can then be compared as a whole.
    static const QRegularExpression time(QStringLiteral(" за [0-9.]+ с$"));
    // Callers cut as many lines from the log's end as they expect; a log shorter than that gives
    // fewer and must count as a mismatch.
    if (got.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < got.size(); ++i) {
        got[i].replace(time, QStringLiteral(" за … с"));
        const QString& want = expected[i];
        // The conjunction chooses between the two comparisons. "<<-- Ошибка: …" loses its last
        // character and is compared as a start, which leaves the server's wording open; "… за … с"
        // ends in a letter and must match in full.
        if (want.endsWith(u'…') && !want.endsWith(u" с") ? !got[i].startsWith(want.chopped(1)) : got[i] != want)
            return false;
    }
    return true;
}

} // namespace

// Lets the two enums travel through addColumn() and QFETCH. The macro has to stand at global
// scope, after the enums and before the class that uses them as test data.
Q_DECLARE_METATYPE(FileBy)
Q_DECLARE_METATYPE(RunBy)

class TestScript : public WindowTest {
    Q_OBJECT

public:
    // Called by QTEST_MAIN ahead of the application object, so the TLS environment is in place
    // from the start.
    static void initMain() { initTlsEnvironment(); }

private:
    // Wraps the dialogs inherited from the base class, which exist before this member is built.
    // The forms are opened on this object, so a delay set here reaches the console.
    LateDialogs m_late{m_dialogs};
    // One folder for the whole run, removed with the test object. Rows that write a file of the
    // same name replace it.
    QTemporaryDir m_files;

    // Splits by line, so a statement that spans several lines takes several entries; the expected
    // lists must be cut the same way.
    QStringList log() const { return c()->memLog->toPlainText().split(u'\n'); }
    // The ids in order, such as "1,2". For an empty table the server gives NULL, which compares
    // here as an empty array. The database is named in the query because some tests move the admin
    // to another one.
    QByteArray ids() { return m_admin->value("SELECT GROUP_CONCAT(id ORDER BY id) FROM t_script.t"); }
    // Connections the server has accepted since it started: a refused run makes none.
    // Once the names' load that follows a console run has ended: its connection is none of the run's.
    QByteArray connectionsSoFar() {
        // cleanup() destroys the forms, hence the check before c() is used. The wait lets a
        // background read open its connection before the count is taken, not between two counts
        // that a test compares.
        if (m_forms)
            (void)QTest::qWaitFor([this] { return !c()->schemaCache().loading(); }, 30000);
        // The second column holds the number; an empty result or a NULL gives an empty string. The
        // question goes over the admin's existing connection and so does not raise the count
        // itself.
        return m_admin->rows("SHOW GLOBAL STATUS LIKE 'Connections'").value(0).value(1).value_or("");
    }
    // Copies the grid as rows of text. Row 0 holds the column names, so a result of one row gives
    // two. cell() takes the column first, then the row.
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
    // Gives the full path, or an empty string when the file could not be written whole, which
    // callers check. The file is closed on return, so the console finds its bytes on disk.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = m_files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }
    // Runs the file through the console as the user does: the dialog answers with the path.
    void runFile(const QString& path, FileBy by = FileBy::Key) {
        // The answer must be ready before the key: keyClick() comes back only after the prompt has
        // been answered and the file has run.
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
            // Stays invalid until the menu is first seen; its validity tells the condition below
            // whether the second has begun to count.
            QElapsedTimer open;
            const auto menu = [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); };
            // Set up before the event is sent, because sendEvent() does not return while the menu
            // is open. The condition is polled from the menu's own event loop, and the action
            // follows once it holds.
            WhenReady person(
                [&] {
                    if (menu() && !open.isValid())
                        open.start();
                    return open.isValid() && open.elapsed() >= 1000;
                },
                [&] {
                    // The menu may have closed between the check and this call, so the pointer is
                    // asked for anew.
                    if (!menu())
                        return;
                    // The item is found by its visible text, must be enabled, and is clicked at
                    // its place on the screen instead of being triggered in code, so a hidden or
                    // dead item fails the test.
                    for (QAction* action : menu()->actions())
                        if (action->text() == u"Выполнить файл SQL…" && action->isEnabled()) {
                            chosen = true;
                            QTest::mouseClick(menu(), Qt::LeftButton, {}, menu()->actionGeometry(action).center());
                        }
                });
            const QPoint at = c()->memSQL->viewport()->rect().center();
            // The event carries the point twice, in the viewport's coordinates and in the
            // screen's; the menu opens by them.
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, c()->memSQL->viewport()->mapToGlobal(at));
            QApplication::sendEvent(c()->memSQL->viewport(), &event);
            // Reached after the menu has closed and the file has run. A failed QVERIFY leaves just
            // this helper: the test that called it goes on, already marked as failed.
            QVERIFY(chosen);
            break;
        }
        }
    }
    // Runs the text as the user does by that way; a file is written first.
    void runAs(RunBy by, const QString& text) {
        // Each way returns when its run is over, so callers can read the log at once.
        switch (by) {
        case RunBy::Button:
            c()->memSQL->setPlainText(text);
            QTest::mouseClick(c()->btnConnect, Qt::LeftButton);
            break;
        case RunBy::Caret:
            c()->memSQL->setPlainText(text);
            // Puts the caret into the first statement; with this way of running, the rest of the
            // text would be left alone.
            c()->memSQL->setCursorPosition(0);
            QTest::keyClick(c()->memSQL, Qt::Key_Return, Qt::ControlModifier);
            break;
        case RunBy::Script:
            c()->memSQL->setPlainText(text);
            QTest::keyClick(c()->memSQL, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
            break;
        case RunBy::File: {
            // The memo is not touched here: the text travels through run.sql, written again for
            // each run, and the file prompt.
            const QString path = writeFile(QStringLiteral("run.sql"), text.toUtf8());
            QVERIFY(!path.isEmpty());
            runFile(path);
            break;
        }
        }
    }
    // The statements of the console's connections now waiting at the test's gate (a GET_LOCK the test holds).
    int atTheGate() {
        // The state tells a session that waits for a named lock from one that merely mentions it.
        // This query contains the lock's name too, but it is not waiting for a lock and so does
        // not count itself.
        return m_admin
            ->value("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE = 'User lock' AND INFO LIKE "
                    "'%t_script_gate%'")
            .toInt();
    }
    // The two counters of t_keep.g in order: "0,0" when the gated UPDATE left no trace, "1,1" when
    // it took effect.
    QByteArray gated() { return m_admin->value("SELECT GROUP_CONCAT(v ORDER BY id) FROM t_keep.g"); }
    // Once the console's statement waits at the gate and the progress window shows, calls act (once).
    static void whenAtTheGate(QTimer& poll, TestScript* test, const std::function<void()>& act) {
        // The console's run blocks the caller inside a nested event loop, where this timer goes on
        // firing. The timer is the caller's and must live until the run is over.
        poll.callOnTimeout([&poll, test, act] {
            // The window is checked as well as the server, since clickStop() uses it without a
            // null check of its own.
            if (!progressWindow() || test->atTheGate() == 0)
                return;
            // Stopped before act() runs, so a later tick cannot call it again. An inactive timer
            // after the run also proves to the test that act() was reached.
            poll.stop();
            act();
        });
        poll.start(20);
    }
    static void clickStop() {
        // Needs the progress window to be up; whenAtTheGate() makes sure of that before it calls
        // this.
        QTest::mouseClick(progressWindow()->findChild<QPushButton*>(QStringLiteral("btnStop")), Qt::LeftButton);
    }

    // Stops the action through the progress window's button while the sleeping statement runs on the
    // server, once the window has been refreshed since the statement was seen there; notes what its detail
    // line said then and starts the clock.
    struct StopWhileSleeping {
        QString detail;
        // Started just before the click. A test reads it after the run to see how long the stop
        // took.
        QElapsedTimer sinceStop;
        QString elapsedWhenSeen; // the window's time line when the statement was first seen
        // Declared last because its two functions write to the fields above: they exist before it
        // starts and outlive it. Both functions hold this object's address, so it must stay where
        // it was built.
        WhenReady person;

        explicit StopWhileSleeping(Admin& admin)
            : person(
                  [this, &admin] {
                      QWidget* progress = progressWindow();
                      if (!progress)
                          return false;
                      const QString elapsed = progress->findChild<QLabel*>(QStringLiteral("lblElapsed"))->text();
                      // The server is asked only until the statement has been seen once; after
                      // that the label alone decides.
                      if (elapsedWhenSeen.isEmpty() && admin.others("INFO LIKE '%SLEEP(30)%'") == 1)
                          elapsedWhenSeen = elapsed;
                      // The time line has changed since the sighting, so the window was refreshed
                      // with the statement already running. Stopping at the first sighting could
                      // catch a detail line that still speaks of the statement before.
                      return !elapsedWhenSeen.isEmpty() && elapsed != elapsedWhenSeen;
                  },
                  [this] {
                      QWidget* progress = progressWindow();
                      if (!progress)
                          return;
                      // Read before the click, as the window may be gone once the action ends.
                      detail = progress->findChild<QLabel*>(QStringLiteral("lblDoing"))->text();
                      sinceStop.start();
                      QTest::mouseClick(progress->findChild<QPushButton*>(QStringLiteral("btnStop")), Qt::LeftButton);
                  }) {}
    };

private slots:
    void initTestCase() {
        connectAdmin();
        useOwnProfile();
        // Moves the user data folder under the test's own directory before a form is opened, so
        // files kept there do not mix with the user's own.
        qputenv("XDG_DATA_HOME", m_config.filePath(QStringLiteral("data")).toUtf8());
    }

    // Makes an empty table t for each row. The width of v matters: fileFailureNamesItsLine()
    // counts on a value too long for 50 characters.
    void init() {
        QVERIFY2(m_admin->freshDatabase("t_script"), qPrintable(m_admin->error()));
        QVERIFY(m_admin->exec("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(50)) CHARACTER SET utf8mb4"));
        // A row that set a delay may have ended early at a failed check, so the delay is cleared
        // here and not at the end of that test.
        m_late.delayMs = 0;
        openForms(m_late);
        c()->edHost->setText(QStringLiteral("localhost"));
        c()->edLog->setText(QStringLiteral("root"));
        c()->edPass->clear();
        c()->edDB->setText(QStringLiteral("t_script"));
        c()->edWidth->setText(QStringLiteral("100"));
        showActive(c());
        // Forgets the messages from opening the window, since several tests expect none or an
        // exact number.
        m_dialogs.clear();
    }

    // The order matters. The console closes first, then the gate opens so that a statement still
    // waiting on the server can finish, and only then are the connections counted. Releasing the
    // lock when the admin does not hold it does no harm.
    void cleanup() {
        m_forms.reset();
        // A gated statement left running goes on once the gate opens; the connections then end.
        m_admin->exec("DO RELEASE_LOCK('t_script_gate')");
        QTRY_COMPARE_WITH_TIMEOUT(atTheGate(), 0, 30000);
        QCOMPARE(m_admin->otherConnections(), 0);
        m_admin->exec("DROP USER IF EXISTS 'one'@'localhost'");
    }

    // The caret is "|" in the text; «…» marks a selection instead.
    void keysRunTheStatementUnderTheCaret_data() {
        QTest::addColumn<QString>("marked");
        // The object name of the widget that gets the key. The keys must work from anywhere in the
        // window, so the rows use the memo, the log, the grid and a field.
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QStringList>("lines"); // after the database line
        QTest::addColumn<QByteArray>("expectedIds");

        const QString first = QStringLiteral("INSERT INTO t VALUES (1, 'a');\n");
        const QString last = QStringLiteral("INSERT INTO t VALUES (3, 'c');");
        const int ctrl = Qt::ControlModifier;
        // The statement appears in the log without its delimiter.
        const QStringList second{"Выполняю запрос: INSERT INTO t VALUES (2, 'b')", " Запрос выполнен ",
                                 "Query returned nil result."};
        const QStringList third{"Выполняю запрос: INSERT INTO t VALUES (3, 'c')", " Запрос выполнен ",
                                "Query returned nil result."};
        QTest::newRow("caret in the second") << first + QStringLiteral("INSERT INTO t VALUES (2, 'b|');\n") + last
                                             << "memSQL" << int(Qt::Key_Return) << ctrl << second << QByteArray("2");
        // Between a delimiter and the line's end the caret still belongs to the statement just
        // finished, so row 2 goes in and not row 3. The keypad's Enter has its own key code and
        // modifier.
        QTest::newRow("caret after its delimiter, keypad Enter from the log")
            << first + QStringLiteral("INSERT INTO t VALUES (2, 'b'); |\n") + last << "memLog" << int(Qt::Key_Enter)
            << int(Qt::ControlModifier | Qt::KeypadModifier) << second << QByteArray("2");
        QTest::newRow("caret on a blank line: the next one")
            << first + QStringLiteral("INSERT INTO t VALUES (2, 'b');\n|\n") + last << "SG1" << int(Qt::Key_Return)
            << ctrl << third << QByteArray("3");
        // What is selected goes out as it stands, with the blank at its end and without the
        // comment after it; the log line keeps that blank.
        QTest::newRow("a selection, exactly as selected")
            << QStringLiteral("SELECT 0; «INSERT INTO t VALUES (5, 'e') »-- rest") << "edHost" << int(Qt::Key_Return)
            << ctrl
            << QStringList{"Выполняю запрос: INSERT INTO t VALUES (5, 'e') ", " Запрос выполнен ",
                           "Query returned nil result."}
            << QByteArray("5");
        // The server gets both statements as a single one and rejects it while parsing, so not
        // even the first row is stored and no ids are expected.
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

        // The marks are taken out one after another, and each position is read once the marks
        // before it are gone, so it fits the clean text. In "SELECT 0; «INSERT INTO t VALUES (5,
        // 'e') »-- rest" the selection runs from 10 to 40.
        QString text = marked;
        const qsizetype selectionStart = text.indexOf(u'«');
        text.remove(u'«');
        const qsizetype selectionEnd = text.indexOf(u'»');
        text.remove(u'»');
        // -1 for a row that marks a selection; the caret is then not used.
        const qsizetype caret = text.indexOf(u'|');
        text.remove(u'|');
        c()->memSQL->setPlainText(text);
        if (selectionStart >= 0) {
            c()->memSQL->setCursorPosition(selectionStart);
            // Keeps the anchor at the start and moves the caret, which makes the selection.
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
        // Every line but the last must be equal. The last is compared by its start, because the
        // server's syntax error goes on with details that are not spelled out in the rows.
        QCOMPARE(got.mid(0, lines.size() - 1), lines.mid(0, lines.size() - 1));
        QVERIFY2(got.last().startsWith(lines.last()), qPrintable(got.last()));
        QCOMPARE(ids(), expectedIds);
        // Running a part of the text must leave the memo as the user wrote it.
        QCOMPARE(c()->memSQL->toPlainText(), text);
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    // A caret with no statement anywhere after it runs nothing: no connection, the log as it was.
    void nothingUnderTheCaretRunsNothing() {
        c()->memSQL->setPlainText(QStringLiteral("SELECT 1;\n-- only a comment here"));
        // At the very end, after the comment. The finished SELECT 1 lies on the line above and
        // must not be picked instead.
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

        // The two lines that follow a statement without a result set.
        const QStringList nil{" Запрос выполнен ", "Query returned nil result."};
        // DELIMITER lines are neither sent nor counted: DROP, CREATE, CALL, INSERT and CALL make
        // 5. The first CALL finds t empty and its second result has 0 rows; the second comes after
        // the INSERT and has 1. The grid keeps the last result, {b, c} over {x, 7}. The expected
        // list is joined and split again because the procedure's text covers several log lines.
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
        // The total counts the whole script, with the statement after the failure too: 2 done of
        // 4. Rows 1 and 2 stay, and no result came to replace the grid.
        QTest::newRow("a failure in the middle ends it")
            << QStringLiteral("INSERT INTO t VALUES (1, 'a');\nINSERT INTO t VALUES (2, 'b');\nINSERT INTO nowhere "
                              "VALUES (3);\nINSERT INTO t VALUES (4, 'd');")
            << (QStringList{"Выполняю запрос: INSERT INTO t VALUES (1, 'a')"} + nil +
                QStringList{"Выполняю запрос: INSERT INTO t VALUES (2, 'b')"} + nil +
                QStringList{"Выполняю запрос: INSERT INTO nowhere VALUES (3)",
                            "<<-- Не могу выполнить этот запрос -->>",
                            "<<-- Ошибка: Table 't_script.nowhere' doesn't exist -->>", "Выполнено запросов: 2 из 4"})
            << QByteArray("1,2") << QList<QStringList>{};
        // Two statements count: the executable comment that sets @a, and the SELECT, which reads
        // it back as 1 in the same session. The plain comments, the empty statements and the 99999
        // comment leave no line in the log, and the tail comment is cut from the SELECT.
        QTest::newRow("comments, empty statements, executable comments, no last delimiter")
            << QStringLiteral("-- head\n;\n/*!40101 SET @a = 1 */;\n/*!99999 SELECT 'skipped' */;\n/* x */ ;\n"
                              "SELECT @a AS a, 'Ё' AS `б` -- tail")
            << (QStringList{"Выполняю запрос: /*!40101 SET @a = 1 */"} + nil +
                QStringList{"Выполняю запрос: SELECT @a AS a, 'Ё' AS `б`", " Запрос выполнен ",
                            "Результат: число строк = 1", "Результат: число столбцов = 2",
                            "Выполнено запросов: 2 из 2"})
            << QByteArray() << QList<QStringList>{{"a", "б"}, {"1", "Ё"}};
        // 3 << 19 is 1,572,864 letters, each two bytes in UTF-8, so the string takes 3,145,728
        // bytes. A cut may fall anywhere in it, and the semicolon before the closing quote must
        // not end the statement.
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

        // Gives the grid a known content first, so that "as it was" means something for scripts
        // that return no result. Row 99 is deleted again before the script, so it cannot turn up
        // among the ids.
        QVERIFY(m_admin->exec("INSERT INTO t_script.t VALUES (99, 'before')"));
        c()->memSQL->setPlainText(QStringLiteral("SELECT v FROM t"));
        QTest::mouseClick(c()->btnConnect, Qt::LeftButton);
        const QList<QStringList> before = gridCells();
        QVERIFY(m_admin->exec("DELETE FROM t_script.t"));

        c()->memSQL->setPlainText(script);
        // The caret stands inside the first statement; a script must run from start to end
        // regardless.
        c()->memSQL->setCursorPosition(3);
        QTest::keyClick(c()->memSQL, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(log().value(4), QStringLiteral("Выбрана база данных: t_script"));
        const QStringList got = afterConnecting(log());
        QCOMPARE(got, lines);
        QCOMPARE(ids(), expectedIds);
        // An empty expected grid stands for the one copied before the script.
        QCOMPARE(gridCells(), grid.isEmpty() ? before : grid);
        QCOMPARE(c()->memSQL->toPlainText(), script);
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    // The progress window says which statement runs; a stop ends it and the script with it.
    void stoppingAScript() {
        // SLEEP stands in the WHERE clause and is evaluated for the rows of t, so the table needs
        // some. With the script's own row 1 there are two, about 60 seconds if nobody stops it.
        QVERIFY(m_admin->exec("INSERT INTO t_script.t VALUES (9, 'sleeper')"));
        c()->memSQL->setPlainText(QStringLiteral("INSERT INTO t VALUES (1, 'a');\nSELECT id FROM t WHERE SLEEP(30) = "
                                                 "0;\nINSERT INTO t VALUES (3, 'c');"));
        // Has to exist before the key is pressed, since keyClick() returns only when the script
        // has ended.
        StopWhileSleeping stop(*m_admin);
        QTest::keyClick(c()->memSQL, Qt::Key_Enter, Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier);
        // Fails when the stop was never clicked; the checks on time and text below would mean
        // nothing then.
        QVERIFY(stop.person.cameReady);
        // At once, against a statement of a minute: seconds of margin.
        QVERIFY2(stop.sinceStop.elapsed() < 10000, qPrintable(QString::number(stop.sinceStop.elapsed())));
        QVERIFY2(stop.detail.contains(QStringLiteral("Запрос 2 из 3")), qPrintable(stop.detail));
        const QStringList got = log();
        QCOMPARE(got.mid(got.size() - 3),
                 (QStringList{"<<-- Не могу выполнить этот запрос -->>",
                              "<<-- Ошибка: Query execution was interrupted -->>", "Выполнено запросов: 1 из 3"}));
        // The first INSERT was already done and stays; the third statement was not sent.
        QCOMPARE(ids(), QByteArray("1,9"));
    }

    // A stop reaches the server even when the script dropped the action's own database: the statement ends
    // there and changes nothing. When KILL QUERY cannot be sent (the account allows one connection), the log
    // says the statement may still run, and so it does.
    void stopReachesTheServer_data() {
        QTest::addColumn<RunBy>("by");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tail"); // the log's last lines
        QTest::addColumn<QByteArray>("after"); // t_keep.g once the gate has opened

        // Waits at the lock held by the admin, then adds exactly 1: the lock's result is
        // multiplied by 0, and COALESCE keeps a NULL from making the sum NULL.
        const QString update = QStringLiteral("UPDATE t_keep.g SET v = v + 1 + 0 * COALESCE(GET_LOCK('t_script_gate', "
                                              "600), 0)");
        const QStringList killed{"<<-- Не могу выполнить этот запрос -->>",
                                 "<<-- Ошибка: Query execution was interrupted -->>"};
        // The table lives in t_keep, so it outlasts the DROP. By the time of the stop the
        // session's own database no longer exists.
        const QString dropsItsOwn = QStringLiteral("DROP DATABASE t_script;\n%1;\n").arg(update);
        QTest::newRow("script dropping its own database")
            << RunBy::Script << "root" << dropsItsOwn << (killed + QStringList{"Выполнено запросов: 1 из 2"})
            << QByteArray("0,0");
        // A file's failure adds a line with the statement's place in the file; the time in the
        // last line is masked by sameLines().
        QTest::newRow("file dropping its own database")
            << RunBy::File << "root" << dropsItsOwn
            << (QStringList{"Запрос в строке 2: " + update} + killed + QStringList{"Выполнено запросов: 1 за … с"})
            << QByteArray("0,0");
        // The stop needs a second connection to send its KILL QUERY, and this account may have
        // just one, so the server refuses it. The text of the second line is left open.
        const QStringList notSent{"<<-- Не могу выполнить этот запрос -->>", "<<-- Ошибка: …",
                                  "Остановить запрос на сервере не удалось: User 'one' has exceeded the "
                                  "'max_user_connections' resource (current value: 1)",
                                  "Запрос может ещё выполняться на сервере"};
        const QStringList unknown{"Исход запроса в строке 2 неизвестен: связь с сервером прервалась во время его "
                                  "выполнения",
                                  "Подтверждено запросов до него: 1"};
        const QString afterOne = QStringLiteral("SELECT 1;\n%1;\n").arg(update);
        QTest::newRow("script, one connection allowed")
            << RunBy::Script << "one" << afterOne << (notSent + QStringList{"Выполнено запросов: 1 из 2"} + unknown)
            << QByteArray("1,1");
        QTest::newRow("file, one connection allowed") << RunBy::File << "one" << afterOne
                                                      << (QStringList{"Запрос в строке 2: " + update} + notSent +
                                                          QStringList{"Выполнено запросов: 1 за … с"} + unknown)
                                                      << QByteArray("1,1");
        // A lone statement ends its log with the warning itself: there is no count and no line
        // number to add.
        QTest::newRow("statement, one connection allowed")
            << RunBy::Button << "one" << update << notSent << QByteArray("1,1");
    }
    void stopReachesTheServer() {
        QFETCH(RunBy, by);
        QFETCH(QString, user);
        QFETCH(QString, text);
        QFETCH(QStringList, tail);
        QFETCH(QByteArray, after);

        // t_keep becomes the admin's current database, so the unqualified g below is made in it;
        // ids() and gated() name their databases for that reason.
        QVERIFY(m_admin->freshDatabase("t_keep"));
        QVERIFY(m_admin->exec("CREATE TABLE g (id INT PRIMARY KEY, v INT) ENGINE=InnoDB"));
        QVERIFY(m_admin->exec("INSERT INTO g VALUES (1, 0), (2, 0)"));
        // The account might still be there from a run that broke off, and CREATE USER would then
        // fail.
        QVERIFY(m_admin->exec("DROP USER IF EXISTS 'one'@'localhost'"));
        QVERIFY(m_admin->exec("CREATE USER 'one'@'localhost' IDENTIFIED BY 'one1' WITH MAX_USER_CONNECTIONS 1"));
        QVERIFY(m_admin->exec("GRANT ALL ON t_keep.* TO 'one'@'localhost'"));
        QVERIFY(m_admin->exec("GRANT ALL ON t_script.* TO 'one'@'localhost'"));
        // Closes the gate before the run. With a timeout of 0 the answer is 1 only if the lock was
        // free.
        QCOMPARE(m_admin->value("SELECT GET_LOCK('t_script_gate', 0)"), QByteArray("1"));
        c()->edLog->setText(user);
        c()->edPass->setText(user == u"one" ? QStringLiteral("one1") : QString());

        QTimer poll;
        // Starts polling before runAs(), which returns when the console has finished. The inactive
        // timer checked afterwards shows that the stop was pressed.
        whenAtTheGate(poll, this, clickStop);
        runAs(by, text);
        QVERIFY(!poll.isActive());
        QVERIFY2(sameLines(log().mid(log().size() - tail.size()), tail), qPrintable(log().join(u'\n')));

        // What the log said is what the server did: the statement was ended, or it goes on past the gate.
        if (after == "0,0")
            QCOMPARE(atTheGate(), 0);
        // Opens the gate. A killed statement is gone by now; one that outlived the stop takes the
        // lock and finishes its UPDATE.
        QVERIFY(m_admin->exec("DO RELEASE_LOCK('t_script_gate')"));
        QTRY_COMPARE_WITH_TIMEOUT(atTheGate(), 0, 30000);
        // The counters are read once the other connections have ended, so a late UPDATE cannot
        // change them after the check.
        QTRY_COMPARE_WITH_TIMEOUT(m_admin->otherConnections(0), 0, 30000);
        QCOMPARE(gated(), after);
    }

    // The connection lost while a statement runs: the log says that statement's outcome is unknown and how many
    // before it were confirmed; the server may indeed have run it.
    void lostConnectionLeavesTheOutcomeUnknown_data() {
        QTest::addColumn<RunBy>("by");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("transaction");
        QTest::addColumn<QByteArray>("kept"); // t_script.t afterwards
        // Two ways of running, with and without TLS, with and without a transaction: eight rows.
        // Inside a transaction nothing is kept, otherwise the two INSERTs before the break are.
        for (const RunBy by : {RunBy::Script, RunBy::File})
            for (const bool tls : {false, true})
                for (const bool transaction : {false, true})
                    QTest::addRow("%s, %s%s", by == RunBy::Script ? "script" : "file", tls ? "TLS" : "clear",
                                  transaction ? ", in a transaction" : "")
                        << by << tls << transaction << QByteArray(transaction ? "" : "1,2");
    }
    void lostConnectionLeavesTheOutcomeUnknown() {
        QFETCH(RunBy, by);
        QFETCH(bool, tls);
        QFETCH(bool, transaction);
        QFETCH(QByteArray, kept);

        QVERIFY(m_admin->freshDatabase("t_keep"));
        QVERIFY(m_admin->exec("CREATE TABLE g (id INT PRIMARY KEY, v INT) ENGINE=InnoDB"));
        QVERIFY(m_admin->exec("INSERT INTO g VALUES (1, 0), (2, 0)"));
        QCOMPARE(m_admin->value("SELECT GET_LOCK('t_script_gate', 0)"), QByteArray("1"));
        // Holds for the one run below; it is unset right after, so the next row starts with TLS
        // again.
        if (!tls)
            qputenv("DBCONSOLE_TLS_DISABLE", "1");
        // In an optional, so that the callback can destroy the relay in the middle of the run; its
        // end is what breaks the connection.
        std::optional<FaultyPeer> relay(std::in_place, NetFault::ThrottledRelay);
        QVERIFY2(relay->ok(), qPrintable(relay->error()));
        // The console goes through the relay. The admin keeps its own connection and can still ask
        // the server once the relay is gone.
        c()->edHost->setText(QString::fromLatin1(relay->host()));

        const QString text = QStringLiteral("%1INSERT INTO t VALUES (1, 'a');\nINSERT INTO t VALUES (2, 'b');\n"
                                            "UPDATE t_keep.g SET v = v + 1 + 0 * COALESCE(GET_LOCK('t_script_gate', "
                                            "600), 0);\nINSERT INTO t VALUES (4, 'd');\n")
                                 .arg(transaction ? QStringLiteral("START TRANSACTION;\n") : QString());
        QTimer poll;
        // Called while the UPDATE waits at the gate, so the break surely falls inside that
        // statement, after the earlier ones were confirmed.
        whenAtTheGate(poll, this, [&relay] { relay.reset(); });
        runAs(by, text);
        qunsetenv("DBCONSOLE_TLS_DISABLE");
        QVERIFY(!poll.isActive());

        // START TRANSACTION counts as a statement and takes a line of its own, so both numbers go
        // up by one with it.
        const int confirmed = transaction ? 3 : 2;
        const int line = transaction ? 4 : 3;
        QStringList tail{
            "<<-- Не могу выполнить этот запрос -->>", "<<-- Ошибка: …",
            by == RunBy::Script ? QStringLiteral("Выполнено запросов: %1 из %2").arg(confirmed).arg(confirmed + 2)
                                : QStringLiteral("Выполнено запросов: %1 за … с").arg(confirmed),
            QStringLiteral("Исход запроса в строке %1 неизвестен: связь с сервером прервалась во время его "
                           "выполнения")
                .arg(line),
            QStringLiteral("Подтверждено запросов до него: %1").arg(confirmed)};
        // A further line, expected only with a transaction. It leaves the end open, because the
        // statement that was cut off might itself have ended the transaction.
        if (transaction)
            tail << QStringLiteral("Открытая транзакция не завершена: сервер отменит её, если этот запрос её не "
                                   "завершил");
        QVERIFY2(sameLines(log().mid(log().size() - tail.size()), tail), qPrintable(log().join(u'\n')));

        // The server still holds the statement at the lock although its client has gone. Opening
        // the gate lets it finish, and after the last connection ends the tables show the final
        // outcome.
        QVERIFY(m_admin->exec("DO RELEASE_LOCK('t_script_gate')"));
        QTRY_COMPARE_WITH_TIMEOUT(m_admin->otherConnections(0), 0, 30000);
        QCOMPARE(ids(), kept);
        // The statement the connection broke off in did run: alone it stands, in the transaction it went with it.
        QCOMPARE(gated(), QByteArray(transaction ? "0,0" : "1,1"));
    }

    // A run other than the whole text's that ends with a transaction open says that closing the connection
    // rolled it back.
    void openTransactionAtTheEnd_data() {
        QTest::addColumn<RunBy>("by");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tail");
        QTest::addColumn<QByteArray>("kept");

        const QString rolledBack = QStringLiteral("Открытая транзакция отменена при закрытии соединения");
        // Three statements that leave a transaction open. Without a COMMIT, row 1 must not be
        // there afterwards.
        const QString open =
            QStringLiteral("START TRANSACTION;\nINSERT INTO t VALUES (1, 'a');\nUPDATE t SET v = 'b' WHERE id = 1;\n");
        QTest::newRow("script") << RunBy::Script << open << QStringList{"Выполнено запросов: 3 из 3", rolledBack}
                                << QByteArray();
        QTest::newRow("file") << RunBy::File << open << QStringList{"Выполнено запросов: 3 за … с", rolledBack}
                              << QByteArray();
        // The line before the count is expected too. The count must come last, so any rollback
        // line after it would shift the two and fail the row.
        QTest::newRow("script, committed")
            << RunBy::Script << open + "COMMIT;"
            << QStringList{"Query returned nil result.", "Выполнено запросов: 4 из 4"} << QByteArray("1");
        // With autocommit off the INSERT opens a transaction by itself, with no START TRANSACTION
        // in the text.
        QTest::newRow("script without autocommit")
            << RunBy::Script << QStringLiteral("SET autocommit = 0;\nINSERT INTO t VALUES (1, 'a');")
            << QStringList{"Выполнено запросов: 2 из 2", rolledBack} << QByteArray();
        // The fourth of five statements fails, so the COMMIT is not reached and the three before
        // it are undone.
        QTest::newRow("script ending at a failure")
            << RunBy::Script << open + "INSERT INTO nowhere VALUES (1);\nCOMMIT;"
            << QStringList{"Выполнено запросов: 3 из 5", rolledBack} << QByteArray();
        // Creating a table commits first, even when it then fails.
        QTest::newRow("file failing in a statement that commits")
            << RunBy::File << open + "CREATE TABLE t (x INT);\n"
            << QStringList{"<<-- Ошибка: Table 't' already exists -->>", "Выполнено запросов: 3 за … с"}
            << QByteArray("1");
        // A single statement has no count line, so the rollback line follows its result directly.
        QTest::newRow("statement under the caret")
            << RunBy::Caret << QStringLiteral("START TRANSACTION")
            << QStringList{"Query returned nil result.", rolledBack} << QByteArray();
        // The button's log keeps its usual end: no rollback line, though the transaction is just
        // as open.
        QTest::newRow("the whole text keeps its lines")
            << RunBy::Button << QStringLiteral("START TRANSACTION")
            << QStringList{" Запрос выполнен ", "Query returned nil result."} << QByteArray();
    }
    void openTransactionAtTheEnd() {
        QFETCH(RunBy, by);
        QFETCH(QString, text);
        QFETCH(QStringList, tail);
        QFETCH(QByteArray, kept);
        runAs(by, text);
        QVERIFY2(sameLines(log().mid(log().size() - tail.size()), tail), qPrintable(log().join(u'\n')));
        // Read by the admin over another connection, so row 1 shows up only if it was committed.
        QCOMPARE(ids(), kept);
    }

    // A dump of tables, a view, a trigger and routines, with binary columns and multi-megabyte extended
    // inserts, made by the server's own dump tool: loaded by the console, it gives what the command-line
    // client loads from it.
    void dumpLoadsAsTheCommandLineClientLoadsIt() {
        QVERIFY(m_admin->freshDatabase("t_dump_src"));
        // A global value applies to sessions opened later: the dump tool, the client and the
        // console, which must take statements of several megabytes.
        QVERIFY(m_admin->exec("SET GLOBAL max_allowed_packet = 64 * 1024 * 1024"));
        QVERIFY(m_admin->exec("CREATE TABLE bin (id INT PRIMARY KEY, b LONGBLOB, vb VARBINARY(300), "
                              "txt TEXT CHARACTER SET utf8mb4, d DECIMAL(20,6), at DATETIME(6))"));
        // Holds all 256 byte values, among them the zero byte, quotes, the backslash and line ends
        // that a dump has to escape.
        QByteArray everyByte;
        for (int i = 0; i < 256; ++i)
            everyByte += char(i);
        // The second value repeats the first 44 bytes: 256 + 44 fills VARBINARY(300) exactly. The
        // text puts semicolons, quotes and comment marks inside a string, where a splitter must
        // ignore them.
        QVERIFY(m_admin->exec("INSERT INTO bin VALUES (1, X'" + everyByte.toHex() + "', X'" +
                              (everyByte + everyByte.left(44)).toHex() +
                              "', 'Ёж; \\'кавычки\\' \"и\" `такие` -- не комментарий /* нет */ # нет', "
                              "-12345.678901, '2024-02-29 23:59:59.123456')"));
        // 3 << 20 is 3,145,728 bytes, written as twice as many hex digits. The fixed seed gives
        // the same bytes on each run, so a failure can be repeated.
        QByteArray noise(3 << 20, Qt::Uninitialized);
        QRandomGenerator random(26);
        random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        QVERIFY(m_admin->exec("INSERT INTO bin VALUES (2, X'" + noise.toHex() +
                              "', NULL, NULL, NULL, NULL), (3, '', '', '', 0, NULL)"));
        QVERIFY(m_admin->exec("CREATE TABLE many (id INT PRIMARY KEY, s VARCHAR(100), n DOUBLE, "
                              "KEY (s)) CHARACTER SET utf8mb4"));
        // seq_1_to_120000 is a table of numbers from MariaDB's sequence engine. seq % 3 appends
        // none, one or two quotes, so the strings end in varying ways.
        QVERIFY(m_admin->exec("INSERT INTO many SELECT seq, CONCAT('строка;', seq, REPEAT('\\'', seq % 3)), "
                              "seq / 7 FROM seq_1_to_120000"));
        QVERIFY(m_admin->exec("CREATE VIEW v AS SELECT id, LEFT(txt, 3) AS t3 FROM bin WHERE txt LIKE '%;%'"));
        // Made after the table was filled, so the stored rows are untouched by it. If it fired
        // during a load, s and n would change and the checksums would differ.
        QVERIFY(m_admin->exec("CREATE TRIGGER tr BEFORE INSERT ON many FOR EACH ROW BEGIN SET NEW.s = "
                              "CONCAT(NEW.s, ';'); SET NEW.n = NEW.n + 1; END"));
        // Two results and semicolons in the body and in a string: the dump can carry it only under
        // another delimiter.
        QVERIFY(m_admin->exec("CREATE PROCEDURE p(IN k INT) BEGIN SELECT COUNT(*) FROM many WHERE id < k; "
                              "SELECT 'a;b' AS x; END"));
        QVERIFY(m_admin->exec("CREATE FUNCTION f(x INT) RETURNS INT DETERMINISTIC RETURN x * 2"));

        const QString dump = m_files.filePath(QStringLiteral("dump.sql"));
        QProcess dumper;
        dumper.setStandardOutputFile(dump);
        // Connects through the sandbox server's socket and ignores the user's option files. The
        // net buffer of 4,194,304 bytes makes the tool join many rows into one long INSERT.
        dumper.start(QStringLiteral("mariadb-dump"),
                     {QStringLiteral("--no-defaults"), QStringLiteral("-uroot"),
                      QStringLiteral("--socket=") + qEnvironmentVariable("MYSQL_UNIX_PORT"),
                      QStringLiteral("--routines"), QStringLiteral("--triggers"),
                      QStringLiteral("--net-buffer-length=4194304"), QStringLiteral("t_dump_src")});
        QVERIFY(dumper.waitForFinished(120000));
        QCOMPARE(dumper.exitCode(), 0);
        // The first bytes are kept for a check further down.
        const QByteArray head = [&] {
            QFile file(dump);
            return file.open(QIODevice::ReadOnly) ? file.read(200) : QByteArray();
        }();
        // More than 6,291,456 bytes. A smaller file would no longer try what this test is for.
        QVERIFY2(QFileInfo(dump).size() > (6 << 20), qPrintable(QString::number(QFileInfo(dump).size())));

        // The reference copy: the same file, loaded by the command-line client from its standard
        // input into an empty database.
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
        // A different text in the memo: had it been run or overwritten, the log or the check
        // further down would show it.
        c()->memSQL->setPlainText(QStringLiteral("SELECT 'not from the file'"));
        runFile(dump);
        const QStringList got = log();
        // Four connection lines, the database, the file and the count. Statements of a file that
        // succeed are not logged one by one.
        QCOMPARE(got.size(), 7);
        QCOMPARE(got[4], QStringLiteral("Выбрана база данных: t_dump_ours"));
        QCOMPARE(got[5], QStringLiteral("Выполняю файл: %1 (%2 байт)").arg(dump).arg(QFileInfo(dump).size()));
        QVERIFY2(
            QRegularExpression(QStringLiteral("^Выполнено запросов: \\d+ за \\d+\\.\\d с$")).match(got[6]).hasMatch(),
            qPrintable(got[6]));
        QCOMPARE(c()->memSQL->toPlainText(), QStringLiteral("SELECT 'not from the file'"));

        // What each load made, with the database's name left out.
        const auto contents = [this](const QByteArray& db) {
            // Lists a database as lines of text: a checksum for each of the two tables, then the
            // rows of four queries. Rows with several entries are put in order, so two databases
            // can be compared line by line.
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
                    // NULL is written out as a word, which keeps it apart from an empty string.
                    QStringList cells;
                    for (const auto& cell : row)
                        cells << (cell ? QString::fromUtf8(*cell) : QStringLiteral("NULL"));
                    out << cells.join(u'|');
                }
            return out;
        };
        const QStringList source = contents("t_dump_src");
        // Makes sure there is something to compare: two empty lists would be equal as well.
        QCOMPARE(source.size(), 2 + 2 + 1 + 1 + 3); // checksums, routines, trigger, view, tables
        QCOMPARE(contents("t_dump_cli"), source);
        QCOMPARE(contents("t_dump_ours"), source);
        // The dump begins with a command for the client inside an executable comment. The console
        // has just loaded this file, so it coped with that line as well.
        QVERIFY(head.startsWith("/*M!999999\\- enable the sandbox mode */"));
        // cleanup() does not know these three databases, so they are dropped here.
        QVERIFY(m_admin->exec("DROP DATABASE t_dump_src"));
        QVERIFY(m_admin->exec("DROP DATABASE t_dump_cli"));
        QVERIFY(m_admin->exec("DROP DATABASE t_dump_ours"));
    }

    // Files written for the command-line client: its commands run, and what cannot run says so by its line.
    void clientCommandsInFiles_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("lines"); // after "Выполняю файл", the time left out of the last one
        QTest::addColumn<QByteArray>("expectedIds");
        // The quotes around the new delimiter are not part of it, and the colon in 'a:b' splits
        // nothing. \g ends a statement as a delimiter does, \c throws away the third INSERT, and
        // use takes effect without a delimiter. Three INSERTs count, the commands do not.
        QTest::newRow("delimiter in quotes, \\g, \\c, use without a delimiter")
            << QByteArray("delimiter ':'\nINSERT INTO t VALUES (1, 'a:b'):\n\\d ;\nINSERT INTO t VALUES (2, 'b') "
                          "\\g INSERT INTO t VALUES (3, 'c') \\c\nuse t_script\nINSERT INTO t VALUES (4, 'd');")
            << QStringList{"Выполнено запросов: 3 за "} << QByteArray("1,2,4");
        // sub/one.sql sets //, inserts row 1 and quits before its row 9. The outer file goes on
        // with // still in force and inserts 3. The second call inserts row 1 again and fails on
        // the primary key.
        QTest::newRow("source relative to the file's folder, its delimiter kept, quit ends only it")
            << QByteArray("source sub/one.sql\nINSERT INTO t VALUES (3, 'c')//\n\\. sub/one.sql\n")
            << QStringList{"Команда в строке 3 файла %1/sub/one.sql: quit — остальное в этом файле не выполняется",
                           "Запрос в строке 2 файла %1/sub/one.sql: INSERT INTO t VALUES (1, 'a')",
                           "<<-- Не могу выполнить этот запрос -->>"}
            << QByteArray("1,3");
        // The tests below write each row's file as self.sql, so this line calls the file that is
        // running. The run ends there, and row 2 is not inserted.
        QTest::newRow("a file that sources itself")
            << QByteArray("INSERT INTO t VALUES (1, 'a');\nsource self.sql\nINSERT INTO t VALUES (2, 'b');")
            << QStringList{"Команда в строке 2: source self.sql", "Не могу прочитать файл: %1/self.sql",
                           "Ошибка: файл уже выполняется: он вызывает сам себя", "Выполнено запросов: 1 за "}
            << QByteArray("1");
        // The old delimiter stays in force, so the INSERT that follows is still recognised and
        // counted.
        QTest::newRow("DELIMITER without a name: the run goes on")
            << QByteArray("DELIMITER\nINSERT INTO t VALUES (1, 'a');")
            << QStringList{"Команда в строке 1: DELIMITER", "Ошибка: после DELIMITER нужен разделитель; остаётся ;",
                           "Выполнено запросов: 1 за "}
            << QByteArray("1");
        // A command the program does not carry out ends the run, unlike the bare DELIMITER above:
        // row 2 is not inserted.
        QTest::newRow("another backslash command")
            << QByteArray("INSERT INTO t VALUES (1, 'a');\n\\W\nINSERT INTO t VALUES (2, 'b');")
            << QStringList{"Команда в строке 2: \\W", "Ошибка: эту команду клиента программа не выполняет",
                           "Выполнено запросов: 1 за "}
            << QByteArray("1");
        QTest::newRow("an executable comment never closed")
            << QByteArray("INSERT INTO t VALUES (1, 'a');\n/*!99999 SET @x=1;\nINSERT INTO t VALUES (2, 'b');\n")
            << QStringList{"Ошибка в строке 2: комментарий, открытый здесь, не закрыт до конца; запросы в нём не "
                           "выполнены",
                           "Выполнено запросов: 1 за "}
            << QByteArray("1");
        // The length is given because the text holds a zero byte; without it the array would end
        // there, after 31 bytes.
        QTest::newRow("a NUL between statements")
            << QByteArray("INSERT INTO t VALUES (1, 'a');\n\0\nINSERT INTO t VALUES (2, 'b');", 62)
            << QStringList{"Ошибка в строке 2: нулевой байт вне строки в кавычках; текст не отправлен",
                           "Выполнено запросов: 1 за "}
            << QByteArray("1");
        // Only the first two bytes say UTF-16, the rest is plain text. The mark alone must be
        // enough to send nothing.
        QTest::newRow("UTF-16") << QString("INSERT INTO t VALUES (1, 'a');").toUtf8().prepend("\xFF\xFE")
                                << QStringList{"Ошибка: текст в кодировке UTF-16 или UTF-32, а нужна UTF-8; ничего "
                                               "из него не отправлено",
                                               "Выполнено запросов: 0 за "}
                                << QByteArray();
        // The three bytes of the mark are dropped and do not reach the server as a part of the
        // first statement.
        QTest::newRow("a UTF-8 byte-order mark") << QByteArray("\xEF\xBB\xBFINSERT INTO t VALUES (1, 'a');")
                                                 << QStringList{"Выполнено запросов: 1 за "} << QByteArray("1");
        // The statement has 26 characters before the x's and 2 after them: 26 + 5000 + 2 = 5028
        // bytes, above the limit of 4096 set in the test. The log shows its first 1,000
        // characters, so 974 x's and the ellipsis.
        QTest::newRow("longer than the server takes")
            << "INSERT INTO t VALUES (1, 'a');\nINSERT INTO t VALUES (2, '" + QByteArray(5000, 'x') + "');"
            << QStringList{"Запрос в строке 2: INSERT INTO t VALUES (2, '" + QString(1000 - 26, u'x') + u'…',
                           "<<-- Не могу выполнить этот запрос -->>",
                           "<<-- Ошибка: запрос длиной 5028 байт не отправлен: сервер принимает не больше 4096 "
                           "байт (max_allowed_packet) -->>",
                           "Выполнено запросов: 1 за "}
            << QByteArray("1");
    }
    void clientCommandsInFiles() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, expectedIds);
        QVERIFY(QDir(m_files.path()).mkpath(QStringLiteral("sub")));
        QVERIFY(!writeFile(QStringLiteral("sub/one.sql"), "DELIMITER //\nINSERT INTO t VALUES (1, 'a')//\nquit\n"
                                                          "INSERT INTO t VALUES (9, 'never')//")
                     .isEmpty());
        // Applies to sessions opened from now on, so to the console's run and not to the admin's
        // own connection. It is put back right after the run, before a check can end the test.
        QVERIFY(m_admin->exec("SET GLOBAL max_allowed_packet = 4096"));
        const QString path = writeFile(QStringLiteral("self.sql"), file);
        QVERIFY(!path.isEmpty());
        runFile(path);
        QVERIFY(m_admin->exec("SET GLOBAL max_allowed_packet = 16 * 1024 * 1024"));
        // Leaves out the line that names the file and its size.
        QStringList got = afterConnecting(log()).mid(1);
        QVERIFY2(!got.isEmpty() && got.last().endsWith(u" с"), qPrintable(got.join(u'\n')));
        // Cuts the time off: " за " is four characters long, so "Выполнено запросов: 1 за 0.1 с"
        // becomes "Выполнено запросов: 1 за ".
        got.last().truncate(got.last().indexOf(u" за ") + 4);
        // The rows are made without the folder's path, so it is filled in here.
        for (QString& line : lines)
            line.replace(QStringLiteral("%1"), m_files.path());
        if (lines.last().startsWith(u"<<-- Не могу"))
            got = got.mid(0, lines.size()); // the server's error and the count after it
        QCOMPARE(got, lines);
        QCOMPARE(ids(), expectedIds);
    }

    // The session's quoting rules hold from the first statement: a global NO_BACKSLASH_ESCAPES makes 'C:\' whole.
    void quotingRulesFromTheConnect() {
        // The script itself says nothing of the mode, so the console has to learn it from the
        // session it opens. If the backslash escaped the quote, the first string would run on into
        // the second statement.
        QVERIFY(m_admin->exec("SET GLOBAL sql_mode = 'NO_BACKSLASH_ESCAPES'"));
        c()->memSQL->setPlainText(QStringLiteral("INSERT INTO t VALUES (1, 'C:\\');\nINSERT INTO t VALUES (2, 'b');"));
        QTest::keyClick(c()->memSQL, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
        // Restored before the checks, since a failed check leaves the test and the setting would
        // carry over to the next one.
        QVERIFY(m_admin->exec("SET GLOBAL sql_mode = DEFAULT"));
        QCOMPARE(log().last(), QStringLiteral("Выполнено запросов: 2 из 2"));
        QCOMPARE(ids(), QByteArray("1,2"));
    }

    void fileFailureNamesItsLine_data() {
        QTest::addColumn<FileBy>("by");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("key in the memo") << FileBy::Key << 0;
        QTest::newRow("key in the grid, the dialog answering late") << FileBy::KeyInGrid << 1000;
        // No delay of the dialog here: the wait lies in runFile(), which picks the item a second
        // after the menu opens.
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
        // The prompt must have come up exactly once, even when its answer was late.
        QCOMPARE(m_dialogs.filePrompts.size(), 1);
        QCOMPARE(m_dialogs.filePrompts[0].request.title, QStringLiteral("Выполнить файл SQL"));
        const QStringList got = afterConnecting(log());
        QCOMPARE(got.size(), 5);
        QCOMPARE(got[0], QStringLiteral("Выполняю файл: %1 (%2 байт)").arg(path).arg(QFileInfo(path).size()));
        // The cut is made by characters, not bytes: 27 up to and including the Ё, then 973 x's,
        // which makes 1,000.
        const QString shown = QStringLiteral("INSERT INTO t VALUES (3, 'Ё") + QString(1000 - 27, u'x') + u'…';
        QCOMPARE(got[1], QStringLiteral("Запрос в строке 5: ") + shown);
        QCOMPARE(got[2], QStringLiteral("<<-- Не могу выполнить этот запрос -->>"));
        QVERIFY2(got[3].startsWith(QStringLiteral("<<-- Ошибка: Data too long for column 'v'")), qPrintable(got[3]));
        QVERIFY2(got[4].startsWith(QStringLiteral("Выполнено запросов: 2 за ")), qPrintable(got[4]));
        // The two rows before the failure stay, and the fourth statement was not run.
        QCOMPARE(ids(), QByteArray("1,2"));
    }

    void fileThatCannotBeReadIsRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing") << "missing.sql"
                                 << "No such file or directory";
        QTest::newRow("a folder") << "folder.sql"
                                  << "Is a directory";
        // Opening a pipe for reading normally blocks until somebody opens it for writing, so the
        // kind of file has to be found out without such a wait.
        QTest::newRow("a named pipe nobody writes") << "pipe.sql"
                                                    << "это не обычный файл";
        // Root may read any file whatever its permissions, so this row would have no error to
        // show.
        if (geteuid() != 0)
            QTest::newRow("not readable") << "secret.sql"
                                          << "Permission denied";
    }
    void fileThatCannotBeReadIsRefused() {
        QFETCH(QString, name);
        QFETCH(QString, error);
        QVERIFY(QDir(m_files.path()).mkpath(QStringLiteral("folder.sql")));
        const QString secret = writeFile(QStringLiteral("secret.sql"), "SELECT 1;");
        // The owner may still write, so writeFile() can open the file again for the next row while
        // reading it is refused.
        QVERIFY(QFile::setPermissions(secret, QFileDevice::WriteOwner));
        const QString pipe = m_files.filePath(QStringLiteral("pipe.sql"));
        // The folder is shared by the rows, so the pipe may already be there, and mkfifo() would
        // fail on an existing name.
        QVERIFY(QFile::exists(pipe) || ::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        // Fills the grid and the log first: a refused file must leave the first alone and replace
        // the second.
        c()->memSQL->setPlainText(QStringLiteral("SELECT 1"));
        QTest::mouseClick(c()->btnConnect, Qt::LeftButton);
        const QList<QStringList> grid = gridCells();
        const QByteArray before = connectionsSoFar();

        const QString path = m_files.filePath(name);
        // The window goes on painting while the file is tried: nothing waits for a writer to come.
        std::optional<PipeWatch> watch;
        // Only the pipe needs watching. The watch starts before the run, which would otherwise
        // have nobody to notice a standstill.
        if (path == pipe)
            watch.emplace(pipe);
        runFile(path);
        if (watch) {
            QVERIFY(!watch->rescued());
            // The ticks must go on rising after the run as well, which shows that the event loop
            // is still turning.
            const int ticks = watch->ticks();
            QTRY_VERIFY(watch->ticks() > ticks + 3);
        }
        // The whole log: the two lines take the place of the earlier run's, with no connection
        // lines before them.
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
        // The middle character is the letter O, not a zero, so the text looks like a number and is
        // none.
        c()->edWidth->setText(QStringLiteral("1O0"));
        const QByteArray before = connectionsSoFar();
        const QList<QString> remembered = QueryHistory(QueryHistory::defaultPath()).texts();
        // An answer lies ready for a prompt that must not come. If it came, the file would run and
        // row 1 would show among the ids.
        m_dialogs.fileAnswers = QStringList{path};
        m_late.delayMs = 1000;
        QTest::keyClick(c()->memSQL, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Comparing the whole list also shows that the box came up once, and makes it certain that
        // there is a first message to read below.
        QCOMPARE(m_dialogs.texts(), QStringList{QStringLiteral("\"1O0\" is an invalid integer")});
        QCOMPARE(m_dialogs.messages[0].icon, MessageIcon::Error);
        QCOMPARE(c()->memLog->toPlainText(), QStringLiteral("left from before"));
        QCOMPARE(connectionsSoFar(), before);
        QCOMPARE(ids(), QByteArray());
        // A new QueryHistory reads the list again, so the comparison is with what is kept and not
        // with an object made before the key.
        QCOMPARE(QueryHistory(QueryHistory::defaultPath()).texts(), remembered);
    }

    // A cancelled prompt runs nothing.
    void cancelledPromptRunsNothing() {
        c()->memLog->setPlainText(QStringLiteral("left from before"));
        const QByteArray before = connectionsSoFar();
        // With no answer scripted the prompt counts as cancelled. The check of the prompts below
        // shows that it did come up, so the key itself worked.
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
        // The three lines take 31, 38 and 31 bytes, 100 together. The file has been read to its
        // end while its second statement still sleeps, which is why the window shows 100 of 100
        // with one statement done.
        const QString path = writeFile(QStringLiteral("sleeps.sql"), "INSERT INTO t VALUES (1, 'a');\n"
                                                                     "SELECT id FROM t WHERE SLEEP(30) = 0;\n"
                                                                     "INSERT INTO t VALUES (3, 'c');\n");
        // Must be there before runFile(), which returns only when the file has ended or been
        // stopped.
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
        // Row 1 was stored before the stop, row 9 was there from the start, and row 3 was not
        // inserted.
        QCOMPARE(ids(), QByteArray("1,9"));
    }
};

// Makes main() for this test, with initMain() called first. The generated code is included after
// it because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestScript)
#include "tst_script.moc"
