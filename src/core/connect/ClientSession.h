#pragma once

#include "core/connect/ConnectTimeout.h"
#include "core/connect/Credentials.h"
#include "core/connect/TlsSettings.h"

#include <QByteArray>
#include <QThread>

#include <mysql.h>

#include <memory>

class ActionControl;

// Scope-bound owners for one server action: whatever way the action ends (early return, exception), the
// stored result is released and the connection closed exactly once, result first.

// Owns the record set up by mysql_init, on the heap and used by one thread: the action's worker. A failed
// connect still leaves memory in the record, so it is released with mysql_close too; callers read the error
// text before the owner goes out of scope.
class ClientSession {
public:
    // Runs mysql_init, sets the TLS options and the connect time-out and connects: port 0, socket null,
    // the client flags given (0 for a single statement). connection() is the record on success, null on failure.
    // Settings with a problem refuse the connect before anything reaches the network. On an action's worker, the
    // connect reports its socket to the action; a connect that the action gave up meanwhile counts as failed and is
    // closed at once. A statement time-out (seconds, 0 for none) bounds every read and write after the login too.
    ClientSession(const Credentials& credentials, const TlsSettings& tls, const ConnectTimeout& timeout,
                  unsigned long clientFlags = 0, unsigned statementTimeout = 0);
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    [[nodiscard]] MYSQL* connection() const {
        Q_ASSERT(QThread::currentThread() == m_thread);
        return m_connection;
    }
    // Why the connect failed: the library's latest error text on the record (null counts as empty), or the
    // settings' problem when the connect was refused.
    [[nodiscard]] QByteArray errorText() const;

private:
    std::unique_ptr<MYSQL> m_record;
    MYSQL* m_connection = nullptr;
    // An action's connection, named in the shared Connection while it is open (never the kill connection's).
    bool m_shared = false;
    // The action whose connection this is (one per action), told when it is closed.
    ActionControl* m_action = nullptr;
    QByteArray m_refused;
    // The one thread that uses the record.
    QThread* const m_thread = QThread::currentThread();
};

struct FreeStoredResult {
    void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
// Owns one stored result; reset() releases the held result (if any) before taking the next.
using StoredResult = std::unique_ptr<MYSQL_RES, FreeStoredResult>;

// A text the library returned, with null counted as empty.
[[nodiscard]] QByteArray libraryText(const char* text);

// "<<-- Ошибка: <the connection's latest error> -->>", the form both windows report a failed statement in.
[[nodiscard]] QByteArray statementErrorText(MYSQL* connection);
