/*
 * Reaches the sandbox MySQL server as root, so that tests can prepare data, look at the process
 * list and kill connections. Queries go through an Admin, which holds one connection from
 * construction to destruction. ConnectionKiller runs an Admin of its own on a second thread, so it
 * can act while the test's thread is blocked.
 */
#include "TestServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

namespace TestServer {

QString unavailableReason() {
    // Checked first, because without the variable the client library would fall back to its
    // default socket, perhaps another server's.
    if (qEnvironmentVariableIsEmpty("MYSQL_UNIX_PORT"))
        return QStringLiteral("MYSQL_UNIX_PORT is not set: run the tests through scripts/test");
    Admin admin;
    return admin.ok() ? QString() : admin.error();
}

bool runSandboxScript(const QStringList& args, QString& output) {
    const QString script = qEnvironmentVariable("DBC_SANDBOX_SCRIPT");
    const QString dir = qEnvironmentVariable("DBC_SANDBOX_DIR");
    if (script.isEmpty() || dir.isEmpty() || args.isEmpty()) {
        output = QStringLiteral("DBC_SANDBOX_SCRIPT / DBC_SANDBOX_DIR not set: run the tests through scripts/test");
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The directory goes in after the first argument: {a, b} runs as "script a dir b".
    process.start(script, QStringList{args.first(), dir} + args.mid(1));
    const bool ok = process.waitForFinished(120000) && process.exitCode() == 0;
    output = QString::fromUtf8(process.readAll());
    return ok;
}

Admin::Admin(Files files) {
    mysql_init(&m_record);
    // Options count only when set between mysql_init and mysql_real_connect.
    if (files == Files::LocalFiles) {
        const unsigned int on = 1;
        mysql_options(&m_record, MYSQL_OPT_LOCAL_INFILE, &on);
    }
    m_connection = mysql_real_connect(&m_record, "localhost", "root", "", nullptr, 0, nullptr, 0);
    if (!m_connection)
        m_error = QString::fromUtf8(mysql_error(&m_record));
}

Admin::~Admin() {
    // Needed after a failed connect too, since the record was initialised either way.
    mysql_close(&m_record);
}

QString Admin::error() const {
    return m_connection ? QString::fromUtf8(mysql_error(m_connection)) : m_error;
}

unsigned long Admin::threadId() const {
    return m_connection ? mysql_thread_id(m_connection) : 0;
}

bool Admin::exec(const QByteArray& sql) {
    if (!m_connection || mysql_real_query(m_connection, sql.constData(), static_cast<unsigned long>(sql.size())))
        return false;
    if (MYSQL_RES* result = mysql_store_result(m_connection))
        mysql_free_result(result);
    // A null result means either a statement without rows or a failed fetch; the error number
    // tells them apart.
    return mysql_errno(m_connection) == 0;
}

QList<Row> Admin::rows(const QByteArray& sql) {
    QList<Row> out;
    if (!m_connection || mysql_real_query(m_connection, sql.constData(), static_cast<unsigned long>(sql.size())))
        return out;
    MYSQL_RES* result = mysql_store_result(m_connection);
    if (!result)
        return out;
    const unsigned int fields = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        // The lengths keep zero bytes inside a value intact; a null pointer is SQL NULL.
        const unsigned long* lengths = mysql_fetch_lengths(result);
        Row r;
        for (unsigned int i = 0; i < fields; ++i)
            r.push_back(row[i] ? std::optional<QByteArray>(QByteArray(row[i], static_cast<qsizetype>(lengths[i])))
                               : std::nullopt);
        out.push_back(r);
    }
    mysql_free_result(result);
    return out;
}

// No row, a NULL and a failed query all give a null array, which others() reads as 0.
QByteArray Admin::value(const QByteArray& sql) {
    const QList<Row> r = rows(sql);
    return r.isEmpty() || r.first().isEmpty() || !r.first().first() ? QByteArray() : *r.first().first();
}

bool Admin::freshDatabase(const QByteArray& name) {
    return exec("DROP DATABASE IF EXISTS `" + name + "`") &&
           exec("CREATE DATABASE `" + name + "` CHARACTER SET utf8mb4") && exec("USE `" + name + "`");
}

int Admin::others(const QByteArray& condition) {
    // The parentheses keep an OR in the condition from bringing this connection back into the
    // count.
    return value("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() AND (" + condition +
                 ")")
        .toInt();
}

int Admin::otherConnections(int waitMs) {
    const QByteArray clients = "COMMAND <> 'Daemon' AND USER NOT IN ('system user', 'event_scheduler')";
    QElapsedTimer timer;
    timer.start();
    int count = others(clients);
    // The server may list a connection briefly after its client closed it, hence the polling; a
    // wait of 0 counts once.
    while (count != 0 && timer.elapsed() < waitMs) {
        QThread::msleep(20);
        count = others(clients);
    }
    return count;
}

ConnectionKiller::ConnectionKiller(QByteArray processWhere, QByteArray kill) {
    m_thread = std::thread([this, where = std::move(processWhere), kill = std::move(kill)] {
        Admin second;
        while (!m_killed && !m_done) {
            // Unlike others(), this does not leave out its own connection, so the condition must
            // not match it.
            const QByteArray id = second.value("SELECT ID FROM information_schema.PROCESSLIST WHERE " + where);
            // The id is appended to the statement: "KILL " and 42 give "KILL 42". If that fails,
            // the next round looks again.
            if (!id.isEmpty() && second.exec(kill + id))
                m_killed = true;
            QThread::msleep(10);
        }
    });
}

ConnectionKiller::~ConnectionKiller() {
    (void)killed();
}

// Ends the watch as well as reporting: after the join the answer is final, and repeated calls
// return the same.
bool ConnectionKiller::killed() {
    m_done = true;
    if (m_thread.joinable())
        m_thread.join();
    return m_killed;
}

} // namespace TestServer
