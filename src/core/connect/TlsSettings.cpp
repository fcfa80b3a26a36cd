#include "core/connect/TlsSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

// What OpenSSL's default verify paths were when initTlsEnvironment ran; written once before any thread
// exists, only read afterwards.
struct SystemTrustStore {
    bool known = false;
    QByteArray file;
    QByteArray folder;
};

SystemTrustStore& systemTrustStore() {
    static SystemTrustStore store;
    return store;
}

// One on/off setting and why its latest value was unusable (empty when it was fine). An unknown word leaves
// the value as it was and becomes the problem, so the connect is refused: a typo must not quietly send a
// password in clear.
struct Switch {
    bool& value;
    QString problem;

    void take(const QString& source, const QString& text) {
        const QString word = text.trimmed().toLower();
        problem.clear();
        if (word == u"1" || word == u"true" || word == u"yes" || word == u"on")
            value = true;
        else if (word == u"0" || word == u"false" || word == u"no" || word == u"off" || word.isEmpty())
            value = false;
        else
            problem = QStringLiteral("%1: \"%2\" is not one of true, false, yes, no, on, off, 1, 0").arg(source, text);
    }
};

QByteArray path(const QString& text) {
    return QFile::encodeName(text);
}

} // namespace

TlsSettings TlsSettings::load(const QString& settingsPath, const QProcessEnvironment& env) {
    TlsSettings tls;
    Switch require{tls.require, {}};
    Switch disable{tls.disable, {}};
    if (!settingsPath.isEmpty() && QFileInfo(settingsPath).isFile()) {
        QSettings file(settingsPath, QSettings::IniFormat);
        file.beginGroup(QStringLiteral("tls"));
        const auto takeWord = [&](const char* key, Switch& into) {
            if (file.contains(QLatin1String(key)))
                into.take(settingsPath + QStringLiteral(" [tls] ") + QLatin1String(key),
                          file.value(QLatin1String(key)).toString());
        };
        takeWord("require", require);
        takeWord("disable", disable);
        const auto take = [&file](const char* key, QByteArray& into) {
            if (file.contains(QLatin1String(key)))
                into = path(file.value(QLatin1String(key)).toString());
        };
        take("ca", tls.ca);
        take("cert", tls.cert);
        take("key", tls.key);
    }
    // The environment settles whatever the file said, a word it got wrong included.
    const auto wordFromEnv = [&env](const char* name, Switch& into) {
        if (env.contains(QLatin1String(name)))
            into.take(QLatin1String(name), env.value(QLatin1String(name)));
    };
    wordFromEnv("DBCONSOLE_TLS_REQUIRE", require);
    wordFromEnv("DBCONSOLE_TLS_DISABLE", disable);
    const auto fromEnv = [&env](const char* name, QByteArray& into) {
        if (env.contains(QLatin1String(name)))
            into = path(env.value(QLatin1String(name)));
    };
    fromEnv("DBCONSOLE_TLS_CA", tls.ca);
    fromEnv("DBCONSOLE_TLS_CERT", tls.cert);
    fromEnv("DBCONSOLE_TLS_KEY", tls.key);

    tls.problem = !require.problem.isEmpty() ? require.problem : disable.problem;
    const bool asked = tls.require || !tls.ca.isEmpty() || !tls.cert.isEmpty() || !tls.key.isEmpty();
    if (tls.problem.isEmpty() && tls.disable && asked)
        tls.problem = QStringLiteral("TLS is turned off (disable) and asked for (require, ca, cert or key) at once");
    return tls;
}

TlsSettings::Cas TlsSettings::trustedCas() const {
    if (!verifiesServer())
        return {};
    if (!ca.isEmpty()) {
        if (QFileInfo(QFile::decodeName(ca)).isDir())
            return {{}, ca};
        return {ca, {}};
    }
    const SystemTrustStore& store = systemTrustStore();
    if (!store.known)
        return {};
    // OpenSSL passes over a default file that is missing; named explicitly, a missing one would fail the
    // connect. So it is named only when it is there, checked on each connect as OpenSSL does.
    const QFileInfo file(QFile::decodeName(store.file));
    return {file.isFile() && file.isReadable() ? store.file : QByteArray(), store.folder};
}

void initTlsEnvironment() {
    SystemTrustStore& store = systemTrustStore();
    if (store.known)
        return;
    const char* const fileVariable = X509_get_default_cert_file_env();
    const char* const folderVariable = X509_get_default_cert_dir_env();
    store.file =
        qEnvironmentVariableIsSet(fileVariable) ? qgetenv(fileVariable) : QByteArray(X509_get_default_cert_file());
    store.folder =
        qEnvironmentVariableIsSet(folderVariable) ? qgetenv(folderVariable) : QByteArray(X509_get_default_cert_dir());
    store.known = true;
    qputenv(fileVariable, "/dev/null");
    // OpenSSL builds its lifelong tables (configuration, providers, the TLS algorithms) with the first
    // context: here on the main thread, once, rather than in the first connect's worker, where they would be
    // mixed into what the first result leaves behind. About 2 ms.
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_CONFIG, nullptr);
    SSL_CTX_free(SSL_CTX_new(TLS_client_method()));
}
