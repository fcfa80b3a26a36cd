#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

// How every connect of both windows uses TLS. With nothing set it asks for TLS whenever the server offers
// it and goes on in clear when the server offers none. Read like the browser's profile: the settings file,
// then the environment above it:
//   settings file  group [tls], keys require, ca, cert, key, disable
//   environment    DBCONSOLE_TLS_REQUIRE, _CA, _CERT, _KEY, _DISABLE
struct TlsSettings {
    // TLS is a must: the connect fails unless the server offers TLS and its certificate verifies, for the
    // host name connected to, against ca (or the system's trusted CAs when ca is empty).
    bool require = false;
    // A CA certificate file, or a folder of them named by hash (openssl rehash). Setting it asks for
    // verification, and so for TLS.
    QByteArray ca;
    // A client certificate and its private key (PEM), for accounts that require one.
    QByteArray cert;
    QByteArray key;
    // Never ask for TLS: the way out for a server whose TLS is broken. Together with any setting above it is
    // a problem.
    bool disable = false;
    // Why a setting could not be used; the connect is refused rather than made weaker than asked.
    QString problem;

    [[nodiscard]] bool verifiesServer() const { return !disable && (require || !ca.isEmpty()); }

    // The CA file and folder a connect names: none when nothing is verified (naming one would make the library
    // check the chain anyway); ca as a file or a folder; with no ca, the system's trust store that
    // initTlsEnvironment remembered (nothing, and so the library's own defaults, when it was not called).
    struct Cas {
        QByteArray file;
        QByteArray folder;
    };
    [[nodiscard]] Cas trustedCas() const;

    [[nodiscard]] static TlsSettings load(const QString& settingsPath,
                                          const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
};

// Called once at start-up, before any thread exists: by main, and in the same way by tests and benchmarks that
// connect. The library loads the system's CA bundle (about 70 ms) into every TLS context it makes, verified
// or not; pointing SSL_CERT_FILE at /dev/null for the whole process saves that on every unverified connect
// without touching the environment while threads run. The trust store OpenSSL would have used (the user's
// own SSL_CERT_FILE or its default file, SSL_CERT_DIR or its default folder) is remembered for trustedCas().
// OpenSSL's own tables are built here too, once.
void initTlsEnvironment();
