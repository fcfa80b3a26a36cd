// Real-size data in the browser, against the real server: navigation reaches any position by key where the
// table allows it and always shows the row that the plain record-window query returns, on every table shape,
// position by position; phone-camera photos show from the table without holding their full pixels.
#include "BrowserFixture.h"
#include "Forms.h"
#include "ScriptedDialogs.h"
#include "TestServer.h"
#include "WindowTest.h"
#include "core/browser/BrowserState.h"
#include "core/browser/RecordWindow.h"
#include "core/connect/TlsSettings.h"
#include "unusershow.h"

#include "core/picture/PictureText.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using TestServer::Admin;

namespace {

const QByteArray OtherColumns = "Name VARCHAR(100), Pass VARCHAR(100), Foto ";
const QByteArray Columns = "ID INT NOT NULL AUTO_INCREMENT, " + OtherColumns;

// A connection of the test's own to the test database, for asking what the cycle would send.
class Connection {
public:
    Connection() {
        mysql_init(&m_record);
        m_connection = mysql_real_connect(&m_record, "localhost", "root", "", "t_navigation", 0, nullptr, 0);
    }
    ~Connection() { mysql_close(&m_record); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    [[nodiscard]] MYSQL* get() const { return m_connection; }

private:
    MYSQL m_record;
    MYSQL* m_connection = nullptr;
};

// A photo-sized JPEG: red with a blue square in its top-left corner.
QByteArray photoJpeg(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter(&image).fillRect(0, 0, w / 4, w / 4, Qt::blue);
    return encodedImage(image, "JPG", 75);
}

} // namespace

class TestNavigation : public WindowTest {
    Q_OBJECT

public:
    // As main does, before any thread exists.
    static void initMain() { initTlsEnvironment(); }

private:
    // The IDs in the order of a statement's rows.
    QList<QByteArray> idsOf(const QByteArray& sql) {
        QList<QByteArray> ids;
        for (const TestServer::Row& row : m_admin->rows(sql))
            ids << row[0].value_or(QByteArray());
        return ids;
    }

private slots:
    void initTestCase() {
        connectAdminWithOwnProfile("t_navigation");
        // The JPEG codec is loaded now, before Qt starts pool threads for photo-sized pictures: the leak
        // checker at exit cannot walk threads that were running when a library with thread-local data came.
        QVERIFY(!QImage::fromData(photoJpeg(8, 8), "jpeg").isNull());
    }

    void init() {
        QVERIFY2(m_admin->freshDatabase("t_navigation"), qPrintable(m_admin->error()));
        openForms();
        m_dialogs.clear();
    }

    void cleanup() {
        m_forms.reset();
        QCOMPARE(m_admin->otherConnections(), 0);
    }

    // 50 MP and 108 MP: beyond what Qt decodes at full size under its default allocation limit.
    void phonePhotosShowFromTheTable() {
        QVERIFY(m_admin->exec("CREATE TABLE user (" + Columns + "LONGTEXT, PRIMARY KEY (ID))"));
        const QList<QSize> sizes = {QSize(8160, 6120), QSize(12000, 9000)};
        QList<QByteArray> jpegs;
        for (const QSize size : sizes) {
            jpegs << photoJpeg(size.width(), size.height());
            QVERIFY(m_admin->exec("INSERT INTO user (Name, Pass, Foto) VALUES ('photo', 'p', '" +
                                  jpegs.last().toBase64() + "\r\n')"));
        }
        for (std::uint32_t pos = 0; pos < 2; ++pos) {
            showRecordAt(pos);
            // A photo this large is decoded once the step has ended, and follows it by itself.
            QTRY_VERIFY_WITH_TIMEOUT(frmUserShow->Image1->hasPicture(), 10000);
            QCOMPARE(m_dialogs.texts(), QStringList());
            const Picture& picture = frmUserShow->Image1->picture();
            QCOMPARE(picture.size(), sizes[pos]);
            QCOMPARE(picture.jpegData(), jpegs[pos]);
            QCOMPARE(picture.heldSize(), QSize(194, 145));
            const QImage frame = frmUserShow->Image1->grab().toImage();
            QCOMPARE(QColor(frame.pixel(5, 5)).blue() > 200, true);
            QCOMPARE(QColor(frame.pixel(190, 140)).red() > 200, true);
            // Stored again unchanged: the same text, byte for byte.
            QCOMPARE(PictureToText(picture), jpegs[pos].toBase64() + "\r\n");
        }
    }

    void recordWindowTextIsRecognisedExactly_data() {
        QTest::addColumn<QByteArray>("statement");
        QTest::addColumn<qlonglong>("position"); // -1: not a record-window query
        QTest::newRow("first") << QByteArray("select * from user limit 0,1") << 0LL;
        QTest::newRow("last of 2^32") << QByteArray("select * from user limit 4294967295,1") << 4294967295LL;
        QTest::newRow("past 2^32") << QByteArray("select * from user limit 4294967296,1") << -1LL;
        QTest::newRow("leading zero") << QByteArray("select * from user limit 07,1") << -1LL;
        QTest::newRow("sign") << QByteArray("select * from user limit +7,1") << -1LL;
        QTest::newRow("blank") << QByteArray("select * from user limit 7 ,1") << -1LL;
        QTest::newRow("two rows") << QByteArray("select * from user limit 7,2") << -1LL;
        QTest::newRow("more after it") << QByteArray("select * from user limit 7,1 for update") << -1LL;
        QTest::newRow("other statement") << QByteArray("select * from user where ID = 7") << -1LL;
    }
    void recordWindowTextIsRecognisedExactly() {
        QFETCH(QByteArray, statement);
        QFETCH(qlonglong, position);
        const std::optional<std::uint32_t> found = recordWindowPosition(statement);
        QCOMPARE(found ? qlonglong(*found) : -1LL, position);
    }

    // Each table: 12 rows whose names sort against their IDs, 4 deleted, 4 fresh ones inserted.
    void everyPositionShowsThePlainQuerysRow_data() {
        QTest::addColumn<QByteArray>("create");
        QTest::addColumn<bool>("keyed");             // whether the cycle may find the row by its key
        QTest::addColumn<bool>("scanLeavesIdOrder"); // the fixture shows why the key would be wrong
        const QByteArray pk = "PRIMARY KEY (ID)";
        QTest::newRow("InnoDB, index on Name")
            << "CREATE TABLE user (" + Columns + "LONGTEXT, " + pk + ", KEY (Name)) ENGINE=InnoDB" << true << false;
        QTest::newRow("InnoDB, an index holding every column")
            << "CREATE TABLE user (" + Columns + "VARCHAR(100), " + pk + ", KEY (Name, Pass, Foto)) ENGINE=InnoDB"
            << false << true;
        QTest::newRow("InnoDB, partitioned") << "CREATE TABLE user (" + Columns + "LONGTEXT, " + pk +
                                                    ") ENGINE=InnoDB PARTITION BY HASH (ID) "
                                                    "PARTITIONS 3"
                                             << false << true;
        QTest::newRow("InnoDB, descending primary key")
            << "CREATE TABLE user (" + Columns + "LONGTEXT, PRIMARY KEY (ID DESC)) ENGINE=InnoDB" << false << true;
        QTest::newRow("InnoDB, primary key of two columns")
            << "CREATE TABLE user (" + Columns + "LONGTEXT, PRIMARY KEY (ID, Name)) ENGINE=InnoDB" << false << false;
        QTest::newRow("InnoDB, no primary key")
            << "CREATE TABLE user (" + Columns + "LONGTEXT, KEY (ID), KEY (Name)) ENGINE=InnoDB" << false << false;
        QTest::newRow("Aria with holes") << "CREATE TABLE user (" + Columns + "LONGTEXT, " + pk +
                                                ", KEY (Name)) ENGINE=Aria"
                                         << false << true;
        QTest::newRow("MyISAM with holes")
            << "CREATE TABLE user (" + Columns + "LONGTEXT, " + pk + ", KEY (Name)) ENGINE=MyISAM" << false << true;
        QTest::newRow("InnoDB, unsigned BIGINT ID, index on Name")
            << "CREATE TABLE user (ID BIGINT UNSIGNED NOT NULL, " + OtherColumns + "LONGTEXT, " + pk +
                   ", KEY (Name)) ENGINE=InnoDB"
            << true << false;
        // A non-integer ID: equal to the inner select's value need not mean the same row (padding, rounding).
        QTest::newRow("InnoDB, CHAR ID") << "CREATE TABLE user (ID CHAR(10) NOT NULL, " + OtherColumns + "LONGTEXT, " +
                                                pk + ") ENGINE=InnoDB"
                                         << false << false;
    }
    void everyPositionShowsThePlainQuerysRow() {
        QFETCH(QByteArray, create);
        QFETCH(bool, keyed);
        QFETCH(bool, scanLeavesIdOrder);
        QVERIFY2(m_admin->exec(create), qPrintable(m_admin->error()));
        for (int i = 1; i <= 12; ++i)
            QVERIFY(m_admin->exec("INSERT INTO user (ID, Name, Pass, Foto) VALUES (" + QByteArray::number(i) + ", 'n" +
                                  QByteArray::number(100 - i) + "', 'p', REPEAT('x', 40))"));
        QVERIFY(m_admin->exec("DELETE FROM user WHERE ID IN (2, 5, 6, 9)"));
        for (int i = 1; i <= 4; ++i)
            QVERIFY(m_admin->exec("INSERT INTO user (ID, Name, Pass, Foto) VALUES (" + QByteArray::number(12 + i) +
                                  ", 'm" + QByteArray::number(i) + "', 'q', REPEAT('y', 40))"));

        const QList<QByteArray> plain = idsOf("select * from user");
        QCOMPARE(plain.size(), 12);
        QCOMPARE(plain != idsOf("select * from user order by ID"), scanLeavesIdOrder);
        if (keyed) // the key walked in another order than the scan's would give other rows
            QVERIFY(idsOf("select ID from user limit 0,12") != plain);

        // Two positions past the end: no row, the display keeps the last one.
        for (std::uint32_t pos = 0; pos < 14; ++pos) {
            showRecordAt(pos);
            const QByteArray expected = plain.value(pos, plain.last());
            QVERIFY2(frmUserShow->edID->text().toUtf8() == expected,
                     qPrintable(QStringLiteral("position %1: %2 shown, %3 expected")
                                    .arg(pos)
                                    .arg(frmUserShow->edID->text(), QString::fromUtf8(expected))));
            const QList<TestServer::Row> row =
                m_admin->rows("select * from user limit " + QByteArray::number(qMin(pos, 11u)) + ",1");
            QCOMPARE(row.size(), 1);
            QCOMPARE(frmUserShow->edName->text().toUtf8(), row[0][1].value_or(QByteArray()));
        }
        QCOMPARE(frmUserShow->edRowCount->text(), QStringLiteral("12"));
        QCOMPARE(m_dialogs.texts(), QStringList());

        // The rows above came by key exactly where the table allows it.
        const Connection connection;
        QVERIFY(connection.get());
        QCOMPARE(recordStatementFor(connection.get(), 3) == keyedRecordQuery(3), keyed);
    }
};

QTEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
