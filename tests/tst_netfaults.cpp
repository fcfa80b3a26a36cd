// The misbehaving peers other tests stop the program against: each shown to behave as it says, first to a
// plain socket, then to the client library with a connect time-out; the relay at a set rate, stalled and
// resumed; and a client that leaves a stalled relay leaves no connection behind, on the peer or the server.
#include "NetFaults.h"
#include "TestServer.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

#include <mysql.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <thread>

Q_DECLARE_METATYPE(NetFault)

namespace {

// The peer's port: the sandbox server's.
sockaddr_in peerAddress(const FaultyPeer& peer) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(qEnvironmentVariableIntValue("MYSQL_TCP_PORT")));
    inet_pton(AF_INET, peer.host().constData(), &a.sin_addr);
    return a;
}

bool waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    return poll(&p, 1, timeoutMs) == 1;
}

// A client-library connection as the program makes one: TLS asked for, unverified, with a connect time-out.
struct Client {
    MYSQL record;
    bool connected = false;
    explicit Client(const QByteArray& host, unsigned int readTimeout = 0) {
        mysql_init(&record);
        const unsigned int connectTimeout = 1;
        const my_bool on = 1;
        mysql_optionsv(&record, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
        if (readTimeout)
            mysql_optionsv(&record, MYSQL_OPT_READ_TIMEOUT, &readTimeout);
        mysql_optionsv(&record, MYSQL_OPT_SSL_ENFORCE, &on);
        connected = mysql_real_connect(&record, host.constData(), "root", "", nullptr, 0, nullptr, 0) != nullptr;
    }
    ~Client() { mysql_close(&record); }
    // The length of one long value read back, or -1 when the statement failed.
    qint64 longValue(int bytes) {
        const QByteArray sql = "SELECT REPEAT('x', " + QByteArray::number(bytes) + ")";
        if (mysql_real_query(&record, sql.constData(), static_cast<unsigned long>(sql.size())))
            return -1;
        MYSQL_RES* result = mysql_store_result(&record);
        const qint64 length =
            result && mysql_fetch_row(result) ? static_cast<qint64>(mysql_fetch_lengths(result)[0]) : -1;
        mysql_free_result(result);
        return length;
    }
};

// Lets a statement held by the relay go on and waits for its thread, also when a check failed first.
void finish(FaultyPeer& peer, std::thread& statement) {
    if (!statement.joinable())
        return;
    peer.setRelayRate(-1);
    statement.join();
}

} // namespace

class TestNetFaults : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestServer::Admin> m_admin;

private slots:
    void initTestCase() {
        const QString why = TestServer::unavailableReason();
        QVERIFY2(why.isEmpty(), qPrintable(why));
        m_admin = std::make_unique<TestServer::Admin>();
    }

    void rawSocket_data() {
        QTest::addColumn<NetFault>("kind");
        QTest::addColumn<bool>("connects");
        QTest::addColumn<bool>("greets");
        QTest::newRow("silent greeting") << NetFault::SilentGreeting << true << false;
        QTest::newRow("TLS stall") << NetFault::TlsStall << true << true;
        QTest::newRow("full queue") << NetFault::FullQueue << false << false;
        QTest::newRow("relay") << NetFault::ThrottledRelay << true << true;
    }
    // A plain connect with a time-out: whether it completes, and whether a server greeting follows it.
    void rawSocket() {
        QFETCH(NetFault, kind);
        QFETCH(bool, connects);
        QFETCH(bool, greets);
        FaultyPeer peer(kind);
        QVERIFY2(peer.ok(), qPrintable(peer.error()));
        QVERIFY(peer.host().startsWith("127.0.0.") && peer.host() != "127.0.0.1");

        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const sockaddr_in a = peerAddress(peer);
        QVERIFY(::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 || errno == EINPROGRESS);
        int failure = 0;
        socklen_t size = sizeof failure;
        // The kernel answers a loopback connect at once when the queue has room; the full queue's client
        // resends its request only after a second, so 700 ms show that no answer is coming.
        const bool done =
            waitFor(fd, POLLOUT, connects ? 10000 : 700) && getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) == 0;
        QCOMPARE(done && failure == 0, connects);
        if (connects) {
            QTRY_COMPARE(peer.openConnections(), 1);
            // A greeting is protocol version 10 and, from this server, offers TLS (capability bit 0x800). A
            // peer sends it while it accepts, before it counts the connection as open: a silent one has
            // said all it will say by now.
            unsigned char greeting[64];
            const ssize_t n = waitFor(fd, POLLIN, greets ? 10000 : 300) ? recv(fd, greeting, sizeof greeting, 0) : 0;
            QCOMPARE(n > 0, greets);
            if (greets) {
                QCOMPARE(greeting[4], 10);
                const char* afterVersion = reinterpret_cast<const char*>(greeting) + 5;
                const qsizetype flags = 5 + qstrnlen(afterVersion, 40) + 1 + 4 + 8 + 1;
                QVERIFY(greeting[flags + 1] & 0x08);
            }
        }
        close(fd);
        QTRY_COMPARE(peer.openConnections(), 0);
    }

    void libraryConnect_data() {
        QTest::addColumn<NetFault>("kind");
        QTest::addColumn<bool>("connects");
        QTest::newRow("silent greeting") << NetFault::SilentGreeting << false;
        QTest::newRow("TLS stall") << NetFault::TlsStall << false;
        QTest::newRow("full queue") << NetFault::FullQueue << false;
        QTest::newRow("relay") << NetFault::ThrottledRelay << true;
    }
    // The client library behind each peer, with a connect time-out of 1 s: the faults hold it until the
    // time-out, the relay reaches the server over TLS; nothing stays open afterwards.
    void libraryConnect() {
        QFETCH(NetFault, kind);
        QFETCH(bool, connects);
        FaultyPeer peer(kind);
        QVERIFY2(peer.ok(), qPrintable(peer.error()));
        QElapsedTimer timer;
        timer.start();
        {
            Client client(peer.host());
            QVERIFY2(client.connected == connects, mysql_error(&client.record));
            if (connects) {
                QVERIFY(mysql_get_ssl_cipher(&client.record) != nullptr);
                QCOMPARE(client.longValue(10), 10);
            } else {
                // Held until the time-out, not failed early; without it these peers hold a client for
                // minutes or for ever, so a wide margin above it still shows the time-out at work.
                QVERIFY2(timer.elapsed() >= 900 && timer.elapsed() < 10000,
                         qPrintable(QString::number(timer.elapsed())));
            }
        }
        QCOMPARE(peer.tlsHellos(), kind == NetFault::TlsStall ? 1 : 0);
        QCOMPARE(peer.acceptedConnections(), kind == NetFault::FullQueue ? 0 : 1);
        QTRY_COMPARE(peer.openConnections(), 0);
        QCOMPARE(m_admin->otherConnections(), 0);
    }

    // A result through the relay takes as long as its rate says; a stalled relay holds a statement until
    // the rate is set again.
    void relayRate() {
        FaultyPeer peer(NetFault::ThrottledRelay);
        QVERIFY2(peer.ok(), qPrintable(peer.error()));
        Client client(peer.host());
        QVERIFY2(client.connected, mysql_error(&client.record));
        constexpr int Bytes = 200 * 1024;
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(client.longValue(Bytes), Bytes);
        const qint64 free = timer.restart();

        // Never faster than the rate, on any machine. Slower only by what a busy machine adds to the relay's
        // thread: a wide margin, since a limit that is not applied, or applied per packet, is seconds off.
        peer.setRelayRate(Bytes); // a second
        QCOMPARE(client.longValue(Bytes), Bytes);
        const qint64 throttled = timer.elapsed();
        QVERIFY2(throttled >= 900 && throttled < 10000, qPrintable(QString::number(throttled)));
        QVERIFY2(free < throttled / 2, qPrintable(QString::number(free)));

        // Stalled: the statement reaches the relay and stays there. It is held for ten times as long as the
        // whole exchange took unthrottled, and not one byte goes through meanwhile.
        peer.setRelayRate(0);
        const qint64 relayed = peer.relayedBytes();
        std::atomic<qint64> length{-2};
        std::thread statement([&] { length = client.longValue(Bytes); });
        const auto letGo = qScopeGuard([&] { finish(peer, statement); });
        QTRY_VERIFY_WITH_TIMEOUT(peer.heldBytes() > 0, 10000);
        QTest::qWait(static_cast<int>(std::max<qint64>(400, 10 * free)));
        QCOMPARE(length.load(), -2);
        QCOMPARE(peer.relayedBytes(), relayed);
        finish(peer, statement);
        QCOMPARE(length.load(), Bytes);
    }

    // A client held by a stalled relay and then shut down from another thread (as a stop does) ends its
    // statement at once; the peer lets it go and closes the server side too.
    void stalledRelayLetsGo() {
        FaultyPeer peer(NetFault::ThrottledRelay);
        QVERIFY2(peer.ok(), qPrintable(peer.error()));
        {
            Client client(peer.host());
            QVERIFY2(client.connected, mysql_error(&client.record));
            peer.setRelayRate(0);
            const qint64 relayed = peer.relayedBytes();
            std::atomic<qint64> length{-2};
            std::thread statement([&] { length = client.longValue(10); });
            const auto letGo = qScopeGuard([&] { finish(peer, statement); });
            // The statement has been sent and the relay keeps it: the client waits for an answer.
            QTRY_VERIFY_WITH_TIMEOUT(peer.heldBytes() > 0, 10000);
            QCOMPARE(length.load(), -2);
            QCOMPARE(peer.relayedBytes(), relayed);
            QCOMPARE(peer.openConnections(), 1);
            QElapsedTimer timer;
            timer.start();
            shutdown(static_cast<int>(mysql_get_socket(&client.record)), SHUT_RDWR);
            statement.join(); // the relay still stalls
            QCOMPARE(length.load(), -1);
            // At once: the stalled relay would hold it for ever, so seconds of margin still show it.
            QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
            QTRY_COMPARE(peer.openConnections(), 0);
        }
        QCOMPARE(m_admin->otherConnections(), 0);
    }
};

QTEST_MAIN(TestNetFaults)
#include "tst_netfaults.moc"
