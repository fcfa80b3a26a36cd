// One browser cycle against the sandbox server, seen through a view that records what it is handed: which
// calls come in which order, what a failure reports and where the cycle stops, that the connection is closed
// on every way out, and that a result taken by the view outlives the call until it is let go.
#include "BrowserFixture.h"
#include "TestServer.h"
#include "core/browser/BrowserCycle.h"
#include "core/browser/BrowserProfile.h"
#include "core/browser/BrowserState.h"
#include "core/connect/TlsSettings.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

using TestServer::Admin;

Q_DECLARE_METATYPE(SqlStatement)

namespace {

// The rows of a result, "|" between fields and "; " between rows, NULL as NULL.
QString rowsOf(MYSQL_RES* result) {
    QStringList rows;
    const unsigned int fields = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        const unsigned long* lengths = mysql_fetch_lengths(result);
        QStringList cells;
        for (unsigned int i = 0; i < fields; ++i)
            cells << (row[i] ? QString::fromUtf8(row[i], qsizetype(lengths[i])) : QStringLiteral("NULL"));
        rows << cells.join(u'|');
    }
    return rows.join(QStringLiteral("; "));
}

// Records each call of the cycle as one line; what the view does with the record result beyond that is the
// test's.
class RecordingView final : public BrowserCycleView {
public:
    QStringList calls;
    std::function<void(MYSQL_RES*, ResultHold&)> onRecord;

    void cycleMessage(const QByteArray& text) override {
        calls << QStringLiteral("message: ") + QString::fromUtf8(text);
    }
    void showRowCount(const QByteArray& text) override { calls << QStringLiteral("count: ") + QString::fromUtf8(text); }
    void showRecordResult(MYSQL_RES* result, ResultHold& hold) override {
        if (onRecord) {
            onRecord(result, hold);
            return;
        }
        calls << QStringLiteral("record: ") + rowsOf(result);
    }
};

// The calls as expected; an expected line ending in "*" stands for every line that starts with the rest
// (the server's own wording follows).
bool callsMatch(const QStringList& calls, const QStringList& expected) {
    if (calls.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < calls.size(); ++i)
        if (expected[i].endsWith(u'*') ? !calls[i].startsWith(expected[i].chopped(1)) : calls[i] != expected[i])
            return false;
    return true;
}

BrowserProfile profile(const QByteArray& database, const QByteArray& password = {}) {
    BrowserProfile p;
    p.credentials = {"localhost", "root", password, database};
    return p;
}

// A statement of pieces with values between them.
SqlStatement statement(const QList<QByteArray>& pieces, const QList<QByteArray>& values = {}) {
    return {pieces, values};
}

// Records the order of what happens on two threads; one line can be awaited for a while.
class Sequence {
public:
    void add(const QString& line) {
        const std::lock_guard lock(m_mutex);
        m_lines << line;
        m_changed.notify_all();
    }
    [[nodiscard]] QStringList lines() {
        const std::lock_guard lock(m_mutex);
        return m_lines;
    }
    void waitFor(const QString& line) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_lines.contains(line); });
    }
    // Gives the line a while to come, so that a cycle that does not wait shows in the order; a cycle that
    // waits never lets it come, and the time only delays the test.
    void allowFor(const QString& line) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return m_lines.contains(line); });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_lines;
};

} // namespace

class TestBrowserCycle : public QObject {
    Q_OBJECT

public:
    // As main does, before any thread exists.
    static void initMain() { initTlsEnvironment(); }

private:
    std::unique_ptr<Admin> m_admin;

    QByteArray table() { return m_admin->value("SELECT GROUP_CONCAT(ID, ':', Name, ':', Pass ORDER BY ID) FROM user"); }

private slots:
    void initTestCase() {
        connectAdmin(m_admin);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_admin->freshDatabase("t_cycle_empty"));
    }

    void init() { freshUserTable(*m_admin, "t_cycle", "('ann', 'a', NULL), ('bob', 'b', 'Пусто')"); }

    void cleanup() { QCOMPARE(m_admin->otherConnections(), 0); }

    // Each way through the cycle: the calls the view gets, in order, the count it leaves, the table after.
    void callsInOrder_data() {
        QTest::addColumn<QByteArray>("database");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<SqlStatement>("first");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<uint>("count");
        QTest::addColumn<QByteArray>("table");
        const QByteArray unchanged = "1:ann:a,2:bob:b";
        const QByteArray second = recordWindowQuery(1);
        const QByteArray pass("пароль\0x", 14);
        QTest::newRow("record window") << QByteArray("t_cycle") << QByteArray() << SqlStatement::none() << second
                                       << QStringList{"count: 2", "record: 2|bob|b|Пусто"} << 2u << unchanged;
        QTest::newRow("plain record statement") << QByteArray("t_cycle") << QByteArray() << SqlStatement::none()
                                                << QByteArray("select Name, Foto from user where ID = 1")
                                                << QStringList{"count: 2", "record: ann|NULL"} << 2u << unchanged;
        QTest::newRow("record statement without rows")
            << QByteArray("t_cycle") << QByteArray() << SqlStatement::none()
            << QByteArray("select * from user where ID = 0") << QStringList{"count: 2", "record: "} << 2u << unchanged;
        QTest::newRow("update, values escaped")
            << QByteArray("t_cycle") << QByteArray()
            << statement({"update user set Name = ", ", Pass = ", " where ID = 1"}, {"O'Brien \\ \"x\"", pass})
            << recordWindowQuery(0)
            << QStringList{"count: 2", QStringLiteral("record: 1|O'Brien \\ \"x\"|") + QString::fromUtf8(pass) +
                                           QStringLiteral("|NULL")}
            << 2u << QByteArray("1:O'Brien \\ \"x\":" + pass + ",2:bob:b");
        QTest::newRow("insert is counted")
            << QByteArray("t_cycle") << QByteArray()
            << statement({"insert into user (Name, Pass) values (", ", ", ")"}, {"cid", "c"}) << recordWindowQuery(2)
            << QStringList{"count: 3", "record: 3|cid|c|NULL"} << 3u << QByteArray(unchanged + ",3:cid:c");
        QTest::newRow("first statement of three bytes is skipped")
            << QByteArray("t_cycle") << QByteArray() << statement({"bad"}) << second
            << QStringList{"count: 2", "record: 2|bob|b|Пусто"} << 2u << unchanged;
        QTest::newRow("no connection") << QByteArray("t_cycle") << QByteArray("wrong") << SqlStatement::none() << second
                                       << QStringList{"message: Не могу подключиться к MySQL."} << 77u << unchanged;
        // The session connects with the database named: a missing one fails the connect.
        QTest::newRow("no such database")
            << QByteArray("t_cycle_none") << QByteArray() << SqlStatement::none() << second
            << QStringList{"message: Не могу подключиться к MySQL."} << 77u << unchanged;
        QTest::newRow("first statement refused")
            << QByteArray("t_cycle") << QByteArray() << statement({"update user set Nope = ", ""}, {"x"}) << second
            << QStringList{"message: <<-- Ошибка: Unknown column 'Nope'*"} << 77u << unchanged;
        QTest::newRow("no user table") << QByteArray("t_cycle_empty") << QByteArray() << SqlStatement::none() << second
                                       << QStringList{"message: <<-- Ошибка: *"} << 77u << unchanged;
        QTest::newRow("record statement refused")
            << QByteArray("t_cycle") << QByteArray() << SqlStatement::none() << QByteArray("select Nothing from user")
            << QStringList{"count: 2", "message: <<-- Ошибка: Unknown column*"} << 2u << unchanged;
    }
    void callsInOrder() {
        QFETCH(QByteArray, database);
        QFETCH(QByteArray, password);
        QFETCH(SqlStatement, first);
        QFETCH(QByteArray, record);
        QFETCH(QStringList, calls);
        QFETCH(uint, count);
        QFETCH(QByteArray, table);
        RecordCount = 77;
        RecordingView view;
        runBrowserCycle(profile(database, password), first, record, view);
        QVERIFY2(callsMatch(view.calls, calls), qPrintable(view.calls.join(u'\n')));
        QCOMPARE(RecordCount, count);
        QCOMPARE(this->table(), table);
    }

    // A view that throws from the record's call: the exception comes out of the cycle, and the result and
    // the connection are released all the same.
    void viewThatThrowsStillCloses() {
        RecordingView view;
        view.onRecord = [](MYSQL_RES*, ResultHold&) { throw std::runtime_error("view failed"); };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 runBrowserCycle(profile("t_cycle"), SqlStatement::none(), recordWindowQuery(0), view));
        QCOMPARE(m_admin->otherConnections(), 0);
    }

    // A view that takes the hold reads the result on threads of its own after its call has returned; the
    // cycle frees the result, and returns, only once the last of them has let go.
    void takenResultOutlivesTheCall_data() {
        QTest::addColumn<int>("takers");
        QTest::newRow("one taker") << 1;
        QTest::newRow("three takers") << 3;
    }
    void takenResultOutlivesTheCall() {
        QFETCH(int, takers);
        Sequence sequence;
        std::vector<std::thread> readers;
        QStringList read;
        QMutex readMutex;
        RecordingView view;
        view.onRecord = [&](MYSQL_RES* result, ResultHold& hold) {
            for (int i = 0; i < takers; ++i) {
                hold.take();
                readers.emplace_back([&, result, i] {
                    // Reading while the cycle could already have returned, had it not waited.
                    sequence.waitFor(QStringLiteral("view returned"));
                    sequence.allowFor(QStringLiteral("cycle returned"));
                    if (i == 0) {
                        const QString rows = rowsOf(result);
                        const QMutexLocker lock(&readMutex);
                        read << rows;
                    }
                    sequence.add(QStringLiteral("let go"));
                    hold.letGo();
                });
            }
            sequence.add(QStringLiteral("view returned"));
        };
        runBrowserCycle(profile("t_cycle"), SqlStatement::none(), recordWindowQuery(1), view);
        sequence.add(QStringLiteral("cycle returned"));
        for (std::thread& reader : readers)
            reader.join();
        QStringList expected{QStringLiteral("view returned")};
        for (int i = 0; i < takers; ++i)
            expected << QStringLiteral("let go");
        expected << QStringLiteral("cycle returned");
        QCOMPARE(sequence.lines(), expected);
        QCOMPARE(read, QStringList{QStringLiteral("2|bob|b|Пусто")});
    }

    // The hold on its own: waiting returns at once with no taker, and otherwise only after as many lets go as
    // takes, from whichever threads; a hold let go may be taken again.
    void holdWaitsForEveryTaker_data() {
        QTest::addColumn<int>("takers");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("four") << 4;
    }
    void holdWaitsForEveryTaker() {
        QFETCH(int, takers);
        ResultHold hold;
        for (int round = 0; round < 2; ++round) {
            Sequence sequence;
            for (int i = 0; i < takers; ++i)
                hold.take();
            std::thread waiter([&] {
                hold.waitLetGo();
                sequence.add(QStringLiteral("returned"));
            });
            for (int i = 0; i < takers; ++i) {
                sequence.allowFor(QStringLiteral("returned"));
                sequence.add(QStringLiteral("let go"));
                std::thread([&] { hold.letGo(); }).join();
            }
            waiter.join();
            QStringList expected;
            for (int i = 0; i < takers; ++i)
                expected << QStringLiteral("let go");
            expected << QStringLiteral("returned");
            QCOMPARE(sequence.lines(), expected);
        }
    }
};

QTEST_MAIN(TestBrowserCycle)
#include "tst_browsercycle.moc"
