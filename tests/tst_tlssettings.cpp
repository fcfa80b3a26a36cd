// The TLS settings as both windows read them: the settings file, then the environment above it.
#include "core/BrowserProfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestTlsSettings : public QObject {
    Q_OBJECT

private slots:
    void settingsFileThenEnvironment() {
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString path = scratch.filePath(QStringLiteral("tls.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[tls]\nrequire=yes\nca=/etc/ca dir/ca.pem\ncert=/c.pem\nkey=/k.pem\n");
        file.close();
        QProcessEnvironment env;
        TlsSettings tls = BrowserProfile::load(path, env).tls;
        QVERIFY(tls.require && tls.problem.isEmpty());
        QCOMPARE(tls.ca, QByteArray("/etc/ca dir/ca.pem"));
        QCOMPARE(tls.cert + tls.key, QByteArray("/c.pem/k.pem"));

        env.insert(QStringLiteral("DBCONSOLE_TLS_REQUIRE"), QStringLiteral("Off"));
        env.insert(QStringLiteral("DBCONSOLE_TLS_CA"), QStringLiteral("/other.pem"));
        tls = TlsSettings::load(path, env);
        QVERIFY(!tls.require && tls.problem.isEmpty());
        QCOMPARE(tls.ca, QByteArray("/other.pem"));
        QCOMPARE(tls.cert, QByteArray("/c.pem"));

        // A word the file gets wrong refuses every connect until the environment settles it.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[tls]\nrequire=sure\n");
        file.close();
        tls = TlsSettings::load(path, {});
        QCOMPARE(tls.problem, path + QStringLiteral(" [tls] require: \"sure\" is not one of true, false, yes, no, "
                                                    "on, off, 1, 0"));
        tls = TlsSettings::load(path, env);
        QVERIFY(!tls.require && tls.problem.isEmpty());

        // Turned off: nothing else may ask for TLS at the same time.
        QProcessEnvironment off;
        off.insert(QStringLiteral("DBCONSOLE_TLS_DISABLE"), QStringLiteral("yes"));
        tls = TlsSettings::load({}, off);
        QVERIFY(tls.disable && !tls.verifiesServer() && tls.problem.isEmpty());
        off.insert(QStringLiteral("DBCONSOLE_TLS_CA"), QStringLiteral("/ca.pem"));
        tls = TlsSettings::load({}, off);
        QVERIFY(!tls.verifiesServer());
        QVERIFY2(tls.problem.startsWith(QStringLiteral("TLS is turned off")), qPrintable(tls.problem));
        tls = TlsSettings::load(scratch.filePath(QStringLiteral("missing.ini")), {});
        QVERIFY(!tls.require && !tls.verifiesServer() && tls.ca.isEmpty() && tls.problem.isEmpty());
    }
};

QTEST_MAIN(TestTlsSettings)
#include "tst_tlssettings.moc"
