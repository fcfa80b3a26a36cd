// Server actions that hang on the network or the server: the windows keep painting, the progress window
// stops the action at once with the usual failure output, no connection is left, input given meanwhile
// starts nothing, and the next action works. Then the connect time-out on its own.
#include "ActionChecks.h"
#include "BrowserFixture.h"
#include "FormChecks.h"
#include "Forms.h"
#include "LateAnswer.h"
#include "NetFaults.h"
#include "ScriptedDialogs.h"
#include "TestServer.h"
#include "WindowTest.h"
#include "core/WorkerAction.h"
#include "core/browser/BrowserState.h"
#include "core/connect/ConnectTimeout.h"
#include "core/connect/TlsSettings.h"
#include "core/picture/PictureText.h"
#include "unmain1.h"
#include "unusershow.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <optional>

using TestServer::Admin;

namespace {

// start() turns each value into one button press, and reported() splits them in two: ConsoleRun is
// judged by the console's log, both browser actions by the messages in the scripted dialogs.
enum class Action { ConsoleRun, BrowserNext, BrowserUpdate };
// HeldStatement: the test's LOCK TABLES holds the action's statement; SleepingStatement: the console's
// statement sleeps while its rows are read. The others are NetFault's peers, in its order.
enum class Fault { HeldStatement, SilentGreeting, TlsStall, FullQueue, ThrottledRelay, SleepingStatement };
enum class StopBy { Escape, Button, CloseButton };

} // namespace

// QTest::addColumn and QFETCH carry these types in a QVariant, which needs them declared as
// metatypes. The macro specialises a template of Qt, so it has to stand at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(StopBy)
Q_DECLARE_METATYPE(NetFault)

class TestStop : public WindowTest {
    Q_OBJECT

public:
    // QTEST_MAIN calls initMain before it constructs the application object, so the TLS
    // environment is set before any test, window or connection exists.
    static void initMain() { initTlsEnvironment(); }

private:
    const QByteArray m_big = noisyJpeg(900, 800, 90); // about 2 MB of picture text

    QStringList log() const { return c()->memLog->toPlainText().split(u'\n'); }
    QByteArray table() { return m_admin->value("SELECT GROUP_CONCAT(ID, Name, MD5(Foto) ORDER BY ID) FROM user"); }

    void useHost(const QByteArray& host) {
        c()->edHost->setText(QString::fromLatin1(host));
        qputenv("DBCONSOLE_BROWSER_HOST", host);
    }
    // Clicks the action's button; returns when the action has ended.
    void start(Action action) {
        switch (action) {
        case Action::ConsoleRun:
            c()->btnConnect->click();
            break;
        case Action::BrowserNext:
            b()->btnPlus->click();
            break;
        case Action::BrowserUpdate:
            b()->btnUpdate->click();
            break;
        }
    }
    // What the action reported: the console's connect failure or its last two lines, or the browser's messages.
    QStringList reported(Action action) const {
        if (action != Action::ConsoleRun)
            return m_dialogs.texts();
        const QStringList lines = log();
        return lines.first() == u"Не могу подключиться к MySQL." ? lines : lines.mid(lines.size() - 2);
    }
    // Each line starts as expected; the rest is the library's or the server's own wording.
    static bool startsAsExpected(const QStringList& lines, const QStringList& starts) {
        if (lines.size() != starts.size())
            return false;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (!lines[i].startsWith(starts[i]))
                return false;
        return true;
    }
    // The action has reached the point where the fault holds it: its statement waits on the server, or the
    // peer holds its connect at the fault's phase, or the picture is on its way through the slow relay.
    bool heldByFault(Fault fault, const std::optional<FaultyPeer>& peer) {
        switch (fault) {
        case Fault::HeldStatement:
            return m_admin->others("STATE LIKE 'Waiting for table%'") == 1;
        case Fault::SleepingStatement:
            return m_admin->others("INFO LIKE '%SLEEP(30)%'") == 1;
        case Fault::SilentGreeting:
            return peer->acceptedConnections() == 1;
        case Fault::TlsStall:
            return peer->tlsHellos() == 1;
        case Fault::FullQueue:
            // Nothing to see: the request goes unanswered in the kernel until the stop.
            return true;
        case Fault::ThrottledRelay:
            // More than a login takes, far less than the picture's megabytes.
            return peer->relayedBytes() > 64 * 1024;
        }
        return false;
    }

private slots:
    void initTestCase() { connectAdminWithOwnProfile("t_stop"); }

    void init() {
        const QByteArray picture = (m_big.toBase64() + "\r\n").toHex();
        freshUserTable(*m_admin, "t_stop", "('ann', 'a', 'Пусто'), ('bob', 'b', X'" + picture + "')");
        if (QTest::currentTestFailed())
            return;
        openForms();
        c()->edLog->setText(QStringLiteral("root"));
        c()->edPass->clear();
        c()->edDB->setText(QStringLiteral("t_stop"));
        useHost("localhost");
        b()->ConnectUser(SqlStatement::none(), recordWindowQuery(0));
        QCOMPARE(browserDisplay(b()), QStringLiteral("1|ann|a|ПУСТО|none"));
        m_dialogs.clear();
    }

    void cleanup() {
        m_forms.reset();
        qunsetenv("DBCONSOLE_CONNECT_TIMEOUT");
        qunsetenv("DBCONSOLE_BROWSER_HOST");
        // A test that fails early leaves before its own UNLOCK TABLES. Without this one the lock
        // would outlast it; when no lock is held the statement does nothing.
        QVERIFY(m_admin->exec("UNLOCK TABLES"));
    }

    void stopEndsTheActionAndTheNextOneWorks_data() {
        QTest::addColumn<Action>("action");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<StopBy>("stopBy");
        QTest::addColumn<QStringList>("output"); // the log's last lines or the browser's one message

        // The console writes two lines for a failure, the browser shows one message, hence
        // separate lists. Entries that end in "Ошибка: " are prefixes, completed by text the test
        // does not fix.
        const QStringList killed{"<<-- Не могу выполнить этот запрос -->>",
                                 "<<-- Ошибка: Query execution was interrupted -->>"};
        const QStringList noConnect{"Не могу подключиться к MySQL.", "Ошибка: "};
        const QStringList broken{"<<-- Не могу выполнить этот запрос -->>", "<<-- Ошибка: "};
        const QStringList cycleKilled{"<<-- Ошибка: Query execution was interrupted -->>"};
        const QStringList cycleNoConnect{"Не могу подключиться к MySQL."};
        const struct {
            const char* name;
            Fault fault;
            StopBy stopBy;
            QStringList console;
            QStringList browser;
        } faults[] = {
            {"held statement", Fault::HeldStatement, StopBy::Escape, killed, cycleKilled},
            {"silent greeting", Fault::SilentGreeting, StopBy::Button, noConnect, cycleNoConnect},
            {"TLS stall", Fault::TlsStall, StopBy::CloseButton, noConnect, cycleNoConnect},
            {"unanswered connect", Fault::FullQueue, StopBy::Escape, noConnect, cycleNoConnect},
            {"throttled relay", Fault::ThrottledRelay, StopBy::Button, broken, {"<<-- Ошибка: "}},
        };
        const struct {
            const char* name;
            Action action;
        } actions[] = {{"console", Action::ConsoleRun}, {"->", Action::BrowserNext}, {"update", Action::BrowserUpdate}};
        // Three actions times five faults give 15 rows. The sleeping statement is added once, for
        // the console, because there the test can type the SQL itself.
        for (const auto& a : actions)
            for (const auto& f : faults)
                QTest::addRow("%s, %s", a.name, f.name)
                    << a.action << f.fault << f.stopBy << (a.action == Action::ConsoleRun ? f.console : f.browser);
        QTest::addRow("console, sleeping statement")
            << Action::ConsoleRun << Fault::SleepingStatement << StopBy::CloseButton << killed;
    }

    void stopEndsTheActionAndTheNextOneWorks() {
        QFETCH(Action, action);
        QFETCH(Fault, fault);
        QFETCH(StopBy, stopBy);
        QFETCH(QStringList, output);

        // A connect the stop failed to end would last its full time-out: far beyond the stop's margin below.
        qputenv("DBCONSOLE_CONNECT_TIMEOUT", "60");
        std::optional<FaultyPeer> peer;
        if (fault == Fault::HeldStatement) {
            QVERIFY(m_admin->exec("LOCK TABLES user WRITE"));
        } else if (fault != Fault::SleepingStatement) {
            peer.emplace(static_cast<NetFault>(static_cast<int>(fault) - 1));
            QVERIFY2(peer->ok(), qPrintable(peer->error()));
            // Fast enough for the connect, a minute for the picture either way.
            if (fault == Fault::ThrottledRelay)
                peer->setRelayRate(40000);
            useHost(peer->host());
        }
        if (action == Action::ConsoleRun)
            c()->memSQL->setPlainText(fault == Fault::ThrottledRelay ? QStringLiteral("SELECT Foto FROM user")
                                      : fault == Fault::SleepingStatement
                                          ? QStringLiteral("SELECT ID FROM user WHERE SLEEP(30) = 0")
                                          : QStringLiteral("SELECT ID FROM user"));
        if (action == Action::BrowserUpdate)
            b()->Image1->setPicture(Picture::fromJpegData(m_big));
        const QByteArray before = table();

        // The person acts once the progress window is up and the action is held by the fault.
        QElapsedTimer sinceStop;
        bool sawProgress = false;
        WhenReady person([&] { return progressWindow() && heldByFault(fault, peer); },
                         [&] {
                             QWidget* progress = progressWindow();
                             sawProgress = progress != nullptr;
                             // Input meant for the windows is dropped, not run after the action.
                             QTest::mouseClick(c()->btnConnect, Qt::LeftButton);
                             QTest::mouseClick(b()->btnPlus, Qt::LeftButton);
                             QTest::keyClick(c(), Qt::Key_F9);
                             sinceStop.start();
                             if (!progress)
                                 return;
                             if (stopBy == StopBy::Escape)
                                 QTest::keyClick(progress, Qt::Key_Escape);
                             else if (stopBy == StopBy::Button)
                                 QTest::mouseClick(progress->findChild<QPushButton*>(QStringLiteral("btnStop")),
                                                   Qt::LeftButton);
                             else
                                 progress->close();
                         });
        {
            // A GUI thread that waited on the network would not paint until the fault ended, tens of seconds
            // or never; what it does itself around the action stays far below the margin, sanitizers and
            // two busy cores included.
            const GapMeter gaps;
            start(action);
            QVERIFY2(gaps.longest() <= 2000, qPrintable(QString::number(gaps.longest())));
        }
        QVERIFY(person.cameReady);
        QVERIFY(sawProgress);
        // At once, against a fault that holds for a minute or more: seconds of margin.
        QVERIFY2(sinceStop.elapsed() < 10000, qPrintable(QString::number(sinceStop.elapsed())));
        QVERIFY(!progressWindow());

        QVERIFY2(startsAsExpected(reported(action), output), qPrintable(reported(action).join(u'\n')));
        QCOMPARE(RecordPos, action == Action::BrowserNext ? 1u : 0u);
        // Nothing half-written: the update happened whole or not at all.
        const QByteArray after = table();
        QVERIFY(after == before || action == Action::BrowserUpdate);
        if (action == Action::BrowserUpdate)
            QCOMPARE(m_admin->value("SELECT MD5(Foto) = MD5('Пусто') OR LENGTH(Foto) = " +
                                    QByteArray::number(m_big.toBase64().size() + 2) + " FROM user WHERE ID = 1"),
                     QByteArray("1"));

        QVERIFY(m_admin->exec("UNLOCK TABLES"));
        QCOMPARE(m_admin->otherConnections(), 0);
        if (peer)
            QTRY_COMPARE_WITH_TIMEOUT(peer->openConnections(), 0, 15000);

        // The next action works.
        peer.reset();
        useHost("localhost");
        m_dialogs.clear();
        RecordPos = 0;
        c()->memSQL->setPlainText(QStringLiteral("SELECT ID FROM user"));
        start(action);
        if (action == Action::ConsoleRun)
            QCOMPARE(log().last(), QStringLiteral("Результат: число столбцов = 1"));
        else
            QVERIFY2(m_dialogs.messages.isEmpty(), qPrintable(m_dialogs.texts().join(u'\n')));
    }

    // The console's own close button during a statement: the statement is stopped as the progress window's
    // stop does it, the run's log is shown, and then the program ends, with no connection left behind.
    void closingTheConsoleDuringARunEndsTheProgram() {
        c()->show();
        QVERIFY(QTest::qWaitForWindowExposed(c()));
        c()->memSQL->setPlainText(QStringLiteral("SELECT SLEEP(30)"));
        QElapsedTimer sinceClose;
        bool consoleBlocked = true;
        QTimer gate;
        connect(&gate, &QTimer::timeout, this, [&] {
            // Closed once the statement runs on the server and the progress window is up.
            if (sinceClose.isValid() || !progressWindow() ||
                m_admin->value("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = 'SELECT SLEEP(30)'") !=
                    "1")
                return;
            // Nothing may hold the console back, or the window system's close would never reach it.
            consoleBlocked = QGuiApplication::modalWindow() != nullptr;
            sinceClose.start();
            c()->windowHandle()->close(); // as the title bar's button does
        });
        gate.start(20);
        bool gaveUp = false;
        QTimer::singleShot(45000, this, [&] {
            gaveUp = true;
            QCoreApplication::quit();
        });
        QTimer::singleShot(0, c()->btnConnect, &QPushButton::click);
        QCoreApplication::exec(); // the program's event loop, which the console's close ends
        const qint64 took = sinceClose.elapsed();
        QVERIFY(!gaveUp);
        QVERIFY(sinceClose.isValid());
        QVERIFY2(took < 5000, qPrintable(QString::number(took)));
        QVERIFY(!consoleBlocked);
        QVERIFY(!c()->isVisible());
        QVERIFY(log().contains(QStringLiteral("Выполняю запрос: SELECT SLEEP(30)")));
        QVERIFY(WorkerAction::waitForWorkers(std::chrono::seconds(2)));
        QCOMPARE(m_admin->otherConnections(), 0);
    }

    void connectTimeOut_data() {
        QTest::addColumn<Action>("action");
        QTest::addColumn<NetFault>("fault");
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<QString>("error"); // the console's error line starts so; empty: any library text

        // Four cases for each of the two windows. The error column matters to the console alone,
        // since the browser shows one fixed message whatever the cause.
        for (const Action action : {Action::ConsoleRun, Action::BrowserNext}) {
            const char* name = action == Action::ConsoleRun ? "console" : "->";
            QTest::addRow("%s, silent greeting", name)
                << action << NetFault::SilentGreeting << QByteArray("1") << QStringLiteral("Ошибка: Lost connection");
            QTest::addRow("%s, TLS stall", name) << action << NetFault::TlsStall << QByteArray("1") << QString();
            QTest::addRow("%s, unanswered connect", name)
                << action << NetFault::FullQueue << QByteArray("1") << QStringLiteral("Ошибка: Can't connect");
            QTest::addRow("%s, not a number", name)
                << action << NetFault::SilentGreeting << QByteArray("1.5")
                << QStringLiteral("Ошибка: DBCONSOLE_CONNECT_TIMEOUT: \"1.5\" is not a whole number of seconds");
        }
    }

    // Each phase of a connect is bounded by the setting; a setting that is no whole number refuses the connect
    // before anything reaches the network.
    void connectTimeOut() {
        QFETCH(Action, action);
        QFETCH(NetFault, fault);
        QFETCH(QByteArray, setting);
        QFETCH(QString, error);

        FaultyPeer peer(fault);
        QVERIFY2(peer.ok(), qPrintable(peer.error()));
        useHost(peer.host());
        qputenv("DBCONSOLE_CONNECT_TIMEOUT", setting);
        c()->memSQL->setPlainText(QStringLiteral("SELECT 1"));
        QElapsedTimer clock;
        clock.start();
        start(action);
        // The setting's second, not the default's ten: the margin stays below the default.
        QVERIFY2(clock.elapsed() < 1000 * (ConnectTimeout::Default - 2), qPrintable(QString::number(clock.elapsed())));
        if (action == Action::ConsoleRun) {
            QCOMPARE(log().size(), 2);
            QCOMPARE(log()[0], QStringLiteral("Не могу подключиться к MySQL."));
            QVERIFY2(log()[1].startsWith(error.isEmpty() ? QStringLiteral("Ошибка: ") : error), qPrintable(log()[1]));
        } else {
            QCOMPARE(m_dialogs.texts(), QStringList{QStringLiteral("Не могу подключиться к MySQL.")});
        }
        if (setting == "1.5" && fault != NetFault::FullQueue)
            QCOMPARE(peer.acceptedConnections(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(peer.openConnections(), 0, 15000);
    }
};

QTEST_MAIN(TestStop)
#include "tst_stop.moc"
