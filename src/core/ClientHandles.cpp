#include "core/ClientHandles.h"

#include "core/SharedState.h"

namespace {

// The TLS options for one connect; false when the library refused one of them. In this library version
// MYSQL_OPT_SSL_ENFORCE asks for TLS whenever the server offers it and goes on in clear when it offers none.
// Only verifying the server's certificate makes TLS a must: then the library refuses a server without TLS,
// or with a certificate that does not verify, before it sends the user name or anything derived from the
// password. Verification is stated on or off for every connect, so a library version that verifies by
// default behaves the same.
bool setTlsOptions(MYSQL* record, const TlsSettings& tls) {
    const my_bool verify = tls.verifiesServer() ? 1 : 0;
    bool ok = mysql_optionsv(record, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify) == 0;
    if (tls.disable)
        return ok;
    const my_bool on = 1;
    ok &= mysql_optionsv(record, MYSQL_OPT_SSL_ENFORCE, &on) == 0;
    const TlsSettings::Cas cas = tls.trustedCas();
    if (!cas.file.isEmpty())
        ok &= mysql_optionsv(record, MYSQL_OPT_SSL_CA, cas.file.constData()) == 0;
    if (!cas.folder.isEmpty())
        ok &= mysql_optionsv(record, MYSQL_OPT_SSL_CAPATH, cas.folder.constData()) == 0;
    if (!tls.cert.isEmpty())
        ok &= mysql_optionsv(record, MYSQL_OPT_SSL_CERT, tls.cert.constData()) == 0;
    if (!tls.key.isEmpty())
        ok &= mysql_optionsv(record, MYSQL_OPT_SSL_KEY, tls.key.constData()) == 0;
    return ok;
}

} // namespace

ClientSession::ClientSession(MYSQL* record, const Credentials& credentials, const TlsSettings& tls) : m_record(record) {
    mysql_init(m_record);
    rememberCredentials(credentials);
    Connection = nullptr;
    if (!tls.problem.isEmpty()) {
        m_refused = tls.problem.toUtf8();
        return;
    }
    if (!setTlsOptions(m_record, tls)) {
        m_refused = "the client library does not take the TLS settings";
        return;
    }
    m_connection =
        mysql_real_connect(m_record, credentials.host.constData(), credentials.user.constData(),
                           credentials.password.constData(), credentials.database.constData(), 0, nullptr, 0);
    Connection = m_connection;
}

ClientSession::~ClientSession() {
    // Closes the connection when there is one, and in every case frees what mysql_init allocated.
    mysql_close(m_record);
}

QByteArray ClientSession::errorText() const {
    return m_refused.isEmpty() ? libraryText(mysql_error(m_record)) : m_refused;
}

QByteArray libraryText(const char* text) {
    return text ? QByteArray(text) : QByteArray();
}

QByteArray statementErrorText(MYSQL* connection) {
    return "<<-- Ошибка: " + libraryText(mysql_error(connection)) + " -->>";
}
