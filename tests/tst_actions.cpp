// The action machinery as a person meets it: a failed browser cycle's message box answered after a second
// and a half is on top, takes the answer and lets the window go; a held Escape opens one kill connection; an
// assistive tool's press during an action starts nothing; and the stop state machine's corners (a socket per
// address, a stop after the end, a kill statement that stalls, exit with a worker still running).
#include "ActionChecks.h"
#include "BrowserFixture.h"
#include "Forms.h"
#include "LateAnswer.h"
#include "NetFaults.h"
#include "ScriptedDialogs.h"
#include "TestServer.h"
#include "WindowTest.h"
#include "core/browser/BrowserState.h"
#include "core/connect/ClientSession.h"
#include "core/connect/ServerAction.h"
#include "core/connect/TlsSettings.h"
#include "core/console/ConsoleRun.h"
#include "toolkit/Dialogs.h"
#include "unmain1.h"
#include "unusershow.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using TestServer::Admin;

namespace {

enum class Failure { WrongPassword, UnknownDatabase, ServerStopped, RefusedPort, UnknownHost };

QByteArray connectionsMade(Admin& admin) {
    return admin.value(
        "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = 'CONNECTIONS'");
}

// An action whose stop only raises the flag, for the machinery's own corners.
class FlagAction : public WorkerAction {
public:
    explicit FlagAction(bool givesUp) : m_givesUp(givesUp) {}
    [[nodiscard]] QString doing() const override { return QStringLiteral("test"); }

protected:
    bool beginStop() override { return m_givesUp; }

private:
    bool m_givesUp;
};

// Whether the far end of a socket pair saw its peer shut down (reads end of file at once).
bool sawShutDown(int farEnd) {
    pollfd wanted{farEnd, POLLIN, 0};
    if (poll(&wanted, 1, 0) != 1)
        return false;
    char byte;
    return recv(farEnd, &byte, 1, MSG_DONTWAIT) == 0;
}

} // namespace

Q_DECLARE_METATYPE(Failure)

class TestActions : public WindowTest {
    Q_OBJECT

public:
    static void initMain() { initTlsEnvironment(); }

private:
    QtDialogs m_realDialogs;

    void sandbox(const QString& command) {
        QString out;
        QVERIFY2(TestServer::runSandboxScript({command}, out), qPrintable(out));
    }
    void consoleSettings() {
        c()->edHost->setText(QStringLiteral("localhost"));
        c()->edLog->setText(QStringLiteral("root"));
        c()->edPass->clear();
        c()->edDB->setText(QStringLiteral("t_actions"));
    }

private slots:
    void initTestCase() {
        connectAdminWithOwnProfile("t_actions");
        qputenv("DBCONSOLE_CONNECT_TIMEOUT", "3");
    }

    void init() { freshUserTable(*m_admin, "t_actions", "('ann', 'a', 'Пусто'), ('bob', 'b', 'Пусто')"); }

    void cleanup() {
        m_forms.reset();
        qunsetenv("DBCONSOLE_BROWSER_HOST");
        qunsetenv("DBCONSOLE_BROWSER_PASSWORD");
        qputenv("DBCONSOLE_BROWSER_DATABASE", "t_actions");
        if (!m_admin || !m_admin->ok()) {
            sandbox(QStringLiteral("start"));
            m_admin = std::make_unique<Admin>();
        }
        QVERIFY(m_admin->exec("UNLOCK TABLES"));
    }

    void failedCycleBoxIsAnsweredLate_data() {
        QTest::addColumn<Failure>("failure");
        QTest::newRow("wrong password") << Failure::WrongPassword;
        QTest::newRow("unknown database") << Failure::UnknownDatabase;
        QTest::newRow("server stopped") << Failure::ServerStopped;
        QTest::newRow("refused port") << Failure::RefusedPort;
        QTest::newRow("unknown host") << Failure::UnknownHost;
    }

    // The box comes up within milliseconds and is answered after 1.5 s: the progress window never covers
    // it, it takes Enter, and the window answers again at once with no connection left. "At once" is well
    // under the 3 s a further connect attempt could take here; a key the box ignored shows as forced.
    void failedCycleBoxIsAnsweredLate() {
        QFETCH(Failure, failure);
        openForms(m_realDialogs);
        switch (failure) {
        case Failure::WrongPassword:
            qputenv("DBCONSOLE_BROWSER_PASSWORD", "wrong");
            break;
        case Failure::UnknownDatabase:
            qputenv("DBCONSOLE_BROWSER_DATABASE", "t_no_such_database");
            break;
        case Failure::ServerStopped:
            m_admin.reset();
            sandbox(QStringLiteral("stop"));
            break;
        case Failure::RefusedPort:
            qputenv("DBCONSOLE_BROWSER_HOST", "127.0.0.9");
            break;
        case Failure::UnknownHost:
            qputenv("DBCONSOLE_BROWSER_HOST", "no-such-host.invalid");
            break;
        }
        LateAnswer person(1500);
        b()->btnPlus->click();
        QVERIFY(person.answered.isValid());
        QVERIFY(!person.forced);
        QVERIFY2(person.answered.elapsed() < 3000, qPrintable(QString::number(person.answered.elapsed())));
        QCOMPARE(person.text, QStringLiteral("Не могу подключиться к MySQL."));
        QVERIFY(person.wasOnTop);
        QVERIFY(!person.progressShown);
        QVERIFY(!WorkerAction::running());
        QVERIFY(!progressWindow());
        // The step counts as taken, as with any failed cycle.
        QCOMPARE(RecordPos, 1u);

        if (failure == Failure::ServerStopped) {
            sandbox(QStringLiteral("start"));
            m_admin = std::make_unique<Admin>();
        }
        QCOMPARE(m_admin->otherConnections(), 0);
    }

    // A held Escape during a long statement: one connection to kill it, the statement stops, the log says so.
    void repeatedStopsOpenOneKillConnection() {
        openForms();
        consoleSettings();
        c()->memSQL->setPlainText(QStringLiteral("SELECT SLEEP(30)"));
        const qlonglong before = connectionsMade(*m_admin).toLongLong();
        const int namesLoads = c()->schemaCache().loadsStarted();
        QElapsedTimer sinceStop;
        WhenReady person([&] { return progressWindow() && m_admin->others("INFO = 'SELECT SLEEP(30)'") == 1; },
                         [&] {
                             QWidget* progress = progressWindow();
                             QVERIFY(progress);
                             sinceStop.start();
                             for (int i = 0; i < 30; ++i)
                                 QTest::keyPress(progress->windowHandle(), Qt::Key_Escape, Qt::NoModifier);
                             QTest::keyRelease(progress->windowHandle(), Qt::Key_Escape, Qt::NoModifier);
                             progress->close();
                         });
        c()->btnConnect->click();
        QVERIFY(person.cameReady);
        // Against a 30 s statement: seconds of margin still tell a stop from its end.
        QVERIFY2(sinceStop.elapsed() < 10000, qPrintable(QString::number(sinceStop.elapsed())));
        const QStringList log = c()->memLog->toPlainText().split(u'\n');
        QCOMPARE(log.mid(log.size() - 2),
                 (QStringList{QStringLiteral("<<-- Не могу выполнить этот запрос -->>"),
                              QStringLiteral("<<-- Ошибка: Query execution was interrupted -->>")}));
        // The run's own connection and one kill connection, and the names' load that follows a first run.
        QTRY_VERIFY(!c()->schemaCache().loading());
        QCOMPARE(connectionsMade(*m_admin).toLongLong() - before, 2 + c()->schemaCache().loadsStarted() - namesLoads);
        QCOMPARE(m_admin->otherConnections(), 0);
    }

    // An assistive tool's press on a button is a timer-driven click: during an action it starts nothing.
    void pressActionDuringAnActionStartsNothing() {
        openForms();
        consoleSettings();
        c()->memSQL->setPlainText(QStringLiteral("SELECT Name FROM user ORDER BY ID"));
        QVERIFY(m_admin->exec("LOCK TABLES user WRITE"));
        const qlonglong before = connectionsMade(*m_admin).toLongLong();
        const int namesLoads = c()->schemaCache().loadsStarted();
        const std::initializer_list<QAbstractButton*> buttons{c()->btnConnect, c()->btnUser, b()->btnPlus,
                                                              b()->btnInsert};
        const auto pressing = [&] {
            return std::any_of(buttons.begin(), buttons.end(), [](auto* button) { return button->isDown(); });
        };
        // The presses come while the statement waits for the table; the table is let go once every press
        // has become its click, so each click lands inside the action.
        int pressed = 0;
        WhenReady tool([&] { return m_admin->others("STATE LIKE 'Waiting for table%'") == 1; },
                       [&] {
                           for (QWidget* button : buttons) {
                               QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
                               if (face && face->actionInterface()) {
                                   face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                                   ++pressed;
                               }
                           }
                       });
        bool clickedInside = false;
        WhenReady release([&] { return tool.taken && !pressing(); },
                          [&] {
                              clickedInside = WorkerAction::running();
                              QVERIFY(m_admin->exec("UNLOCK TABLES"));
                          });
        c()->btnConnect->click();
        QVERIFY(tool.cameReady);
        QCOMPARE(pressed, 4);
        QVERIFY(release.cameReady);
        QVERIFY(clickedInside);
        // Whatever the clicks posted has had its chance to run: a marker posted now runs after it.
        bool marker = false;
        QMetaObject::invokeMethod(
            c(), [&] { marker = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(marker);
        // The run's own connection, and the one the names' load that follows a first run opens, if any.
        QTRY_VERIFY(!c()->schemaCache().loading());
        QCOMPARE(connectionsMade(*m_admin).toLongLong() - before, 1 + c()->schemaCache().loadsStarted() - namesLoads);
        QCOMPARE(c()->memLog->toPlainText().split(u'\n').last(), QStringLiteral("Результат: число столбцов = 1"));
        QVERIFY(!b()->isVisible());
        QCOMPARE(m_admin->value("SELECT COUNT(*) FROM user"), QByteArray("2"));
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    // A stop that lands once the work's connection has closed changes nothing: a committed insert is
    // reported as done, never as a connect that was stopped.
    void stopAfterTheEndChangesNothing() {
        const ConnectTarget target{{"localhost", "root", "", "t_actions"}, TlsSettings(), ConnectTimeout()};
        ServerAction action(target);
        bool inserted = false;
        std::atomic<bool> stopped{false};
        const WorkerAction::Result result = action.exec([&] {
            {
                ClientSession session(target.credentials, target.tls, target.timeout);
                inserted = session.connection() &&
                           mysql_query(session.connection(), "INSERT INTO user (Name) VALUES ('carl')") == 0;
            }
            // The connection is closed; the stop arrives while the worker is still winding down: the worker
            // waits until it has.
            QMetaObject::invokeMethod(
                &action,
                [&] {
                    action.stop();
                    stopped = true;
                },
                Qt::QueuedConnection);
            for (int i = 0; i < 30000 && !stopped; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        QVERIFY(stopped);
        QVERIFY(inserted);
        QCOMPARE(result, WorkerAction::Result::Finished);
        QCOMPARE(action.killConnections(), 0);
        QCOMPARE(m_admin->value("SELECT COUNT(*) FROM user WHERE Name = 'carl'"), QByteArray("1"));
    }

    // The phases and what a stop does in each, on sockets of the test's own.
    void stopStateMachine() {
        int first[2];
        int second[2];
        int third[2];
        QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, first), 0);
        QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, second), 0);
        QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, third), 0);
        {
            // A host name with several addresses: each attempt's socket replaces the one kept.
            ActionControl control;
            control.socketSeen(first[0]);
            control.socketSeen(second[0]);
            QCOMPARE(control.stop(), ActionControl::Stop::SocketShut);
            QVERIFY(sawShutDown(second[1]));
            QVERIFY(!sawShutDown(first[1]));
            // The next address, tried after the stop, is shut down as soon as it is seen.
            control.socketSeen(third[0]);
            QVERIFY(sawShutDown(third[1]));
            QCOMPARE(control.stop(), ActionControl::Stop::Nothing);
        }
        {
            // A closed socket's number given to the library's next socket still counts as a new socket.
            int reused[2];
            QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, reused), 0);
            ActionControl control;
            control.socketSeen(first[0]);
            QCOMPARE(dup2(reused[0], first[0]), first[0]);
            control.socketSeen(first[0]);
            QCOMPARE(control.stop(), ActionControl::Stop::SocketShut);
            QVERIFY(sawShutDown(reused[1]));
            ::close(reused[0]);
            ::close(reused[1]);
        }
        {
            // No socket yet (a name lookup): given up; a connect that comes through later is refused.
            ActionControl control;
            QCOMPARE(control.stop(), ActionControl::Stop::GivenUp);
            QCOMPARE(control.phase(), ActionControl::Phase::GivenUp);
            QVERIFY(!control.connected(nullptr));
            control.released();
            QCOMPARE(control.phase(), ActionControl::Phase::GivenUp);
        }
        {
            // Released: nothing left to stop.
            ActionControl control;
            control.socketSeen(first[0]);
            control.released();
            QCOMPARE(control.stop(), ActionControl::Stop::Nothing);
        }
        for (const int fd : {first[0], first[1], second[0], second[1], third[0], third[1]})
            ::close(fd);
    }

    // The kill connection's statement has a time-out of its own: a server that stalls after the login
    // cannot keep it.
    void killStatementIsBounded() {
        FaultyPeer peer(NetFault::ThrottledRelay);
        QVERIFY2(peer.ok(), qPrintable(peer.error()));
        TlsSettings clear;
        clear.disable = true;
        ClientSession session({peer.host(), "root", "", "t_actions"}, clear, ConnectTimeout{2, {}}, 0,
                              ServerAction::KillTimeout);
        QVERIFY2(session.connection(), session.errorText().constData());
        peer.setRelayRate(0);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(mysql_query(session.connection(), "KILL QUERY 1") != 0);
        // Without its time-out the stalled relay would hold it for ever: a margin of many times the
        // time-out still shows the bound.
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    }

    // Exit waits for workers until they have really finished, what they held included, and no longer than
    // it was told. The work is held at a gate until the test opens it, so the stop always finds it running.
    void exitJoinsWorkers() {
        std::atomic<bool> released{false};
        std::atomic<bool> started{false};
        std::atomic<bool> open{false};
        const auto gate = [&] {
            started = true;
            while (!open)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        {
            FlagAction action(true);
            // Let go slowly, so that a wait that does not cover it returns first.
            auto held = std::shared_ptr<int>(new int(0), [&](int* p) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                released = true;
                delete p;
            });
            WhenReady stop([&] { return started.load(); }, [&] { action.stop(); });
            QCOMPARE(action.exec([held, &gate] { gate(); }), WorkerAction::Result::Abandoned);
        }
        QVERIFY(!released);
        open = true;
        QVERIFY(WorkerAction::waitForWorkers(std::chrono::seconds(30)));
        QVERIFY(released);

        started = false;
        open = false;
        FlagAction slow(true);
        WhenReady stop([&] { return started.load(); }, [&] { slow.stop(); });
        QCOMPARE(slow.exec(gate), WorkerAction::Result::Abandoned);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!WorkerAction::waitForWorkers(std::chrono::milliseconds(300)));
        // The worker stays at its gate: a wait that ignored its limit would not come back at all.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        open = true;
        QVERIFY(WorkerAction::waitForWorkers(std::chrono::seconds(30)));
    }

    // A second action asked for while one runs is refused, whoever asks.
    void secondActionIsRefused() {
        FlagAction outer(false);
        WorkerAction::Result inner = WorkerAction::Result::Finished;
        QCOMPARE(outer.exec([&] {
            WorkerAction::onGuiThread([&] {
                FlagAction second(false);
                inner = second.exec([] {});
            });
        }),
                 WorkerAction::Result::Finished);
        QCOMPARE(inner, WorkerAction::Result::Refused);
    }
};

QTEST_MAIN(TestActions)
#include "tst_actions.moc"
