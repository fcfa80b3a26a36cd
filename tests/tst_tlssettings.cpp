// The TLS settings and the connect time-out as both windows read them: the settings file, then the environment
// above it; and the CAs a connect names for them.
#include "core/browser/BrowserProfile.h"
#include "core/connect/TlsSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The user's own CA bundle and folder when the process starts; the bundle is made only during the test.
const QByteArray OwnBundle = QFile::encodeName(QDir::tempPath()) + "/dbc-tlssettings-" +
                             QByteArray::number(QCoreApplication::applicationPid()) + "/bundle.pem";
// The space shows that the folder is handed on as one name: the trustedCas rows expect this value
// back whole.
const QByteArray OwnFolder = "/srv/own cas";

} // namespace

// Each test builds its own QProcessEnvironment and passes it to load, so rows don't affect one
// another through settings. The process environment matters only for SSL_CERT_FILE and
// SSL_CERT_DIR, which initMain sets once for the whole run and trustedCas relies on.
class TestTlsSettings : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN runs this before it constructs the application object. Both variables must be set
    // before initTlsEnvironment, because afterwards SSL_CERT_FILE reads /dev/null and trustedCas
    // still expects these two values as the user's own.
    static void initMain() {
        qputenv("SSL_CERT_FILE", OwnBundle);
        qputenv("SSL_CERT_DIR", OwnFolder);
        initTlsEnvironment();
    }

private slots:
    void settingsFileThenEnvironment() {
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString path = scratch.filePath(QStringLiteral("tls.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The CA path holds an unquoted space, so the value has to be read to the end of its line.
        file.write("[tls]\nrequire=yes\nca=/etc/ca dir/ca.pem\ncert=/c.pem\nkey=/k.pem\n");
        file.close();
        QProcessEnvironment env;
        // Loaded through the whole profile here and through TlsSettings::load directly below, so
        // both ways in are held to the same file format.
        TlsSettings tls = BrowserProfile::load(path, env).tls;
        QVERIFY(tls.require && tls.problem.isEmpty());
        QCOMPARE(tls.ca, QByteArray("/etc/ca dir/ca.pem"));
        QCOMPARE(tls.cert + tls.key, QByteArray("/c.pem/k.pem"));

        // The capital letter is deliberate: the words are matched regardless of case. This also
        // turns off what the file turned on.
        env.insert(QStringLiteral("DBCONSOLE_TLS_REQUIRE"), QStringLiteral("Off"));
        env.insert(QStringLiteral("DBCONSOLE_TLS_CA"), QStringLiteral("/other.pem"));
        tls = TlsSettings::load(path, env);
        QVERIFY(!tls.require && tls.problem.isEmpty());
        QCOMPARE(tls.ca, QByteArray("/other.pem"));
        // The environment overrides key by key: it names no certificate, so the file's stays
        // although the CA beside it was replaced.
        QCOMPARE(tls.cert, QByteArray("/c.pem"));

        // A word the file gets wrong refuses every connect until the environment settles it.
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Opening with WriteOnly truncates, so the ca, cert and key lines of the first version are
        // gone.
        file.write("[tls]\nrequire=sure\n");
        file.close();
        tls = TlsSettings::load(path, {});
        QCOMPARE(tls.problem, path + QStringLiteral(" [tls] require: \"sure\" is not one of true, false, yes, no, "
                                                    "on, off, 1, 0"));
        // env still holds "Off" from above; a valid word there replaces the file's bad one and
        // clears its problem too.
        tls = TlsSettings::load(path, env);
        QVERIFY(!tls.require && tls.problem.isEmpty());

        // Turned off: nothing else may ask for TLS at the same time.
        QProcessEnvironment off;
        off.insert(QStringLiteral("DBCONSOLE_TLS_DISABLE"), QStringLiteral("yes"));
        tls = TlsSettings::load({}, off);
        QVERIFY(tls.disable && !tls.verifiesServer() && tls.problem.isEmpty());
        // A CA alone is enough to contradict the switch. The load reports the problem, and
        // verifiesServer() stays false.
        off.insert(QStringLiteral("DBCONSOLE_TLS_CA"), QStringLiteral("/ca.pem"));
        tls = TlsSettings::load({}, off);
        QVERIFY(!tls.verifiesServer());
        QVERIFY2(tls.problem.startsWith(QStringLiteral("TLS is turned off")), qPrintable(tls.problem));
        // A settings file that doesn't exist is no problem: it gives the defaults.
        tls = TlsSettings::load(scratch.filePath(QStringLiteral("missing.ini")), {});
        QVERIFY(!tls.require && !tls.verifiesServer() && tls.ca.isEmpty() && tls.problem.isEmpty());
    }

    void connectTimeOut_data() {
        QTest::addColumn<QByteArray>("file");     // the [connection] value, or nothing
        QTest::addColumn<QString>("environment"); // DBCONSOLE_CONNECT_TIMEOUT, or null for unset
        QTest::addColumn<uint>("seconds");
        QTest::addColumn<QString>("problem"); // how the problem starts; empty: none
        QTest::newRow("default") << QByteArray() << QString() << 10u << QString();
        QTest::newRow("file") << QByteArray("5") << QString() << 5u << QString();
        QTest::newRow("none") << QByteArray("0") << QString() << 0u << QString();
        // Blanks around the number are dropped: " 2 " gives 2, and the file's 5 is not used.
        QTest::newRow("environment above the file") << QByteArray("5") << QStringLiteral(" 2 ") << 2u << QString();
        QTest::newRow("environment settles a bad file") << QByteArray("soon") << QStringLiteral("3") << 3u << QString();
        // The message opens with the settings file's path, which differs on each run, so only its
        // leading slash is compared. The seconds fall back to the default of 10.
        QTest::newRow("bad file") << QByteArray("soon") << QString() << 10u << QStringLiteral("/");
        QTest::newRow("fraction") << QByteArray() << QStringLiteral("1.5") << 10u
                                  << QStringLiteral("DBCONSOLE_CONNECT_TIMEOUT: \"1.5\" is not a whole number");
        QTest::newRow("negative") << QByteArray() << QStringLiteral("-1") << 10u
                                  << QStringLiteral("DBCONSOLE_CONNECT_TIMEOUT: ");
        // An empty literal is not a null QString, so connectTimeOut sets the variable to nothing
        // instead of leaving it unset, and that is reported as a bad value.
        QTest::newRow("empty") << QByteArray() << QStringLiteral("") << 10u
                               << QStringLiteral("DBCONSOLE_CONNECT_TIMEOUT: ");
    }

    void connectTimeOut() {
        QFETCH(QByteArray, file);
        QFETCH(QString, environment);
        QFETCH(uint, seconds);
        QFETCH(QString, problem);
        QTemporaryDir scratch;
        const QString path = scratch.filePath(QStringLiteral("browser.ini"));
        QFile settings(path);
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[tls]\nrequire=no\n");
        // Null means no [connection] section at all; the file still exists with its [tls] part.
        if (!file.isNull())
            settings.write("[connection]\nconnect_timeout=" + file + "\n");
        settings.close();
        QProcessEnvironment env;
        if (!environment.isNull())
            env.insert(QStringLiteral("DBCONSOLE_CONNECT_TIMEOUT"), environment);
        const ConnectTimeout timeout = BrowserProfile::load(path, env).timeout;
        QCOMPARE(timeout.seconds, seconds);
        // An expected empty problem needs its own check, since every string starts with the empty
        // string.
        QVERIFY2(problem.isEmpty() ? timeout.problem.isEmpty() : timeout.problem.startsWith(problem),
                 qPrintable(timeout.problem));
    }

    // Which CA file and folder a connect names; the system's trust store is what the process started with.
    void trustedCas_data() {
        QTest::addColumn<QStringList>("settings"); // NAME=value in the environment
        QTest::addColumn<bool>("bundleThere");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("folder");
        const QString temp = QDir::tempPath();
        // A path that isn't an existing folder is named as the CA file, even when nothing is
        // there.
        const QString caFile = temp + QStringLiteral("/no-such-ca.pem");
        QTest::newRow("nothing verified") << QStringList() << true << QByteArray() << QByteArray();
        QTest::newRow("turned off") << QStringList{"DBCONSOLE_TLS_DISABLE=yes"} << true << QByteArray() << QByteArray();
        QTest::newRow("ca, a file") << QStringList{"DBCONSOLE_TLS_CA=" + caFile} << true << QFile::encodeName(caFile)
                                    << QByteArray();
        // The temp path is an existing folder, so it comes back as folder with file empty. The
        // user's own bundle exists in this row but isn't added: a configured CA takes the place of
        // both.
        QTest::newRow("required, ca a folder") << QStringList{"DBCONSOLE_TLS_REQUIRE=yes", "DBCONSOLE_TLS_CA=" + temp}
                                               << true << QByteArray() << QFile::encodeName(temp);
        QTest::newRow("required: the user's own bundle and folder")
            << QStringList{"DBCONSOLE_TLS_REQUIRE=yes"} << true << OwnBundle << OwnFolder;
        // OpenSSL passes over a missing bundle; named, it would fail the connect.
        QTest::newRow("required, the bundle missing")
            << QStringList{"DBCONSOLE_TLS_REQUIRE=yes"} << false << QByteArray() << OwnFolder;
    }
    void trustedCas() {
        QFETCH(QStringList, settings);
        QFETCH(bool, bundleThere);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, folder);
        // The variable no longer holds the bundle's path, so the rows expecting OwnBundle pass
        // only if the value from before initTlsEnvironment was kept.
        QCOMPARE(qgetenv("SSL_CERT_FILE"), QByteArray("/dev/null"));
        // Drops the last part of the path: "/tmp/x/bundle.pem" becomes "/tmp/x".
        QDir bundleFolder(QFile::decodeName(OwnBundle).section(u'/', 0, -2));
        QVERIFY(bundleFolder.mkpath(QStringLiteral(".")));
        QFile bundle(QFile::decodeName(OwnBundle));
        // Opening for writing creates an empty file; its presence is all the rows depend on, not
        // any certificate in it.
        if (bundleThere)
            QVERIFY(bundle.open(QIODevice::WriteOnly));
        QProcessEnvironment env;
        // Splits at the first "=" only, so a value may contain further ones.
        for (const QString& setting : settings)
            env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
        const TlsSettings::Cas cas = TlsSettings::load({}, env).trustedCas();
        // Removed before the comparisons, because a failing QCOMPARE returns at once and would
        // leave the bundle behind for the row that needs it missing.
        bundleFolder.removeRecursively();
        QCOMPARE(cas.file, file);
        QCOMPARE(cas.folder, folder);
    }
};

QTEST_MAIN(TestTlsSettings)
#include "tst_tlssettings.moc"
