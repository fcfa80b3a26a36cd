// The server's names as the console keeps them: read in the background after a run, again after a run that
// changed the schema, kept through a failed read, and never in the way of a run or of closing the window.
#include "BrowserFixture.h"
#include "FormChecks.h"
#include "Forms.h"
#include "NetFaults.h"
#include "ScriptedDialogs.h"
#include "TestServer.h"
#include "core/WorkerAction.h"
#include "core/connect/TlsSettings.h"
#include "core/schema/SchemaCache.h"
#include "unmain1.h"

#include <QSignalSpy>
#include <QTest>

using TestServer::Admin;

namespace {

// Builds the settings for a cache of a test's own. The defaults log in as root with an empty
// password and name t_schema, which init() makes anew. The host has no default because some tests
// go through a FaultyPeer.
SchemaSettings settingsFor(const QByteArray& host, const QByteArray& user = "root", const QByteArray& password = {},
                           const QByteArray& database = "t_schema") {
    SchemaSettings settings;
    settings.credentials = {host, user, password, database};
    return settings;
}

// False both when the database's names have not been read and when they lack the table, so a test
// can poll it while the first read is still under way. The null check comes first because names()
// gives null for an unread database.
bool hasTable(const SchemaCache& cache, const QString& database, const QString& table) {
    const SchemaDatabase* names = cache.snapshot()->names(database);
    return names && names->tableIndex(table) >= 0;
}

} // namespace

class TestSchema : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it builds the application object, so the TLS environment is set
    // before anything in the program can look at it.
    static void initMain() { initTlsEnvironment(); }

private:
    // Declared before m_forms, which is built on it. Members are destroyed in reverse order, so
    // the forms go first.
    ScriptedDialogs m_dialogs;
    std::unique_ptr<Forms> m_forms;
    // One connection for the whole run, made in initTestCase(). It stays open while cleanup()
    // expects a count of 0.
    std::unique_ptr<Admin> m_admin;
    // Reads the global form pointer at the moment of the call, so a test gets the console that the
    // latest init() opened.
    TfrmMySQL5* c() const { return frmMySQL5; }

    // Fills the console's fields and starts nothing; the caller then clicks or presses a key. The
    // password is emptied to suit root.
    void setEdits(const QString& host, const QString& sql) {
        c()->edHost->setText(host);
        c()->edLog->setText(QStringLiteral("root"));
        c()->edPass->clear();
        c()->edDB->setText(QStringLiteral("t_schema"));
        c()->memSQL->setPlainText(sql);
    }

private slots:
    // A failure here makes Qt Test skip the test functions, so without a server the reason is
    // reported once.
    void initTestCase() {
        const QString why = TestServer::unavailableReason();
        QVERIFY2(why.isEmpty(), qPrintable(why));
        m_admin = std::make_unique<Admin>();
    }

    // Runs before each test function and each data row. The unqualified CREATE statements rely on
    // freshDatabase() leaving t_schema as the admin's current database.
    // loadReadsTablesColumnsAndRoutines() counts what is made here, three tables and views and two
    // routines, so an object added here changes its numbers.
    void init() {
        QVERIFY2(m_admin->freshDatabase("t_schema"), qPrintable(m_admin->error()));
        QVERIFY(m_admin->exec("CREATE TABLE user (ID INT AUTO_INCREMENT PRIMARY KEY, Name VARCHAR(50) UNIQUE, "
                              "Pass VARCHAR(50), KEY (Pass))"));
        QVERIFY(m_admin->exec("CREATE VIEW `user names` AS SELECT Name FROM user"));
        QVERIFY(m_admin->exec("CREATE TABLE `Пользователи` (`Имя` TEXT)"));
        QVERIFY(m_admin->exec("CREATE PROCEDURE tidy() BEGIN END"));
        QVERIFY(m_admin->exec("CREATE FUNCTION twice(x INT) RETURNS INT RETURN x * 2"));
        m_forms = std::make_unique<Forms>(m_dialogs);
        // Forgets what the dialogs noted while the forms opened, so that a test sees its own
        // messages.
        m_dialogs.clear();
    }

    // The forms go first, since an open console may still hold connections that the last check
    // would count. The account is dropped here because a failed check leaves its test at once,
    // before any tidying at the end of it.
    void cleanup() {
        m_forms.reset();
        m_admin->exec("DROP USER IF EXISTS 'schema_t'@'localhost'");
        QCOMPARE(m_admin->otherConnections(), 0);
    }

    void changesSchema_data() {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<bool>("changes");
        QTest::newRow("select") << QByteArray("SELECT * FROM user") << false;
        QTest::newRow("create") << QByteArray("create table t (a int)") << true;
        QTest::newRow("alter after comment") << QByteArray("/* x */ -- y\n ALTER TABLE t ADD b INT") << true;
        QTest::newRow("drop in a script") << QByteArray("SELECT 1; insert into t values (1);\nDrop view v") << true;
        QTest::newRow("rename") << QByteArray("RENAME TABLE a TO b") << true;
        QTest::newRow("word inside a string") << QByteArray("SELECT 'create table'; SELECT `drop`") << false;
        QTest::newRow("word later in a statement") << QByteArray("SELECT 1 AS create_x, 2 AS `alter`") << false;
        QTest::newRow("word in a comment") << QByteArray("# drop table t\nSELECT 1") << false;
        // The semicolon inside the body ends no statement here, since // is the delimiter by then;
        // CREATE still stands at a statement's start.
        QTest::newRow("after DELIMITER") << QByteArray("DELIMITER //\nCREATE PROCEDURE p() BEGIN SELECT 1; END//")
                                         << true;
        // The server runs the inside of such a comment, so it counts as a statement, unlike the
        // plain comments in the rows above.
        QTest::newRow("executable comment") << QByteArray("/*!50001 CREATE VIEW v AS SELECT 1 */;") << true;
        QTest::newRow("createx is no keyword") << QByteArray("CREATEX") << false;
    }
    void changesSchema() {
        QFETCH(QByteArray, sql);
        QFETCH(bool, changes);
        // The leading :: is needed: inside the class the plain name means this test method, which
        // hides the function under test.
        QCOMPARE(::changesSchema(sql), changes);
    }

    // The names as the server has them: tables and views with their columns in order, types and keys,
    // routines; a name in Cyrillic and one with a space alike.
    void loadReadsTablesColumnsAndRoutines() {
        SchemaCache cache;
        cache.setSettings(settingsFor("localhost"));
        cache.request();
        // The read runs in the background. The macro keeps the event loop turning while it polls,
        // and gives up after 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!cache.loading(), 30000);
        const auto snapshot = cache.snapshot();
        QCOMPARE(snapshot->state(), SchemaLoadState::Loaded);
        QVERIFY(snapshot->database(u"mysql") != nullptr);
        QVERIFY(snapshot->database(u"information_schema") != nullptr);
        const SchemaDatabase* names = snapshot->names(u"t_schema");
        QVERIFY(names);
        QCOMPARE(snapshot->database(u"t_schema")->state, SchemaLoadState::Loaded);
        // The view counts as a table: user, `user names` and `Пользователи` make 3.
        QCOMPARE(names->tableCount(), 3);
        const int user = names->tableIndex(u"user");
        QVERIFY(user >= 0);
        // The lookup ignores case, and both spellings must lead to the same index.
        QCOMPARE(names->tableIndex(u"USER"), user);
        QVERIFY(!names->isView(user));
        QCOMPARE(names->columnCount(user), 3);
        QCOMPARE(names->column(user, 0).name, u"ID");
        QCOMPARE(names->column(user, 0).type, u"int(11)");
        QCOMPARE(names->column(user, 0).key, ColumnKey::Primary);
        QCOMPARE(names->column(user, 1).name, u"Name");
        QCOMPARE(names->column(user, 1).type, u"varchar(50)");
        QCOMPARE(names->column(user, 1).key, ColumnKey::Unique);
        // Pass has a plain KEY, which allows duplicates, so its kind differs from that of the
        // UNIQUE Name.
        QCOMPARE(names->column(user, 2).key, ColumnKey::Multiple);
        const int view = names->tableIndex(u"user names");
        QVERIFY(view >= 0);
        QVERIFY(names->isView(view));
        QCOMPARE(names->columnCount(view), 1);
        const int cyrillic = names->tableIndex(u"Пользователи");
        QVERIFY(cyrillic >= 0);
        QCOMPARE(names->column(cyrillic, 0).name, u"Имя");
        QCOMPARE(names->routineCount(), 2);
        QCOMPARE(names->routineName(0), u"tidy");
        QCOMPARE(names->routineKind(0), RoutineKind::Procedure);
        QCOMPARE(names->routineName(1), u"twice");
        QCOMPARE(names->routineKind(1), RoutineKind::Function);
        // Another database only when asked for, once.
        QVERIFY(!snapshot->names(u"mysql"));
        // Two requests in a row must raise this counter by one: the second finds the database
        // already marked as loading.
        const int loads = cache.loadsStarted();
        cache.request(QStringLiteral("mysql"));
        cache.request(QStringLiteral("mysql"));
        QCOMPARE(cache.snapshot()->database(u"mysql")->state, SchemaLoadState::Loading);
        QTRY_VERIFY_WITH_TIMEOUT(!cache.loading(), 30000);
        QCOMPARE(cache.loadsStarted(), loads + 1);
        QVERIFY(cache.snapshot()->names(u"mysql"));
        QVERIFY(cache.snapshot()->names(u"mysql")->tableIndex(u"user") >= 0);
        // The names held before stay the same objects.
        QCOMPARE(cache.snapshot()->names(u"t_schema"), names);
    }

    // The console reads the names after its first run, and again after its own CREATE TABLE; a run that
    // changes nothing reads nothing.
    void consoleCreateTableReloads_data() {
        // 0 runs a lone statement through the button's handler, 1 runs a script through the script
        // key's handler.
        QTest::addColumn<int>("how");
        QTest::newRow("statement") << 0;
        QTest::newRow("script") << 1;
    }
    void consoleCreateTableReloads() {
        QFETCH(int, how);
        SchemaCache& cache = c()->schemaCache();
        setEdits(QStringLiteral("localhost"), QStringLiteral("SELECT 1"));
        c()->btnConnectClick();
        // The first run sets off the read. Waiting for the table and then for the end of loading
        // leaves the counter still, so the comparison after the second run is exact.
        QTRY_VERIFY_WITH_TIMEOUT(hasTable(cache, QStringLiteral("t_schema"), QStringLiteral("user")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!cache.loading(), 30000);
        const int loads = cache.loadsStarted();
        c()->btnConnectClick();
        QCOMPARE(cache.loadsStarted(), loads);
        QVERIFY(!hasTable(cache, QStringLiteral("t_schema"), QStringLiteral("fresh_one")));
        c()->memSQL->setPlainText(QStringLiteral("SELECT 2; CREATE TABLE fresh_one (a INT)"));
        if (how == 0) {
            // The button sends the text as one statement, so here the CREATE must stand alone; the
            // script keeps it in second place, after a SELECT.
            c()->memSQL->setPlainText(QStringLiteral("CREATE TABLE fresh_one (a INT)"));
            c()->btnConnectClick();
        } else {
            c()->runScriptKey();
        }
        QTRY_VERIFY_WITH_TIMEOUT(hasTable(cache, QStringLiteral("t_schema"), QStringLiteral("fresh_one")), 30000);
        QVERIFY(hasTable(cache, QStringLiteral("t_schema"), QStringLiteral("user")));
    }

    // A read that fails (the account's password changed) keeps the names read before and says why.
    void failedLoadKeepsOldNames() {
        QVERIFY(m_admin->exec("CREATE USER 'schema_t'@'localhost' IDENTIFIED BY 'first'"));
        QVERIFY(m_admin->exec("GRANT ALL ON t_schema.* TO 'schema_t'@'localhost'"));
        SchemaCache cache;
        // The cache keeps the password 'first'. When the account changes to 'second', the next
        // login by the same settings is refused.
        cache.setSettings(settingsFor("localhost", "schema_t", "first"));
        cache.request();
        QTRY_VERIFY_WITH_TIMEOUT(!cache.loading(), 30000);
        QVERIFY(hasTable(cache, QStringLiteral("t_schema"), QStringLiteral("user")));
        QVERIFY(m_admin->exec("ALTER USER 'schema_t'@'localhost' IDENTIFIED BY 'second'"));
        // The names already held are marked stale, then reload() starts a new read over them.
        cache.markStale();
        cache.reload();
        QTRY_VERIFY_WITH_TIMEOUT(!cache.loading(), 30000);
        const auto snapshot = cache.snapshot();
        QCOMPARE(snapshot->state(), SchemaLoadState::Failed);
        QVERIFY2(snapshot->failure().contains(QStringLiteral("Access denied")), qPrintable(snapshot->failure()));
        // The reason must fit on one line and must not contain the password that was tried.
        QVERIFY(!snapshot->failure().contains(u'\n'));
        QVERIFY(!snapshot->failure().contains(QStringLiteral("first")));
        const SchemaSnapshot::Database* database = snapshot->database(u"t_schema");
        QVERIFY(database);
        // The failure shows at both levels, in the snapshot and in the database, yet the
        // database's names are still there to look up.
        QCOMPARE(database->state, SchemaLoadState::Failed);
        QVERIFY(database->names);
        QVERIFY(database->names->tableIndex(u"user") >= 0);
        // Asking again sends nothing: a key never retries a failed read.
        const int loads = cache.loadsStarted();
        cache.request();
        cache.request(QStringLiteral("t_schema"));
        QCOMPARE(cache.loadsStarted(), loads);
    }

    // While a read of the names waits on a server that sends nothing, the console's F9 runs at once.
    void slowServerLeavesRunsFree() {
        FaultyPeer peer(NetFault::ThrottledRelay);
        QVERIFY2(peer.ok(), qPrintable(peer.error()));
        SchemaCache cache;
        {
            // The gate holds the read's worker until this block ends. The relay is stopped
            // meanwhile, so the read cannot slip through before the server falls silent.
            const WorkerAction::TestGate gate;
            cache.setSettings(settingsFor(peer.host()));
            cache.request();
            QTRY_COMPARE_WITH_TIMEOUT(gate.held(), 1, 30000);
            peer.setRelayRate(0);
        }
        QVERIFY(cache.loading());
        QCOMPARE(cache.snapshot()->state(), SchemaLoadState::Loading);

        showActive(c());
        // The console goes straight to localhost and has a cache of its own; the stalled relay
        // serves just the local cache above.
        setEdits(QStringLiteral("localhost"), QStringLiteral("SELECT 'ran' AS x"));
        QTest::keyClick(c()->memSQL, Qt::Key_F9);
        // Checked right after the key with no polling: the run must be over when keyClick()
        // returns. The check below then shows that the read was still waiting all that time.
        QVERIFY2(c()->memLog->toPlainText().contains(QStringLiteral("Результат: число строк = 1")),
                 qPrintable(c()->memLog->toPlainText()));
        QVERIFY(cache.loading());

        // Lifts the limit on the relay. The read must now finish normally, so the wait had not
        // broken it.
        peer.setRelayRate(-1);
        QTRY_VERIFY_WITH_TIMEOUT(!cache.loading(), 30000);
        QVERIFY(hasTable(cache, QStringLiteral("t_schema"), QStringLiteral("user")));
    }

    // Closing the console stops its read of the names where it waits: its connection is closed, nothing is
    // left running.
    void closingTheWindowStopsTheLoad() {
        FaultyPeer peer(NetFault::ThrottledRelay);
        QVERIFY2(peer.ok(), qPrintable(peer.error()));
        showActive(c());
        SchemaCache& cache = c()->schemaCache();
        {
            const WorkerAction::TestGate gate;
            // Here the console itself goes through the relay. Its click returns with the gate
            // still closed, so the one held worker is the read of names that follows the run.
            setEdits(QString::fromUtf8(peer.host()), QStringLiteral("SELECT 1"));
            c()->btnConnectClick();
            QTRY_COMPARE_WITH_TIMEOUT(gate.held(), 1, 30000);
            peer.setRelayRate(0);
        }
        QVERIFY(cache.loading());
        // The run's own connection has ended by now, and the one left belongs to the read.
        QTRY_COMPARE_WITH_TIMEOUT(peer.openConnections(), 1, 30000);
        c()->close();
        // No waiting here: close() itself must end the loading. The relay still passes nothing, so
        // an answer from the server cannot have ended it. The socket and the worker thread may
        // take a little longer, hence the timeouts below.
        QVERIFY(!cache.loading());
        QTRY_COMPARE_WITH_TIMEOUT(peer.openConnections(), 0, 30000);
        QVERIFY(WorkerAction::waitForWorkers(std::chrono::seconds(30)));
    }
};

// Builds main(), which calls initMain() before it creates the application. The .moc include has to
// follow, because a Q_OBJECT class defined in a .cpp file needs its generated code in the same
// file.
QTEST_MAIN(TestSchema)
#include "tst_schema.moc"
