// TLS against the sandbox server, from the console and the browser: encrypted with no setting at all, refused
// when verification fails (an unrelated CA, a certificate for another host), a client certificate for an
// account that needs one, and a server offering no TLS. The process starts with SSL_CERT_FILE naming the
// sandbox's CA, as a user's own bundle: verifying against the system's trust store then succeeds.
#include "Forms.h"
#include "ScriptedDialogs.h"
#include "TestServer.h"
#include "WindowTest.h"
#include "core/browser/BrowserProfile.h"
#include "core/connect/TlsSettings.h"
#include "unmain1.h"
#include "unusershow.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using TestServer::Admin;

namespace {

const QByteArray TlsPassword = "tls-pw";
// The record statement the browser runs in these tests: its Name shows the session's cipher.
const QByteArray CipherRecord = "SELECT 1, VARIABLE_VALUE, '', 'Пусто' FROM information_schema.SESSION_STATUS "
                                "WHERE VARIABLE_NAME = 'SSL_CIPHER'";
const QString NoConnect = QStringLiteral("Не могу подключиться к MySQL.");

void setEnv(const char* name, const QString& value) {
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value.toUtf8());
}

} // namespace

class TestTls : public WindowTest {
    Q_OBJECT

public:
    // As main does, before any thread exists; the user's own CA bundle is the sandbox's CA.
    static void initMain() {
        qputenv("SSL_CERT_FILE", qgetenv("DBC_SANDBOX_DIR") + "/tls/ca.pem");
        initTlsEnvironment();
    }

private:
    QTemporaryDir m_scratch;
    QString m_certs;   // the sandbox's certificates
    QString m_serving; // the sandbox-server start option the server runs with: none, --no-tls, --other-host-cert

    QString cert(const char* name) const { return m_certs + u'/' + QLatin1String(name); }

    static void setTls(const QString& require, const QString& ca, const QString& cert = {}, const QString& key = {}) {
        setEnv("DBCONSOLE_TLS_REQUIRE", require);
        setEnv("DBCONSOLE_TLS_CA", ca);
        setEnv("DBCONSOLE_TLS_CERT", cert);
        setEnv("DBCONSOLE_TLS_KEY", key);
    }
    // The console's log after running SHOW STATUS for the session's cipher; the cipher is in *cipher.
    QStringList consoleRun(const QString& host, const QString& user, const QString& password, QString* cipher) {
        c()->edHost->setText(host);
        c()->edLog->setText(user);
        c()->edPass->setText(password);
        c()->edDB->setText(QStringLiteral("t_tls"));
        c()->edWidth->setText(QStringLiteral("100"));
        c()->memSQL->setPlainText(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'"));
        c()->btnConnect->click();
        const QStringList log = c()->memLog->toPlainText().split(u'\n');
        // A failed run leaves the grid as it was.
        const bool ran = log.size() == 9 && c()->SG1->rowCount() == 2;
        *cipher = ran ? c()->SG1->cell(1, 1) : QString();
        return log;
    }
    // One browser cycle with this profile; the session's cipher as the record shows it.
    QString browserCipher(const QString& host, const QString& user, const QString& password) {
        setEnv("DBCONSOLE_BROWSER_HOST", host);
        setEnv("DBCONSOLE_BROWSER_USER", user);
        setEnv("DBCONSOLE_BROWSER_PASSWORD", password);
        b()->edID->clear();
        b()->edName->clear();
        b()->ConnectUser(SqlStatement::none(), CipherRecord);
        return b()->edName->text();
    }
    // A console run and a browser cycle as the REQUIRE SSL account: both encrypted when failure is empty,
    // otherwise both refused with the library's message that starts with failure.
    void expectTlsOutcome(const QString& consoleHost, const QString& browserHost, const QString& failure) {
        QString cipher;
        const QStringList log = consoleRun(consoleHost, QStringLiteral("tls"), QString::fromUtf8(TlsPassword), &cipher);
        const QString browser = browserCipher(browserHost, QStringLiteral("tls"), QString::fromUtf8(TlsPassword));
        if (failure.isEmpty()) {
            QCOMPARE(log[0], QStringLiteral("Подключние:"));
            QVERIFY2(cipher.startsWith(QStringLiteral("TLS_")), qPrintable(cipher));
            QVERIFY2(browser.startsWith(QStringLiteral("TLS_")), qPrintable(browser));
            QCOMPARE(m_dialogs.texts(), QStringList());
        } else {
            // The library's own message, before any login: not the server's "Access denied".
            QCOMPARE(log.size(), 2);
            QCOMPARE(log[0], NoConnect);
            QVERIFY2(log[1].startsWith(QStringLiteral("Ошибка: ") + failure), qPrintable(log[1]));
            QCOMPARE(m_dialogs.texts(), QStringList{NoConnect});
            QCOMPARE(browser, QString());
        }
    }
    QByteArray connectionsSoFar() {
        return m_admin->value("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                              "WHERE VARIABLE_NAME = 'CONNECTIONS'");
    }
    // Restarts the sandbox with the start option (same socket and port) unless it already runs with it.
    void serve(const QString& option) {
        if (m_serving == option)
            return;
        QString out;
        QStringList args{QStringLiteral("start")};
        if (!option.isEmpty())
            args << option;
        m_serving = option;
        QVERIFY2(TestServer::runSandboxScript(args, out), qPrintable(out));
        m_admin = std::make_unique<Admin>();
        QVERIFY2(m_admin->ok(), qPrintable(m_admin->error()));
    }

private slots:
    void initTestCase() {
        const QString why = TestServer::unavailableReason();
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QVERIFY(m_scratch.isValid());
        // No settings file of the machine's user may take part.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_scratch.filePath(QStringLiteral("config"))));
        qputenv("DBCONSOLE_BROWSER_DATABASE", "t_tls");
        m_certs = qEnvironmentVariable("DBC_SANDBOX_DIR") + QStringLiteral("/tls");
        QVERIFY2(QFile::exists(cert("ca.pem")), qPrintable(m_certs));
        m_admin = std::make_unique<Admin>();
        QVERIFY(m_admin->freshDatabase("t_tls"));
        QVERIFY(m_admin->exec("CREATE TABLE user (ID INT PRIMARY KEY, Name VARCHAR(100), Pass VARCHAR(100), "
                              "Foto LONGTEXT)"));
        for (const char* host : {"localhost", "127.0.0.1"}) {
            const QByteArray h = host;
            QVERIFY(m_admin->exec("DROP USER IF EXISTS 'tls'@'" + h + "', 'x509'@'" + h + "'"));
            QVERIFY(m_admin->exec("CREATE USER 'tls'@'" + h + "' IDENTIFIED BY '" + TlsPassword + "' REQUIRE SSL"));
            QVERIFY(m_admin->exec("CREATE USER 'x509'@'" + h + "' REQUIRE X509"));
            QVERIFY(m_admin->exec("GRANT ALL ON t_tls.* TO 'tls'@'" + h + "', 'x509'@'" + h + "'"));
        }
        m_forms = std::make_unique<Forms>(m_dialogs);
    }

    void init() {
        setTls({}, {});
        m_dialogs.clear();
    }

    void cleanup() { QCOMPARE(m_admin->otherConnections(), 0); }

    void cleanupTestCase() { serve({}); }

    void encryptedWithoutAnySetting_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("hostInfo");
        QTest::newRow("REQUIRE SSL account over TCP")
            << "127.0.0.1"
            << "tls" << QString::fromUtf8(TlsPassword) << "127.0.0.1 via TCP/IP";
        QTest::newRow("REQUIRE SSL account on the socket")
            << "localhost"
            << "tls" << QString::fromUtf8(TlsPassword) << "Localhost via UNIX socket";
        QTest::newRow("root over TCP") << "127.0.0.1"
                                       << "root"
                                       << ""
                                       << "127.0.0.1 via TCP/IP";
    }
    void encryptedWithoutAnySetting() {
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, hostInfo);
        QString cipher;
        const QStringList log = consoleRun(host, user, password, &cipher);
        // A connect leaves the environment as start-up set it: other threads may read it meanwhile.
        QCOMPARE(qgetenv("SSL_CERT_FILE"), QByteArray("/dev/null"));
        QVERIFY2(log.size() == 9, qPrintable(log.join(u'\n')));
        QCOMPARE(log[0], QStringLiteral("Подключние:"));
        QCOMPARE(log[1], QStringLiteral("Host info  : ") + hostInfo);
        QCOMPARE(log[4], QStringLiteral("Выбрана база данных: t_tls"));
        QVERIFY2(cipher.startsWith(QStringLiteral("TLS_")), qPrintable(cipher));

        const QString browser = browserCipher(host, user, password);
        QCOMPARE(m_dialogs.texts(), QStringList());
        QVERIFY2(browser.startsWith(QStringLiteral("TLS_")), qPrintable(browser));
    }

    void verification_data() {
        QTest::addColumn<QString>("require");
        QTest::addColumn<QString>("ca");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("failure"); // empty: connects encrypted
        QTest::newRow("required, the signing CA") << "true"
                                                  << "ca.pem"
                                                  << "127.0.0.1"
                                                  << "";
        QTest::newRow("the signing CA alone, by name") << ""
                                                       << "ca.pem"
                                                       << "localhost"
                                                       << "";
        QTest::newRow("the signing CA in a hashed folder") << "yes"
                                                           << "folder"
                                                           << "127.0.0.1"
                                                           << "";
        QTest::newRow("required, an unrelated CA") << "on"
                                                   << "other-ca.pem"
                                                   << "127.0.0.1"
                                                   << "TLS/SSL error: self-signed certificate in certificate chain";
        QTest::newRow("an unrelated CA alone") << ""
                                               << "other-ca.pem"
                                               << "localhost"
                                               << "TLS/SSL error: self-signed certificate in certificate chain";
        QTest::newRow("required, the system's CAs (the bundle named at start-up)") << "1"
                                                                                   << ""
                                                                                   << "127.0.0.1"
                                                                                   << "";
    }
    void verification() {
        QFETCH(QString, require);
        QFETCH(QString, ca);
        QFETCH(QString, host);
        QFETCH(QString, failure);
        if (ca == u"folder") {
            const QString folder = m_scratch.filePath(QStringLiteral("cas"));
            QVERIFY(QDir().mkpath(folder));
            QFile::remove(folder + QStringLiteral("/sandbox.pem"));
            QVERIFY(QFile::copy(cert("ca.pem"), folder + QStringLiteral("/sandbox.pem")));
            QCOMPARE(QProcess::execute(QStringLiteral("openssl"), {QStringLiteral("rehash"), folder}), 0);
            ca = folder;
        } else if (!ca.isEmpty()) {
            ca = cert(ca.toUtf8().constData());
        }
        setTls(require.isEmpty() ? QString() : require, ca);
        expectTlsOutcome(host, host, failure);
    }

    void clientCertificate() {
        QString cipher;
        QStringList log = consoleRun(QStringLiteral("127.0.0.1"), QStringLiteral("x509"), {}, &cipher);
        QCOMPARE(log.value(0), NoConnect);
        QVERIFY2(log.value(1).startsWith(QStringLiteral("Ошибка: Access denied for user 'x509'")),
                 qPrintable(log.value(1)));

        setTls({}, cert("ca.pem"), cert("client.pem"), cert("client-key.pem"));
        log = consoleRun(QStringLiteral("127.0.0.1"), QStringLiteral("x509"), {}, &cipher);
        QCOMPARE(log.value(0), QStringLiteral("Подключние:"));
        QVERIFY2(cipher.startsWith(QStringLiteral("TLS_")), qPrintable(cipher));
        QVERIFY(browserCipher(QStringLiteral("127.0.0.1"), QStringLiteral("x509"), {}).startsWith(u"TLS_"));
    }

    void unusableSettingConnectsNowhere() {
        setTls(QStringLiteral("maybe"), {});
        const QByteArray before = connectionsSoFar();
        QString cipher;
        const QStringList log = consoleRun(QStringLiteral("127.0.0.1"), QStringLiteral("root"), {}, &cipher);
        QCOMPARE(log, (QStringList{NoConnect, "Ошибка: DBCONSOLE_TLS_REQUIRE: \"maybe\" is not one of true, false, "
                                              "yes, no, on, off, 1, 0"}));
        QCOMPARE(browserCipher(QStringLiteral("127.0.0.1"), QStringLiteral("root"), {}), QString());
        QCOMPARE(m_dialogs.texts(), QStringList{NoConnect});
        // Only the query above reached the server: neither window tried to connect.
        QCOMPARE(connectionsSoFar().toLongLong(), before.toLongLong());
    }

    // A connection dropped mid-statement is reported in the window's way, with the library's text.
    void droppedWhileEncrypted() {
        QVERIFY(m_admin->exec("CREATE OR REPLACE TABLE t_tls.slow (ID INT)"));
        QVERIFY(m_admin->exec("INSERT INTO t_tls.slow VALUES (1)"));
        TestServer::ConnectionKiller killer("INFO LIKE 'SELECT SLEEP(%' AND STATE = 'User sleep'");
        setEnv("DBCONSOLE_BROWSER_HOST", QStringLiteral("127.0.0.1"));
        setEnv("DBCONSOLE_BROWSER_USER", QStringLiteral("tls"));
        setEnv("DBCONSOLE_BROWSER_PASSWORD", QString::fromUtf8(TlsPassword));
        b()->ConnectUser({{"SELECT SLEEP(3) FROM t_tls.slow"}, {}}, CipherRecord);
        QVERIFY(killer.killed());
        QCOMPARE(m_dialogs.messages.size(), 1);
        const QString message = m_dialogs.texts().first();
        QVERIFY2(message.startsWith(QStringLiteral("<<-- Ошибка: ")) && message.endsWith(QStringLiteral(" -->>")) &&
                     message.size() > 20,
                 qPrintable(message));
    }

    // The last two restart the sandbox with another certificate or without TLS; cleanupTestCase restores it.

    // A certificate the trusted CA signed for another host: verification refuses it over TCP and on the
    // socket, whichever CAs are trusted; unverified, the connect still goes on encrypted.
    void certificateForAnotherHost_data() {
        QTest::addColumn<QString>("require");
        QTest::addColumn<QString>("ca");
        QTest::addColumn<QString>("failure"); // empty: connects encrypted
        QTest::newRow("the signing CA") << ""
                                        << "ca.pem"
                                        << "TLS/SSL error: Validation of SSL server certificate failed";
        QTest::newRow("required, the system's CAs") << "true"
                                                    << ""
                                                    << "TLS/SSL error: Validation of SSL server certificate failed";
        QTest::newRow("nothing verified") << ""
                                          << ""
                                          << "";
    }
    void certificateForAnotherHost() {
        QFETCH(QString, require);
        QFETCH(QString, ca);
        QFETCH(QString, failure);
        serve(QStringLiteral("--other-host-cert"));
        setTls(require.isEmpty() ? QString() : require, ca.isEmpty() ? QString() : cert(ca.toUtf8().constData()));
        expectTlsOutcome(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"), failure);
    }

    void serverWithoutTls() {
        serve(QStringLiteral("--no-tls"));
        QString cipher;
        QStringList log = consoleRun(QStringLiteral("127.0.0.1"), QStringLiteral("root"), {}, &cipher);
        QCOMPARE(log.value(0), QStringLiteral("Подключние:"));
        QCOMPARE(cipher, QString());
        QCOMPARE(browserCipher(QStringLiteral("localhost"), QStringLiteral("root"), {}), QString());
        QCOMPARE(b()->edID->text(), QStringLiteral("1")); // shown, in clear
        QCOMPARE(m_dialogs.texts(), QStringList());

        for (const QString& ca : {QString(), cert("ca.pem")}) {
            setTls(QStringLiteral("true"), ca);
            log = consoleRun(QStringLiteral("127.0.0.1"), QStringLiteral("root"), {}, &cipher);
            QCOMPARE(log, (QStringList{NoConnect,
                                       "Ошибка: TLS/SSL error: SSL is required, but the server does not support it"}));
        }
        QCOMPARE(browserCipher(QStringLiteral("localhost"), QStringLiteral("root"), {}), QString());
        QCOMPARE(b()->edID->text(), QString());
        QCOMPARE(m_dialogs.texts(), QStringList{NoConnect});
    }
};

QTEST_MAIN(TestTls)
#include "tst_tls.moc"
