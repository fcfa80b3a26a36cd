// Faults against the sandbox server, for the console's run and the browser's cycle: the server stopped and
// started again, a connection killed mid-statement, a statement over the server's packet limit, a column too
// small for a picture. Each case checks the message, that nothing was lost, and that no connection of ours
// is left open.
#include "BrowserFixture.h"
#include "FormChecks.h"
#include "Forms.h"
#include "ScriptedDialogs.h"
#include "TestServer.h"
#include "WindowTest.h"
#include "core/browser/BrowserState.h"
#include "core/connect/TlsSettings.h"
#include "core/picture/PictureText.h"
#include "unmain1.h"
#include "unusershow.h"

#include <QImage>
#include <QTest>

using TestServer::Admin;

// Each case starts from two rows, ann with a picture and bob without one, with ann shown in the
// browser. It then breaks something on the server and compares the message, the form and the table
// with what they were before.
class TestFaults : public WindowTest {
    Q_OBJECT

public:
    // As main does, before any thread exists.
    static void initMain() { initTlsEnvironment(); }

private:
    const QByteArray m_small = noisyJpeg(60, 40, 75);

    // The record on the form as one string, such as "1|ann|a| |picture" or "2|bob|b|ПУСТО|none",
    // so that one comparison covers all the fields.
    QString shown() const { return browserDisplay(b()); }
    void consoleRun(const QString& sql) {
        c()->edHost->setText(QStringLiteral("localhost"));
        c()->edLog->setText(QStringLiteral("root"));
        c()->edPass->clear();
        c()->edDB->setText(QStringLiteral("t_faults"));
        c()->memSQL->setPlainText(sql);
        c()->btnConnect->click();
    }
    QStringList log() const { return c()->memLog->toPlainText().split(u'\n'); }
    // A fingerprint of the whole table in one value; MD5 keeps the pictures from overrunning
    // GROUP_CONCAT's length limit. A row with a NULL in one of these columns would drop out of it.
    QByteArray table() {
        return m_admin->value("SELECT GROUP_CONCAT(ID, Name, Pass, MD5(Foto) ORDER BY ID) FROM user");
    }
    void stopServer() {
        QString out;
        QVERIFY2(TestServer::runSandboxScript({QStringLiteral("stop")}, out), qPrintable(out));
    }
    void startServer() {
        QString out;
        QVERIFY2(TestServer::runSandboxScript({QStringLiteral("start")}, out), qPrintable(out));
        // The old connection died with the server. The new one has no default database, and
        // table() names user without one, hence the USE.
        m_admin = std::make_unique<Admin>();
        QVERIFY2(m_admin->ok(), qPrintable(m_admin->error()));
        QVERIFY(m_admin->exec("USE t_faults"));
    }

private slots:
    void initTestCase() {
        connectAdmin();
        // Set before init opens the forms, so that the browser works on the test's own database;
        // an inherited password is removed for the same reason.
        qputenv("DBCONSOLE_BROWSER_DATABASE", "t_faults");
        qunsetenv("DBCONSOLE_BROWSER_PASSWORD");
        // These faults are those of a clear connection: the library words a dropped TLS connection in its own
        // way (the TLS tests cover that).
        qputenv("DBCONSOLE_TLS_DISABLE", "1");
    }

    void init() {
        freshUserTable(*m_admin, "t_faults",
                       "('ann', 'a', X'" + (m_small.toBase64() + "\r\n").toHex() + "'), ('bob', 'b', 'Пусто')");
        // A check that fails inside freshUserTable returns from that helper only, so init has to
        // stop by itself.
        if (QTest::currentTestFailed())
            return;
        openForms();
        b()->ConnectUser(SqlStatement::none(), recordWindowQuery(0));
        QCOMPARE(shown(), QStringLiteral("1|ann|a| |picture"));
        // The cases count messages from zero.
        m_dialogs.clear();
    }

    void cleanup() {
        // The forms go first, so that a connection still counted at the end was left open and not
        // merely in use.
        m_forms.reset();
        // Global settings outlive a test and would change the next one, so both are put back even
        // for cases that never touched them.
        QVERIFY(m_admin->exec("SET GLOBAL max_allowed_packet = DEFAULT"));
        QVERIFY(m_admin->exec("SET GLOBAL sql_mode = DEFAULT"));
        QCOMPARE(m_admin->otherConnections(), 0);
    }

    void serverStoppedBetweenTwoActions() {
        consoleRun(QStringLiteral("SELECT Name FROM user ORDER BY ID"));
        // cell takes the column and then the row; row 0 holds the field names.
        const QStringList grid{c()->SG1->cell(0, 1), c()->SG1->cell(0, 2)};
        QCOMPARE(grid, (QStringList{"ann", "bob"}));
        const QByteArray before = table();

        stopServer();
        consoleRun(QStringLiteral("SELECT 1"));
        // Two lines in all, although the earlier run had logged too: a run starts with an empty
        // log.
        QCOMPARE(log().size(), 2);
        QCOMPARE(log()[0], QStringLiteral("Не могу подключиться к MySQL."));
        QVERIFY2(log()[1].startsWith(QStringLiteral("Ошибка: Can't connect to local server through socket")),
                 qPrintable(log()[1]));
        // A run that cannot connect leaves the previous result in the grid.
        QCOMPARE(c()->SG1->cell(0, 2), QStringLiteral("bob"));

        b()->btnPlus->click();
        QCOMPARE(RecordPos, 1u); // moved before the cycle, kept after its failure
        b()->Image1->setPicture(Picture::fromJpegData(m_small));
        b()->edName->setText(QStringLiteral("changed"));
        b()->btnUpdate->click();
        // One message from the next button and one from the update.
        QCOMPARE(messages(), (QStringList{2, "Не могу подключиться к MySQL."}));
        // The failed update keeps what the user typed and the new picture, so it can be repeated
        // once the server is back.
        QCOMPARE(shown(), QStringLiteral("1|changed|a| |picture"));
        QCOMPARE(b()->Memo1->toPlainText().toLatin1(), m_small.toBase64() + "\r\n");

        startServer();
        QCOMPARE(table(), before);
        consoleRun(QStringLiteral("SELECT Name FROM user ORDER BY ID"));
        QCOMPARE(log().last(), QStringLiteral("Результат: число столбцов = 1"));
        m_dialogs.clear();
        b()->btnUpdate->click(); // the same update now goes through
        QVERIFY(m_dialogs.messages.isEmpty());
        // The position is already 1, which is bob's row, yet the update changed ID 1: it goes by
        // the record on the form, not by the position.
        QCOMPARE(m_admin->value("SELECT Name FROM user WHERE ID = 1"), QByteArray("changed"));
        QCOMPARE(shown(), QStringLiteral("2|bob|b|ПУСТО|none")); // the row at the position the failed next left
    }

    // The count is killed from a second connection while the server works on it.
    void browserConnectionKilledMidStatement() {
        QVERIFY(m_admin->exec("RENAME TABLE user TO user_data"));
        // SLEEP returns 0, so the view still gives all the rows, but counting them takes long
        // enough for the kill to land in the middle.
        QVERIFY(m_admin->exec("CREATE VIEW user AS SELECT * FROM user_data WHERE SLEEP(1) = 0"));
        // Started before the click, which blocks until the statement ends. The text must match the
        // browser's query exactly, so a change to that query has to be repeated here.
        TestServer::ConnectionKiller killer("INFO = 'select Count(ID) from user'");
        b()->btnPlus->click();
        QVERIFY(killer.killed());
        QCOMPARE(m_dialogs.messages.size(), 1);
        QVERIFY2(messages()[0].startsWith(QStringLiteral("<<-- Ошибка: Lost connection")), qPrintable(messages()[0]));
        QCOMPARE(shown(), QStringLiteral("1|ann|a| |picture"));
        QCOMPARE(b()->edRowCount->text(), QStringLiteral("2"));
    }

    void updateOverThePacketLimit() {
        // A new global value applies to connections opened afterwards, so the case relies on the
        // update making its own connection.
        QVERIFY(m_admin->exec("SET GLOBAL max_allowed_packet = 1048576"));
        const QByteArray big = noisyJpeg(1600, 1200, 75);
        // Base64 turns 3 bytes into 4 characters, so a picture over 786432 bytes passes the limit
        // of 1048576.
        QVERIFY(big.toBase64().size() > 1048576);
        const QByteArray before = table();
        b()->Image1->setPicture(Picture::fromJpegData(big));
        b()->btnUpdate->click();
        QCOMPARE(m_dialogs.messages.size(), 1);
        const QString message = messages()[0];
        // The wording is left open. The opening and closing marks take 18 characters, so a size
        // over 20 means that there is some text between them.
        QVERIFY2(message.startsWith(QStringLiteral("<<-- Ошибка: ")) && message.endsWith(QStringLiteral(" -->>")) &&
                     message.size() > 20,
                 qPrintable(message));
        QCOMPARE(b()->Image1->picture().jpegData(), big);
        QCOMPARE(b()->Memo1->toPlainText().toLatin1(), big.toBase64() + "\r\n");
        QCOMPARE(table(), before);

        // The console says the same in its log.
        consoleRun(QStringLiteral("UPDATE user SET Foto = '%1' WHERE ID = 2").arg(QString::fromLatin1(big.toBase64())));
        // The general message is the last line but one; one more line follows it.
        QCOMPARE(log().at(log().size() - 2), QStringLiteral("<<-- Не могу выполнить этот запрос -->>"));
        QCOMPARE(table(), before);
    }

    void pictureTooLargeForTheColumn() {
        QVERIFY(m_admin->exec("ALTER TABLE user MODIFY Foto TEXT"));
        // Without strict mode the server would cut the value to fit with just a warning, and half
        // a picture would be stored.
        QVERIFY(m_admin->exec("SET GLOBAL sql_mode = 'STRICT_ALL_TABLES'"));
        const QByteArray big = noisyJpeg(320, 280, 75);
        // TEXT holds at most 65535 bytes.
        QVERIFY(big.toBase64().size() > 65535);
        const QByteArray before = table();
        b()->Image1->setPicture(Picture::fromJpegData(big));
        b()->btnUpdate->click();
        QCOMPARE(messages(), QStringList{"<<-- Ошибка: Data too long for column 'Foto' at row 1 -->>"});
        QCOMPARE(table(), before);
        b()->btnInsert->click();
        // One message from the update and one from the insert; neither may leave a changed or
        // added row.
        QCOMPARE(messages().size(), 2);
        QCOMPARE(table(), before);
        QCOMPARE(b()->Image1->picture().jpegData(), big);
    }
};

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
