#include "core/connect/ClientSession.h"

#include "core/connect/ServerAction.h"
#include "core/connect/SharedState.h"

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

ClientSession::ClientSession(const Credentials& credentials, const TlsSettings& tls, const ConnectTimeout& timeout,
                             unsigned long clientFlags, unsigned statementTimeout)
    : m_record(std::make_unique<MYSQL>()) {
    MYSQL* const record = m_record.get();
    mysql_init(record);
    if (!tls.problem.isEmpty() || !timeout.problem.isEmpty()) {
        m_refused = (!tls.problem.isEmpty() ? tls.problem : timeout.problem).toUtf8();
        return;
    }
    if (!setTlsOptions(record, tls)) {
        m_refused = "the client library does not take the TLS settings";
        return;
    }
    // In this library version the connect time-out bounds each phase: the TCP connect, and every read and
    // write until the login is done (the greeting, the TLS handshake, the login); statements are unbounded.
    if (timeout.seconds > 0)
        mysql_optionsv(record, MYSQL_OPT_CONNECT_TIMEOUT, &timeout.seconds);
    if (statementTimeout > 0) {
        mysql_optionsv(record, MYSQL_OPT_READ_TIMEOUT, &statementTimeout);
        mysql_optionsv(record, MYSQL_OPT_WRITE_TIMEOUT, &statementTimeout);
    }
    ActionControl* const action = ActionControl::current();
    if (action)
        watchSocket(record);
    m_connection =
        mysql_real_connect(record, credentials.host.constData(), credentials.user.constData(),
                           credentials.password.constData(), credentials.database.constData(), 0, nullptr, clientFlags);
    if (action && m_connection) {
        if (!action->connected(m_connection)) {
            // Given up while connecting: its outcome is dropped, and nothing shared is touched.
            m_connection = nullptr;
            m_refused = ConnectStoppedText;
            return;
        }
        Connection = m_connection;
        m_shared = true;
    }
    m_action = action;
}

ClientSession::~ClientSession() {
    Q_ASSERT(QThread::currentThread() == m_thread);
    // Closes the connection when there is one, and in every case frees what mysql_init allocated.
    if (m_shared)
        Connection = nullptr;
    mysql_close(m_record.get());
    // From here a stop has nothing left to stop: what the action did stands.
    if (m_action)
        m_action->released();
}

QByteArray ClientSession::errorText() const {
    Q_ASSERT(QThread::currentThread() == m_thread);
    return m_refused.isEmpty() ? libraryText(mysql_error(m_record.get())) : m_refused;
}

QByteArray libraryText(const char* text) {
    return text ? QByteArray(text) : QByteArray();
}

QByteArray statementErrorText(MYSQL* connection) {
    return "<<-- Ошибка: " + libraryText(mysql_error(connection)) + " -->>";
}
