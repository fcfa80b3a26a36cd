// The table browser against the sandbox server: the query cycle, record display, navigation, editing and
// the picture panel, driven through the window's buttons with scripted dialogs.
#include "ActionChecks.h"
#include "BrowserFixture.h"
#include "FormChecks.h"
#include "Forms.h"
#include "ScriptedDialogs.h"
#include "TestServer.h"
#include "WindowTest.h"
#include "core/WorkerAction.h"
#include "core/browser/BrowserProfile.h"
#include "core/browser/BrowserState.h"
#include "core/connect/TlsSettings.h"
#include "core/picture/PictureText.h"
#include "unmain1.h"
#include "unusershow.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

using TestServer::Admin;

namespace {

// Both fixture pictures come from here at one fixed quality, and the tests hold on to the returned
// bytes, so a picture that was re-encoded on the way no longer matches.
QByteArray jpegOf(int w, int h, QColor colour) {
    return encodedImage(sampleImage(w, h, colour), "JPG", 75);
}

// The form in which these tests put a picture into Foto: one unbroken run of Base64 closed by CR
// LF. The line end belongs to the stored value, since foto() is compared with it byte for byte.
QByteArray pictureTextOf(const QByteArray& jpeg) {
    return jpeg.toBase64() + "\r\n";
}

// A hexadecimal literal needs no escaping and reads the same under every sql_mode: "AB" becomes
// X'4142'.
QByteArray sqlString(const QByteArray& text) {
    return "X'" + text.toHex() + "'";
}

} // namespace

// The tests read and set the program's globals RecordPos (zero-based), RecordCount and CurrentId
// as well as the window's controls. init() gives each test a fresh table and new windows, so tests
// do not depend on one another's rows.
class TestBrowser : public WindowTest {
    Q_OBJECT

public:
    // As main does, before any thread exists.
    static void initMain() { initTlsEnvironment(); }

private:
    // Kept as members so that a test can compare what the window holds or writes with the very
    // bytes it stored.
    QByteArray m_red = jpegOf(40, 30, Qt::red);
    QByteArray m_blue = jpegOf(300, 120, Qt::blue);

    // Rows are (Name, Pass, Foto) as SQL expressions.
    void fill(const QList<QByteArrayList>& rows) {
        // DELETE does not restart the ID counter, so IDs 1, 2, 3 can be expected only from the
        // first fill after init(). A check that fails in here leaves this helper alone: the
        // calling test is marked as failed but runs on.
        QVERIFY(m_admin->exec("DELETE FROM user"));
        // The entries go into the statement as they are, so texts bring their own quotes:
        // {"'ann'", "'a'", "NULL"} becomes VALUES ('ann', 'a', NULL).
        for (const QByteArrayList& r : rows)
            QVERIFY2(m_admin->exec("INSERT INTO user (Name, Pass, Foto) VALUES (" + r.join(", ") + ")"),
                     qPrintable(m_admin->error()));
    }
    // The IDs in ascending order. A failed query gives an empty list too, and the dereference
    // relies on ID never being NULL.
    QList<QByteArray> ids() {
        QList<QByteArray> out;
        for (const auto& row : m_admin->rows("SELECT ID FROM user ORDER BY ID"))
            out << *row[0];
        return out;
    }
    // The ID is put in unquoted, so it has to be a number. A row that does not exist gives an
    // empty text, just as an empty Foto does.
    QByteArray foto(const QByteArray& id) { return m_admin->value("SELECT Foto FROM user WHERE ID = " + id); }
    // What the display shows, in one comparable line.
    QString shown() const { return browserDisplay(b()); }
    // Runs one cycle directly, with no statement before the count, and loads the record at
    // RecordPos. The window is not shown, so the call returns without anyone having to close it.
    void open() { b()->ConnectUser(SqlStatement::none(), recordWindowQuery(RecordPos)); }

private slots:
    // The database is left out here because init() sets it again before each test.
    void initTestCase() {
        connectAdmin();
        useOwnProfile();
    }

    // Tests change the profile's database and password: each starts from these again.
    void init() {
        qputenv("DBCONSOLE_BROWSER_DATABASE", "t_browser");
        qunsetenv("DBCONSOLE_BROWSER_PASSWORD");
        freshUserTable(*m_admin, "t_browser");
        openForms();
        // The scripted dialogs outlive the windows and serve every test of the class, so messages
        // left from before would be counted in this test's checks.
        m_dialogs.clear();
    }

    void cleanup() {
        // Runs after a failed test as well. The windows go first, so that the connection count
        // below sees what is left once they are gone.
        m_forms.reset();
        // The global mode outlives the connection that set it, so without this a test that changed
        // it would pass it on to the next one.
        QVERIFY(m_admin->exec("SET GLOBAL sql_mode = DEFAULT"));
        // Every test thereby also checks that the program closed its connections; the call itself
        // waits for those still closing.
        QCOMPARE(m_admin->otherConnections(), 0);
    }

    void typicalUseEndToEnd() {
        fill({{"'Анна'", "'a1'", sqlString(pictureTextOf(m_red))}, {"'Борис'", "'b2'", "'Пусто'"}});
        QTemporaryDir dir;
        // The upper-case extension also checks that the picture type is recognised whatever the
        // case of the letters.
        const QString bmp = dir.filePath(QStringLiteral("photo.BMP"));
        QImage(64, 48, QImage::Format_RGB32).save(bmp, "BMP");
        m_dialogs.fileAnswers << bmp;

        // A failed check inside the callback leaves only the callback, and a callback that never
        // ran checks nothing. The flag lets the test tell that it did run.
        bool ranInside = false;
        // Has to be set up before btnUser is clicked: the window is modal, so that click returns
        // only after the callback has closed it.
        whenShownModally(b(), [&] {
            ranInside = true;
            QVERIFY(b()->isVisible() && b()->isModal());
            // The display line reads ID, Name, Pass, a caption and whether a picture is shown. The
            // caption is a blank when Foto holds a picture text and "ПУСТО" when it is NULL or
            // holds the marker "Пусто".
            QCOMPARE(shown(), QStringLiteral("1|Анна|a1| |picture"));
            QCOMPARE(b()->edRowCount->text(), QStringLiteral("2"));
            // displayText() is what a person sees: the two characters of "a1" appear as two zeros,
            // while text() still gives the password.
            QCOMPARE(b()->edPass->displayText(), QStringLiteral("00"));
            QCOMPARE(b()->Image1->picture().jpegData(), m_red);

            b()->btnLoadPicture->click();
            QCOMPARE(b()->Image1->picture().image().size(), QSize(64, 48));
            b()->btnUpdate->click();
            const QByteArray stored = foto("1");
            // The marker "Пусто" takes 10 bytes in UTF-8, so the size limit makes sure that a
            // picture was stored and not the marker.
            QVERIFY(stored.endsWith("\r\n") && stored.size() > 50);
            QCOMPARE(b()->Memo1->toPlainText().toLatin1(), stored); // byte for byte, CR LF included
            QVERIFY(stored != pictureTextOf(m_red));                // a new JPEG encoding of the BMP

            b()->btnPlus->click();
            QCOMPARE(shown(), QStringLiteral("2|Борис|b2|ПУСТО|none"));
            QCOMPARE(RecordPos, 1u);
            b()->btnQuit->click();
        });
        frmMySQL5->btnUser->click();
        QVERIFY(ranInside);
        QVERIFY(!b()->isVisible());
        QVERIFY(m_dialogs.messages.isEmpty());

        // Reopening comes back at the same position with what the controls held.
        whenShownModally(b(), [&] {
            QCOMPARE(shown(), QStringLiteral("2|Борис|b2|ПУСТО|none"));
            b()->close();
        });
        frmMySQL5->btnUser->click();
        QVERIFY(!b()->isVisible());
    }

    void cycleFailuresShowOneMessageAndKeepTheDisplay_data() {
        QTest::addColumn<QByteArray>("setup");     // admin statement run before the failing cycle
        QTest::addColumn<QByteArray>("database");  // profile database for the failing cycle
        QTest::addColumn<QByteArray>("password");  // profile password for the failing cycle
        QTest::addColumn<QByteArray>("recordSql"); // record statement of the failing cycle
        QTest::addColumn<QString>("message");      // exact, or a prefix ending in "…"
        QTest::addColumn<QString>("rowCount");     // edRowCount afterwards

        // The cycle connects, selects the database, counts the rows and then fetches the record.
        // The expected row count tells how far it came: a connect that fails never reaches the
        // count, so the 2 from the first cycle stays.
        QTest::newRow("connect") << QByteArray() << QByteArray("t_browser") << QByteArray("wrong")
                                 << QByteArray("select * from user limit 0,1") << "Не могу подключиться к MySQL."
                                 << "2";
        QTest::newRow("select database") << QByteArray() << QByteArray("") << QByteArray()
                                         << QByteArray("select * from user limit 0,1") << "Не могу выбрать базу данных"
                                         << "2";
        // With the table renamed the count itself fails, so the old number stays on display. The
        // next init() sets up the table again.
        QTest::newRow("count") << QByteArray("RENAME TABLE user TO user_gone") << QByteArray("t_browser")
                               << QByteArray() << QByteArray("select * from user limit 0,1")
                               << "<<-- Ошибка: Table 't_browser.user' doesn't exist -->>"
                               << "2";
        // The extra row makes the count 3 before the record statement fails: the new count is
        // shown although the record on display stays the old one.
        QTest::newRow("record") << QByteArray("INSERT INTO user (Name) VALUES ('c')") << QByteArray("t_browser")
                                << QByteArray() << QByteArray("select * from no_such_table")
                                << "<<-- Ошибка: Table 't_browser.no_such_table' doesn't exist -->>"
                                << "3";
    }
    void cycleFailuresShowOneMessageAndKeepTheDisplay() {
        QFETCH(QByteArray, setup);
        QFETCH(QByteArray, database);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, recordSql);
        QFETCH(QString, message);
        QFETCH(QString, rowCount);
        fill({{"'ann'", "'a'", sqlString(pictureTextOf(m_red))}, {"'bob'", "'b'", "'Пусто'"}});
        open();
        const QString before = shown();
        QCOMPARE(before, QStringLiteral("1|ann|a| |picture"));

        if (!setup.isEmpty())
            QVERIFY(m_admin->exec(setup));
        // Set after the first successful cycle, these take effect only because the profile is read
        // anew for each cycle.
        qputenv("DBCONSOLE_BROWSER_DATABASE", database);
        qputenv("DBCONSOLE_BROWSER_PASSWORD", password);
        m_dialogs.clear();
        b()->ConnectUser(SqlStatement::none(), recordSql);
        QCOMPARE(messages(), QStringList{message});
        QCOMPARE(shown(), before);
        QCOMPARE(b()->edRowCount->text(), rowCount);
        QCOMPARE(RecordCount, rowCount.toUInt());
        // The current ID has to stay with the record still on display, or a later update or delete
        // would name another row.
        QCOMPARE(CurrentId, QByteArray("1"));
    }

    void failingInsertReportsBeforeCounting() {
        QVERIFY(m_admin->exec("ALTER TABLE user MODIFY Name VARCHAR(5)"));
        // Strict mode makes the server refuse the long name instead of cutting it to 5 characters.
        // The global value applies to connections opened later, so the program's next one has it
        // while the test's own session keeps its mode.
        QVERIFY(m_admin->exec("SET GLOBAL sql_mode = 'STRICT_ALL_TABLES'"));
        fill({{"'ann'", "'a'", "'Пусто'"}});
        open();
        QVERIFY(m_admin->exec("INSERT INTO user (Name) VALUES ('bob')")); // counted only by a later cycle
        b()->edName->setText(QStringLiteral("far too long a name"));
        b()->btnInsert->click();
        // The name has 19 characters for a column of 5, so the INSERT fails and the cycle ends
        // there. Had it gone on to count, the box would show 2 (ann and bob) and not 1.
        QCOMPARE(messages(), QStringList{"<<-- Ошибка: Data too long for column 'Name' at row 1 -->>"});
        QCOMPARE(b()->edRowCount->text(), QStringLiteral("1"));
        QCOMPARE(ids().size(), 2);
    }

    void emptyTableKeepsTheDisplay() {
        fill({{"'ann'", "'a'", "NULL"}});
        open();
        // The table is emptied behind the window's back. The next cycle counts 0 and finds no
        // record, which is no error: the old record stays on display without a message.
        QVERIFY(m_admin->exec("DELETE FROM user"));
        b()->btnMin2->click();
        QCOMPARE(b()->edRowCount->text(), QStringLiteral("0"));
        QCOMPARE(shown(), QStringLiteral("1|ann|a|ПУСТО|none"));
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    void navigation() {
        fill({{"'r0'", "''", "''"}});
        open();
        // With a single row, position 0 is the first and the last one, so both steps are refused
        // and the position does not move.
        b()->btnMin->click();
        b()->btnPlus->click();
        QCOMPARE(messages(), (QStringList{"Нет предыдущей записи", "Нет следующей записи"}));
        b()->btnMax->click();
        QCOMPARE(RecordPos, 0u);
        QCOMPARE(b()->edName->text(), QStringLiteral("r0"));

        fill({{"'r0'", "''", "''"},
              {"'r1'", "''", "''"},
              {"'r2'", "''", "''"},
              {"'r3'", "''", "''"},
              {"'r4'", "''", "''"}});
        m_dialogs.clear();
        b()->btnMin2->click(); // refreshes the count to 5
        // Jumps to the row before the last without clicking there. With 5 rows the step leads to
        // position 4, the last, and the step after it is refused.
        RecordPos = 3;
        b()->btnPlus->click();
        QCOMPARE(RecordPos, 4u);
        QCOMPARE(b()->edName->text(), QStringLiteral("r4"));
        b()->btnPlus->click();
        QCOMPARE(messages(), QStringList{"Нет следующей записи"});
        b()->btnMin->click();
        QCOMPARE(b()->edName->text(), QStringLiteral("r3"));
        b()->btnMin2->click();
        QCOMPARE(RecordPos, 0u);
        b()->btnMax->click();
        QCOMPARE(RecordPos, 4u);
        QCOMPARE(b()->edName->text(), QStringLiteral("r4"));
    }

    // Fixes what the buttons do when the count is 0. RecordPos is an unsigned 32-bit number, and
    // with no rows neither step is refused, so positions run past the table and wrap round at both
    // ends.
    void emptyTableLastAndWrap() {
        b()->btnMin2->click();
        QCOMPARE(RecordCount, 0u);
        b()->btnPlus->click();
        b()->btnPlus->click();
        QCOMPARE(RecordPos, 2u);
        b()->btnMax->click();
        // The last position is the count minus one, and 0 - 1 wraps to 4294967295. One step
        // forward from there wraps back to 0.
        QCOMPARE(RecordPos, 4294967295u);
        b()->btnPlus->click();
        QCOMPARE(RecordPos, 0u);
        b()->btnMax->click();
        b()->btnMin->click();
        QCOMPARE(RecordPos, 4294967294u);
        QVERIFY(m_dialogs.messages.isEmpty());
        // The largest position has to be written as an unsigned number; as a signed one it would
        // read -1, which LIMIT does not accept.
        QCOMPARE(recordWindowQuery(4294967295u), QByteArray("select * from user limit 4294967295,1"));
    }

    void hostileTextsAreStoredExactly_data() {
        QTest::addColumn<QByteArray>("sqlMode");
        // The value is put behind "SET GLOBAL sql_mode = " as it stands: DEFAULT is a keyword
        // there, while a mode name needs its own quotes.
        QTest::newRow("default") << QByteArray("DEFAULT");
        QTest::newRow("no backslash escapes") << QByteArray("'NO_BACKSLASH_ESCAPES'");
    }
    void hostileTextsAreStoredExactly() {
        QFETCH(QByteArray, sqlMode);
        // Has to come before the click, since a connection takes over the global mode when it
        // opens. Under NO_BACKSLASH_ESCAPES a backslash is an ordinary character, so a quote
        // escaped with one would end the string early.
        QVERIFY(m_admin->exec("SET GLOBAL sql_mode = " + sqlMode));
        // Both kinds of quote, a backslash, Cyrillic, a character that takes four bytes in UTF-8,
        // and a tail that would run as a statement of its own if the first part ended the string.
        const QString name = QStringLiteral("O'Brien \"Боб\" \\ 😀 '); DROP TABLE user; --");
        // The program gets p\'"\\0%_ followed by a line feed, a tab and x: the two backslashes
        // before the 0 must stay two, and the line feed and tab must survive the edit box.
        const QString pass = QStringLiteral("p\\'\"\\\\0%_\n\tx");
        b()->edName->setText(name);
        b()->edPass->setText(pass);
        b()->btnInsert->click();
        QVERIFY2(m_dialogs.messages.isEmpty(), qPrintable(messages().join(u'\n')));
        QCOMPARE(m_admin->value("SELECT Name FROM user"), name.toUtf8());
        QCOMPARE(m_admin->value("SELECT Pass FROM user"), pass.toUtf8());
        QCOMPARE(m_admin->value("SELECT Foto FROM user"), QByteArray("Пусто"));

        // Reads the row back through the window, which checks the way from the server to the
        // controls and makes the row the current one for the update below.
        b()->btnMin2->click();
        QCOMPARE(b()->edName->text(), name);
        QCOMPARE(b()->edPass->text(), pass);
        b()->edName->setText(name + name);
        b()->btnUpdate->click();
        QCOMPARE(m_admin->value("SELECT Name FROM user"), (name + name).toUtf8());
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    void updateKeepsThePictureTextIdentical_data() {
        QTest::addColumn<QByteArray>("stored");
        const QByteArray whole = pictureTextOf(m_blue);
        QTest::newRow("complete") << whole;
        // Without the final group: the text stops after the last whole group and has no padding.
        const QByteArray base64 = m_blue.toBase64();
        // The integer division drops the one or two bytes left over after the last group of three:
        // 100 bytes give 33 groups and 132 characters, where the complete Base64 has 136.
        const qsizetype wholeGroups = (m_blue.size() / 3) * 4;
        QTest::newRow("final group missing") << base64.left(wholeGroups) + "\r\n";
    }
    void updateKeepsThePictureTextIdentical() {
        QFETCH(QByteArray, stored);
        fill({{"'ann'", "'a'", sqlString(stored)}});
        open();
        // The shortened text must still decode to a picture. Otherwise the update would not show
        // that the stored text is sent back as it was, without new encoding or padding.
        QVERIFY(b()->Image1->hasPicture());
        b()->btnUpdate->click();
        QVERIFY(m_dialogs.messages.isEmpty());
        QCOMPARE(foto(ids().first()), stored);
    }

    void clearThenUpdateStoresTheMarker() {
        fill({{"'ann'", "'a'", sqlString(pictureTextOf(m_red))}});
        open();
        // Planted in the memo to see whether the update writes there. Storing a new picture puts
        // its text into the memo, but storing the marker leaves the memo alone.
        b()->Memo1->setPlainText(QStringLiteral("kept"));
        b()->btnClearImage->click();
        QCOMPARE(b()->Panel1->caption(), QStringLiteral(" "));
        b()->btnUpdate->click();
        QCOMPARE(foto(ids().first()), QByteArray("Пусто"));
        QCOMPARE(b()->Memo1->toPlainText(), QStringLiteral("kept"));
        QCOMPARE(shown(), QStringLiteral("1|ann|a|ПУСТО|none"));
    }

    // A picture the JPEG encoder refuses (wider than JPEG allows): the error box, then the row is stored
    // with an empty Foto and the memo keeps what it held.
    void pictureThatCannotBeEncodedIsStoredEmpty() {
        // JPEG holds each side in 16 bits, so 65535 is the most it can describe and a width of
        // 70000 cannot be encoded.
        QImage wide(70000, 2, QImage::Format_RGB32);
        wide.fill(Qt::green);
        b()->Image1->setPicture(Picture(wide));
        b()->Memo1->setPlainText(QStringLiteral("kept"));
        b()->edName->setText(QStringLiteral("wide"));
        b()->btnInsert->click();
        QCOMPARE(m_dialogs.messages.size(), 1);
        QCOMPARE(m_dialogs.messages[0].caption, QStringLiteral("Ошибка"));
        QCOMPARE(m_dialogs.messages[0].icon, MessageIcon::Error);
        // "Ошибка: " is 8 characters long, so a longer text means that a reason follows. Its
        // wording comes from the encoder and is not fixed here.
        QVERIFY2(m_dialogs.messages[0].text.startsWith(QStringLiteral("Ошибка: ")) &&
                     m_dialogs.messages[0].text.size() > 8,
                 qPrintable(m_dialogs.messages[0].text));
        // CONCAT gives NULL as soon as one part is NULL, so "wide|" proves that Foto is an empty
        // text and neither NULL nor the marker.
        QCOMPARE(m_admin->value("SELECT CONCAT(Name, '|', Foto) FROM user"), QByteArray("wide|"));
        QCOMPARE(b()->Memo1->toPlainText(), QStringLiteral("kept"));
    }

    void deleteOfTheOnlyRow() {
        fill({{"'ann'", "'a'", "'Пусто'"}});
        RecordPos = 0;
        open();
        b()->btnDelete->click();
        QVERIFY(ids().isEmpty());
        // The cycle after the delete counts 0 rows and has no record to show, so the deleted one
        // stays on display.
        QCOMPARE(b()->edRowCount->text(), QStringLiteral("0"));
        QCOMPARE(shown(), QStringLiteral("1|ann|a|ПУСТО|none"));
        b()->btnDelete->click(); // names the deleted record: changes nothing, says nothing
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    void updateAndDeleteNameTheShownRecordWhateverEdIdHolds() {
        fill({{"'a'", "''", "''"}, {"'b'", "''", "''"}, {"'c'", "''", "''"}});
        RecordPos = 1;
        open();
        QCOMPARE(CurrentId, QByteArray("2"));
        // If the statement took its ID from this box, the condition would match all three rows.
        // Only row 2, the one in CurrentId, may change.
        b()->edID->setText(QStringLiteral("3 OR 1=1"));
        b()->edName->setText(QStringLiteral("bee"));
        b()->btnUpdate->click();
        QCOMPARE(m_admin->value("SELECT GROUP_CONCAT(Name ORDER BY ID) FROM user"), QByteArray("a,bee,c"));
        // Shows row 2 again, which also puts its ID back into the box before the test overwrites
        // it with another row's.
        RecordPos = 1;
        open();
        b()->edID->setText(QStringLiteral("1"));
        b()->btnDelete->click();
        QCOMPARE(ids(), (QList<QByteArray>{"1", "3"}));
        // A delete away from the start steps back one position, here from 1 to 0, and shows the
        // record found there.
        QCOMPARE(RecordPos, 0u);
        QCOMPARE(b()->edName->text(), QStringLiteral("a"));
    }

    // open() is left out on purpose: no record has been shown, so there is no current ID for
    // either button to name.
    void updateAndDeleteWithoutARecordSendNothing() {
        fill({{"'a'", "''", "''"}});
        b()->btnUpdate->click();
        // A delete that goes through steps back from a position above 0. The 5 must therefore
        // still be there afterwards, as the refused one may not move it.
        RecordPos = 5;
        b()->btnDelete->click();
        // These braces pick the constructor that takes a count and a value: the same message
        // twice, once for each button.
        QCOMPARE(messages(),
                 (QStringList{2, "<<-- Ошибка: нет текущей записи: сначала покажите запись из таблицы -->>"}));
        QCOMPARE(RecordPos, 5u);
        QCOMPARE(m_admin->value("SELECT Name FROM user"), QByteArray("a"));
    }

    void pictureThatIsNotAJpegIsReportedAndTheWindowStaysClosed() {
        // Valid Base64, but not a picture: 80 letters A decode to 60 zero bytes, which do not
        // begin as a JPEG must.
        fill({{"'ann'", "'a'", sqlString(QByteArray(80, 'A') + "\r\n")}});
        frmMySQL5->btnUser->click(); // no timer: the window must not open
        QVERIFY(!b()->isVisible());
        QCOMPARE(m_dialogs.messages.size(), 1);
        QCOMPARE(m_dialogs.messages[0].icon, MessageIcon::Error);
        // The record's texts are shown although its picture failed. The caption is a blank and not
        // "ПУСТО", because Foto does hold something.
        QCOMPARE(shown(), QStringLiteral("1|ann|a| |none"));
    }

    void tableOfAnotherShape() {
        QVERIFY(m_admin->exec("DROP TABLE user"));
        QVERIFY(m_admin->exec("CREATE TABLE user (ID VARCHAR(10), Name VARCHAR(10))"));
        // The doubled quote stands for one, so the ID is x'1: a delete that put it into its
        // statement without quoting would not be valid SQL.
        QVERIFY(m_admin->exec("INSERT INTO user VALUES ('x''1', 'two')"));
        open();
        // Columns the table lacks do not stop the display: Pass stays empty and the picture counts
        // as absent.
        QCOMPARE(shown(), QStringLiteral("x'1|two||ПУСТО|none"));
        b()->btnDelete->click(); // the text ID is quoted, so it names the row
        QCOMPARE(m_admin->value("SELECT COUNT(*) FROM user"), QByteArray("0"));
    }

    void profileSettingsFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("browser.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[browser]\nhost=db.example\nuser=viewer\npassword=s3cret\ndatabase=shop\n");
        file.close();
        QProcessEnvironment env;

        // Readable by group and others: the password in the file is ignored with a warning that
        // names the file and the remedy, while the other settings are still used.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        BrowserProfile p = BrowserProfile::load(path, env);
        QCOMPARE(p.credentials.host, QByteArray("db.example"));
        QCOMPARE(p.credentials.user, QByteArray("viewer"));
        QCOMPARE(p.credentials.database, QByteArray("shop"));
        QCOMPARE(p.credentials.password, QByteArray());
        QVERIFY(p.warning.contains(path) && p.warning.contains(QStringLiteral("chmod 600")));

        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        p = BrowserProfile::load(path, env);
        QCOMPARE(p.credentials.password, QByteArray("s3cret"));
        QVERIFY(p.warning.isEmpty());

        env.insert(QStringLiteral("DBCONSOLE_BROWSER_USER"), QStringLiteral("other"));
        // Set but empty is not the same as unset: it replaces the file's password with an empty
        // one. The user shows the plain case of the environment going before the file.
        env.insert(QStringLiteral("DBCONSOLE_BROWSER_PASSWORD"), QString());
        p = BrowserProfile::load(path, env);
        QCOMPARE(p.credentials.user, QByteArray("other"));
        QCOMPARE(p.credentials.password, QByteArray());

        // Without a file or any variables the built-in defaults apply.
        p = BrowserProfile::load(dir.filePath(QStringLiteral("missing.ini")), QProcessEnvironment());
        QCOMPARE(p.credentials.host, QByteArray("localhost"));
        QCOMPARE(p.credentials.user, QByteArray("root"));
        QCOMPARE(p.credentials.password, QByteArray());
        QCOMPARE(p.credentials.database, QByteArray("lab3_2"));
    }

    void savePictureWithoutOneAndSaveWritesTheSameBytes() {
        b()->btnSaveJpeg->click();
        QCOMPARE(m_dialogs.messages.size(), 1);
        QCOMPARE(m_dialogs.messages[0].caption, QStringLiteral("Нет картинки"));
        QCOMPARE(m_dialogs.messages[0].text, QStringLiteral("Откройте картинку прежде сохранения"));
        // The missing picture is reported before any file name is asked for.
        QVERIFY(m_dialogs.filePrompts.isEmpty());

        fill({{"'ann'", "'a'", sqlString(pictureTextOf(m_red))}});
        open();
        QTemporaryDir dir;
        // The extension does not choose the format: the file named .png receives the JPEG bytes
        // exactly as they were stored.
        const QString target = dir.filePath(QStringLiteral("out.png"));
        m_dialogs.fileAnswers << target;
        b()->btnSaveJpeg->click();
        QCOMPARE(m_dialogs.filePrompts.last().request.title, QStringLiteral("Сохранить файл как"));
        QVERIFY(m_dialogs.filePrompts.last().request.pathMustExist);
        QFile out(target);
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), m_red);
    }

    // A save stopped once its bytes are written, just before they would replace the file: the window said it
    // stopped, so the file keeps its old bytes and nothing is left beside it.
    void saveStoppedAtTheWriteLeavesTheFile() {
        fill({{"'ann'", "'a'", sqlString(pictureTextOf(m_red))}});
        open();
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("out.jpg"));
        {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write(m_blue) == m_blue.size());
        }
        // Atomic because the save's worker thread and the window's thread both use them: held says
        // the worker has reached the hold, release lets it go on.
        std::atomic<bool> held{false};
        std::atomic<bool> release{false};
        // However the test ends, the save's worker goes on and ends before the next test.
        struct Release {
            std::atomic<bool>& release;
            ~Release() {
                // The order matters: a worker still held would make the wait run its full 30 s,
                // and the hold may be taken away only once no worker is inside it. Being declared
                // after the two flags, this object is destroyed before them, so the worker never
                // uses a flag that is gone.
                release = true;
                (void)WorkerAction::waitForWorkers(std::chrono::seconds(30));
                TfrmUserShow::savedBytesHold = nullptr;
            }
        } releaseAtEnd{release};
        // A static hook that the worker calls once the bytes are written. It refers to this test's
        // locals, so it must not stay set when the test returns.
        TfrmUserShow::savedBytesHold = [&] {
            held = true;
            while (!release)
                QThread::msleep(1);
        };
        QTimer poll;
        // The click on btnSaveJpeg does not return while the save runs, so Stop has to be pressed
        // from a timer. Waiting for held makes the stop arrive after the bytes are written and not
        // earlier.
        poll.callOnTimeout([&] {
            if (QWidget* progress = progressWindow(); progress && held) {
                poll.stop();
                QTest::mouseClick(progress->findChild<QPushButton*>(QStringLiteral("btnStop")), Qt::LeftButton);
            }
        });
        poll.start(10);
        m_dialogs.fileAnswers << target;
        b()->btnSaveJpeg->click();
        QVERIFY(held);
        // The timer ends only by pressing Stop, so an inactive one proves that the press took
        // place.
        QVERIFY(!poll.isActive());
        // The save has been given up, but its worker is still held. Only now does it go on, and it
        // must end before the folder is looked at, or a late replacement of the file would be
        // missed.
        release = true;
        QVERIFY(WorkerAction::waitForWorkers(std::chrono::seconds(30)));

        QVERIFY(m_dialogs.messages.isEmpty());
        QFile out(target);
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), m_blue);
        // Hidden files are listed too, so a temporary file whose name starts with a dot would also
        // show.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.jpg"});
    }

    void loadFailuresKeepThePicture_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("message");
        QTest::newRow("gif") << "a.gif"
                             << "Ошибка: Unknown picture extension";
        QTest::newRow("no extension") << "picture"
                                      << "Ошибка: Unknown picture extension";
        // The extension is accepted and the decoder then fails on the PNG data. Its wording may
        // vary, so only the beginning is compared.
        QTest::newRow("png named jpg") << "fake.JPG"
                                       << "Ошибка: …";
    }
    void loadFailuresKeepThePicture() {
        QFETCH(QString, fileName);
        QFETCH(QString, message);
        fill({{"'ann'", "'a'", sqlString(pictureTextOf(m_red))}});
        open();
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        // PNG data whatever the name says: the first two cases therefore fail on the name alone,
        // though the content is a readable picture.
        QImage(10, 10, QImage::Format_RGB32).save(path, "PNG");
        // Check box and picture are made to disagree, so that the last check can tell whether the
        // load applied the box even though it failed.
        b()->cbStretch->setChecked(true);
        b()->Image1->setStretch(false); // the load re-applies the check boxes first
        m_dialogs.fileAnswers << path;
        b()->btnLoadPicture->click();
        QCOMPARE(m_dialogs.messages.size(), 1);
        QCOMPARE(m_dialogs.messages[0].caption, QStringLiteral("Ошибка"));
        QCOMPARE(m_dialogs.messages[0].icon, MessageIcon::Error);
        if (message.endsWith(u'…'))
            QVERIFY(m_dialogs.messages[0].text.startsWith(message.chopped(1)));
        else
            QCOMPARE(m_dialogs.messages[0].text, message);
        QCOMPARE(b()->Image1->picture().jpegData(), m_red);
        QVERIFY(b()->Image1->stretch());
    }
};

// Calls initMain() before it creates the application object. The generated moc code is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestBrowser)
#include "tst_browser.moc"
