// Keyboard shortcuts through the real windows: the console's run keys and the browser's paging keys give
// what a click on the button gives, and keys that mean something in an edit or a memo stay there.
#include "BrowserFixture.h"
#include "Forms.h"
#include "ScriptedDialogs.h"
#include "TestServer.h"
#include "WindowTest.h"
#include "core/browser/BrowserState.h"
#include "core/connect/TlsSettings.h"
#include "unmain1.h"
#include "unusershow.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using TestServer::Admin;

// Each test puts the windows into a known state, sends one or more keys to a named control and
// then compares the visible result: the log, the table, the record position and the dialogs. The
// forms are built anew for every test, so no state of a window passes from one to the next.
class TestShortcuts : public WindowTest {
    Q_OBJECT

public:
    // As main does, before any thread exists.
    static void initMain() { initTlsEnvironment(); }

private:
    // Read through the admin connection and not through a window, so the count does not depend on
    // what the windows show.
    QByteArray rowCount() { return m_admin->value("SELECT COUNT(*) FROM user"); }
    // The log of a run; the server's status line (uptime, question count) differs between any two runs.
    QStringList log() const {
        QStringList lines = c()->memLog->toPlainText().split(u'\n');
        // The line is replaced, not removed, so the number and order of the log lines still take
        // part in the comparison.
        for (QString& line : lines)
            if (line.startsWith(QStringLiteral("Server info: ")))
                line = QStringLiteral("Server info: …");
        return lines;
    }

private slots:
    void initTestCase() { connectAdminWithOwnProfile("t_shortcuts"); }

    void init() {
        // Three rows give the positions 0 to 2 that the browser cases use; the ids start at 1, so
        // position 1 holds id 2.
        freshUserTable(*m_admin, "t_shortcuts", "('a', '1', 'Пусто'), ('b', '2', 'Пусто'), ('c', '3', 'Пусто')");
        openForms();
        // Cleared after the forms are open, so a test counts only the dialogs it causes itself.
        m_dialogs.clear();
    }

    void cleanup() {
        // The forms must go before the count: a connection still held by a window would be counted
        // as a leftover.
        m_forms.reset();
        QCOMPARE(m_admin->otherConnections(), 0);
    }

    void consoleKeysRunTheStatementLikeTheButton_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("sql");

        // The insert makes a run countable in the table, which the log alone might not show; the
        // select leaves the row count as it is.
        const QString insert = QStringLiteral("INSERT INTO user (Name) VALUES ('k')");
        const QString select = QStringLiteral("SELECT Name FROM user");
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("Ctrl+Return in the SQL memo") << "memSQL" << int(Qt::Key_Return) << ctrl << insert;
        // Qt reports the keypad's Enter as Key_Enter with KeypadModifier, a different key and
        // modifier set from Ctrl+Return.
        QTest::newRow("keypad Ctrl+Enter in the host edit")
            << "edHost" << int(Qt::Key_Enter) << int(Qt::ControlModifier | Qt::KeypadModifier) << insert;
        QTest::newRow("F9 in the password edit") << "edPass" << int(Qt::Key_F9) << 0 << insert;
        QTest::newRow("F9 in the grid") << "SG1" << int(Qt::Key_F9) << 0 << select;
        QTest::newRow("Ctrl+Return in the log") << "memLog" << int(Qt::Key_Return) << ctrl << select;
        QTest::newRow("Ctrl+Return on a button") << "btnUser" << int(Qt::Key_Return) << ctrl << select;
        // An error has to be logged the same way by key and by click; neither changes the row
        // count.
        QTest::newRow("failing statement") << "memSQL" << int(Qt::Key_F9) << 0 << QStringLiteral("SELEC 1");
    }
    void consoleKeysRunTheStatementLikeTheButton() {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, sql);
        // A control gets the keyboard focus only in an active window, so the window is shown and
        // activated first.
        showActive(c());
        c()->edHost->setText(QStringLiteral("localhost"));
        c()->edLog->setText(QStringLiteral("root"));
        c()->edDB->setText(QStringLiteral("t_shortcuts"));
        c()->memSQL->setPlainText(sql);

        const QByteArray before = rowCount();
        QTest::mouseClick(c()->btnConnect, Qt::LeftButton);
        const QStringList clicked = log();
        const QByteArray afterClick = rowCount();
        // Keeps the comparison below from passing on two logs that are both almost empty.
        QVERIFY(clicked.size() > 4);

        // If the key did nothing, or added to the old log, this text would remain and differ from
        // the clicked log.
        c()->memLog->setPlainText(QStringLiteral("left from before"));
        auto* target = c()->findChild<QWidget*>(focus);
        QVERIFY(target);
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // For the insert the counts go 3, 4, 5: the key adds 5 - 4 = 1 row, as the click added 4 -
        // 3 = 1.
        QCOMPARE(log(), clicked);
        // A statement ran exactly once per action, and the key typed nothing into the SQL text.
        QCOMPARE(rowCount().toInt() - afterClick.toInt(), afterClick.toInt() - before.toInt());
        QCOMPARE(c()->memSQL->toPlainText(), sql);
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    void browserPageKeysNavigateLikeTheButtons_data() {
        // Positions are unsigned, and the rows write 0u and 2u, because Qt Test wants the streamed
        // type to be exactly the column's type.
        QTest::addColumn<uint>("start");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<uint>("end");
        QTest::addColumn<QString>("message");

        const int ctrl = Qt::ControlModifier;
        QTest::newRow("Page Down: next") << 0u << "edName" << int(Qt::Key_PageDown) << 0 << 1u << "";
        QTest::newRow("keypad Page Down")
            << 0u << "edID" << int(Qt::Key_PageDown) << int(Qt::KeypadModifier) << 1u << "";
        // Position 2 is the last of the three rows: the position stays and one message appears.
        QTest::newRow("Page Down at the end")
            << 2u << "btnQuit" << int(Qt::Key_PageDown) << 0 << 2u << "Нет следующей записи";
        QTest::newRow("Page Up: previous") << 2u << "edPass" << int(Qt::Key_PageUp) << 0 << 1u << "";
        QTest::newRow("Page Up at the start")
            << 0u << "Panel1" << int(Qt::Key_PageUp) << 0 << 0u << "Нет предыдущей записи";
        QTest::newRow("Ctrl+Home: first") << 2u << "cbProp" << int(Qt::Key_Home) << ctrl << 0u << "";
        QTest::newRow("Ctrl+End: last") << 0u << "btnUpdate" << int(Qt::Key_End) << ctrl << 2u << "";
    }
    void browserPageKeysNavigateLikeTheButtons() {
        QFETCH(uint, start);
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(uint, end);
        QFETCH(QString, message);
        showRecordAt(start);
        showActive(b());
        auto* target = b()->findChild<QWidget*>(focus);
        QVERIFY(target);
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(RecordPos, end);
        // The edit shows the id, which starts at 1, while the position starts at 0: position 2
        // shows "3".
        QCOMPARE(b()->edID->text(), QString::number(end + 1));
        // Compares the whole list, so a second dialog fails the test as much as a missing one.
        QCOMPARE(m_dialogs.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    }

    void keysThatMeanSomethingInAControlStayThere() {
        // The middle record has a neighbour on both sides, so a key that reached the browser would
        // have somewhere to go.
        showRecordAt(1);
        showActive(b());
        QStringList lines;
        // Far more lines than the memo can show at once; with a short text Page Down would have
        // nothing to scroll.
        for (int i = 0; i < 200; ++i)
            lines << QStringLiteral("line %1").arg(i);
        b()->Memo1->setPlainText(lines.join(u'\n'));
        QScrollBar* bar = b()->Memo1->verticalScrollBar();
        b()->Memo1->setFocus();
        QTest::keyClick(b()->Memo1, Qt::Key_PageDown);
        QVERIFY(bar->value() > 0);
        QTest::keyClick(b()->Memo1, Qt::Key_PageUp);
        QCOMPARE(bar->value(), 0);
        QTest::keyClick(b()->Memo1, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(b()->Memo1, Qt::Key_Home, Qt::ControlModifier);

        // Ctrl+End and Ctrl+Home belong to the text of an edit, even one where they move nothing; a name
        // being typed is not lost to another record.
        for (QLineEdit* edit : {b()->edName, b()->edPass, b()->edID, b()->edRowCount}) {
            // The name is typed but not saved, so loading any record over it would show in the
            // text comparison.
            edit->setText(QStringLiteral("Борис"));
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClick(edit, Qt::Key_Home, Qt::ControlModifier);
            QCOMPARE(edit->text(), QStringLiteral("Борис"));
        }

        // Had the edits or the memo let Ctrl+End and then Ctrl+Home through, the browser would now
        // be at position 0.
        QCOMPARE(RecordPos, 1u);
        QCOMPARE(CurrentId, QByteArray("2"));
        QVERIFY(m_dialogs.messages.isEmpty());
    }
};

// Widgets need a QApplication, which this macro creates; it calls initMain before that.
QTEST_MAIN(TestShortcuts)
#include "tst_shortcuts.moc"
