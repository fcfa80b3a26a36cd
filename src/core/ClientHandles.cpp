#include "core/ClientHandles.h"

#include "core/ServerAction.h"
#include "core/SharedState.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The TLS options for one connect; false when the library refused one of them. In this library version
// MYSQL_OPT_SSL_ENFORCE asks for TLS whenever the server offers it and goes on in clear when it offers none.
// Only verifying the server's certificate makes TLS a must: then the library refuses a server without TLS,
// or with a certificate that does not verify, before it sends the user name or anything derived from the
// password.
bool setTlsOptions(MYSQL* record, const TlsSettings& tls) {
    if (tls.disable)
        return true;
    const my_bool on = 1;
    bool ok = mysql_optionsv(record, MYSQL_OPT_SSL_ENFORCE, &on) == 0;
    if (!tls.ca.isEmpty()) {
        const bool folder = QFileInfo(QFile::decodeName(tls.ca)).isDir();
        ok &= mysql_optionsv(record, folder ? MYSQL_OPT_SSL_CAPATH : MYSQL_OPT_SSL_CA, tls.ca.constData()) == 0;
    }
    if (!tls.cert.isEmpty())
        ok &= mysql_optionsv(record, MYSQL_OPT_SSL_CERT, tls.cert.constData()) == 0;
    if (!tls.key.isEmpty())
        ok &= mysql_optionsv(record, MYSQL_OPT_SSL_KEY, tls.key.constData()) == 0;
    if (tls.verifiesServer())
        ok &= mysql_optionsv(record, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on) == 0;
    return ok;
}

// Without verification the library still loads the system's CA bundle into every TLS context it makes, which
// takes OpenSSL 3 about 70 ms per connect here, and nothing is checked against it. For such a connect the
// bundle is pointed at nothing; the user's own SSL_CERT_FILE, if any, is put back right after.
class SystemCaBundleSkipped {
public:
    explicit SystemCaBundleSkipped(bool skip) : m_skip(skip) {
        if (!m_skip)
            return;
        m_hadOwn = qEnvironmentVariableIsSet(CertFile);
        m_own = qgetenv(CertFile);
        qputenv(CertFile, "/dev/null");
    }
    ~SystemCaBundleSkipped() {
        if (!m_skip)
            return;
        if (m_hadOwn)
            qputenv(CertFile, m_own);
        else
            qunsetenv(CertFile);
    }
    SystemCaBundleSkipped(const SystemCaBundleSkipped&) = delete;
    SystemCaBundleSkipped& operator=(const SystemCaBundleSkipped&) = delete;

private:
    static constexpr const char* CertFile = "SSL_CERT_FILE";
    bool m_skip;
    bool m_hadOwn = false;
    QByteArray m_own;
};

} // namespace

ClientSession::ClientSession(const Credentials& credentials, const TlsSettings& tls, const ConnectTimeout& timeout)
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
    ActionControl* const action = ActionControl::current();
    if (action)
        watchSocket(record);
    const SystemCaBundleSkipped skipped(!tls.disable && !tls.verifiesServer());
    m_connection =
        mysql_real_connect(record, credentials.host.constData(), credentials.user.constData(),
                           credentials.password.constData(), credentials.database.constData(), 0, nullptr, 0);
    if (action && m_connection) {
        if (!action->connected(m_connection)) {
            // Given up while connecting: its outcome is dropped, and nothing shared is touched.
            m_connection = nullptr;
            m_refused = ConnectStoppedText;
            return;
        }
        Connection = m_connection;
    }
}

ClientSession::~ClientSession() {
    // Closes the connection when there is one, and in every case frees what mysql_init allocated.
    if (m_connection && Connection == m_connection)
        Connection = nullptr;
    mysql_close(m_record.get());
}

QByteArray ClientSession::errorText() const {
    return m_refused.isEmpty() ? libraryText(mysql_error(m_record.get())) : m_refused;
}

QByteArray libraryText(const char* text) {
    return text ? QByteArray(text) : QByteArray();
}

QByteArray statementErrorText(MYSQL* connection) {
    return "<<-- Ошибка: " + libraryText(mysql_error(connection)) + " -->>";
}
