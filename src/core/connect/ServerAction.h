#pragma once

#include "core/WorkerAction.h"
#include "core/connect/ConnectTimeout.h"
#include "core/connect/Credentials.h"
#include "core/connect/TlsSettings.h"

#include <QString>

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

// The client library's connection record; its header stays out of the windows and the toolkit.
struct st_mysql;

// Why a connect failed when a stop gave it up before the library held a socket (no library text exists then).
inline constexpr const char* ConnectStoppedText = "the connect was stopped before the server was reached";

// What an action is doing now, for the progress window.
enum class ActionStage { Connecting, Running, Reading, Sending, ReadingFile };

// How an action connects; the connection that stops a statement (KILL QUERY) is made the same way.
struct ConnectTarget {
    Credentials credentials;
    TlsSettings tls;
    ConnectTimeout timeout;
};

// Where a server action's connection stands, and so what a stop does to it. One mutex guards the phase and
// the socket; the worker moves the phase forward, the GUI thread asks for the stop.
//
//   Connecting ──connected()──► Connected ──released()──► Released
//       │  stop() before a socket is known                    ▲
//       └──────────────► GivenUp ──released()─────────────────┘ (the phase stays GivenUp)
//
// - Connecting: the library reports every socket it tries (one per address of a host name); each new one
//   replaces the kept duplicate. A stop shuts the known socket down, and every later one at once.
// - Connecting with no socket yet (a name lookup): a stop gives the action up; the worker ends at its
//   time-out, and its connect, should it succeed, is refused.
// - Connected: the first stop starts one KILL QUERY; after its deadline, the socket is shut down, and at once
//   when the kill cannot be sent (its connect refused): the statement may then go on on the server.
// - Released or GivenUp: a stop changes nothing; what the worker did stands.
// The library reports sockets through its wait hook (MARIADB_OPT_IO_WAIT) and, for a TLS connect that never
// waits before its handshake, its transfer callback; a report is a new socket when its number or its open file
// (fstat) differs. shutdown(2) on the duplicate ends every read and write, TLS included, but never stops a
// statement on the server.
class ActionControl {
public:
    enum class Phase { Connecting, Connected, Released, GivenUp };
    enum class Stop { Nothing, GivenUp, SocketShut, Kill };

    // The action whose worker is the calling thread; null on any other thread (the GUI thread, a kill
    // connection's thread, a caller that runs a core operation synchronously).
    [[nodiscard]] static ActionControl* current();

    void setStage(ActionStage stage) { m_stage = static_cast<int>(stage); }
    void setRows(quint64 rows) { m_rows.store(rows, std::memory_order_relaxed); }
    [[nodiscard]] ActionStage stage() const { return static_cast<ActionStage>(m_stage.load()); }
    [[nodiscard]] quint64 rows() const { return m_rows.load(std::memory_order_relaxed); }

    // Worker: the library is using this socket for the action's connect (called from inside the library).
    // A socket other than the one kept (another address tried) replaces the kept duplicate, so a stop always
    // shuts down the socket in use, and the number kept can never name another file.
    void socketSeen(int socket);
    // Worker: the connect succeeded. False when the action was given up meanwhile: the worker then closes
    // the connection and ends without another step.
    [[nodiscard]] bool connected(st_mysql* connection);
    // Worker: the action's connection is closed (or never came); the duplicate is closed too.
    void released();

    // GUI: a stop, as the phase says. Only the first call acts; later ones return Nothing.
    Stop stop();
    // GUI: the deadline for KILL QUERY passed; shut the connection down if it is still open.
    void shutDown();
    [[nodiscard]] bool stopRequested() const { return m_stopRequested.load(); }

    // Kill connection: KILL QUERY reached the server, or could not be sent (why). A failure shuts the
    // action's connection down at once: nothing else will end the statement.
    void killSent();
    void killFailed(const QByteArray& why);
    // Worker, after a statement broke off: why a stop could not tell the server to end it (the statement may
    // still run there), or nothing when no stop came or KILL QUERY was sent. Waits up to the limit for a kill
    // still under way.
    [[nodiscard]] std::optional<QByteArray> stopNotSent(std::chrono::milliseconds wait) const;
    [[nodiscard]] Phase phase() const;
    [[nodiscard]] unsigned long threadId() const;

private:
    void shutDownLocked();

    enum class Kill { None, Pending, Sent, Failed };

    std::atomic<int> m_stage{static_cast<int>(ActionStage::Connecting)};
    std::atomic<quint64> m_rows{0};
    std::atomic<bool> m_stopRequested{false};
    // Read without the lock by socketSeen's quick path, which the library calls after every transfer.
    std::atomic<Phase> m_phase{Phase::Connecting};
    mutable std::mutex m_mutex;
    int m_librarySocket = -1;
    int m_socket = -1;
    unsigned long m_threadId = 0;
    Kill m_kill = Kill::None;
    QByteArray m_killError;
    mutable std::condition_variable m_killDone;
};

// On an action's worker: the library waits for the record's socket through the action, which so learns
// the socket of a connect before the first byte arrives.
void watchSocket(st_mysql* record);

// Report to the action running on this thread, if any.
void reportStage(ActionStage stage);
void reportRows(quint64 rows);
void reportNote(const QString& note);

// One server action: its client calls run on a worker thread that owns the action's connection from start
// to end (see WorkerAction). A stop kills the running statement, shuts the connection down, or gives up a
// connect, as its ActionControl's phase says.
class ServerAction : public WorkerAction {
    Q_OBJECT
public:
    // Seconds each phase of the connection that stops a statement may take, its KILL QUERY included.
    static constexpr unsigned KillTimeout = 2;
    // How long a statement may go on after KILL QUERY before its connection is shut down.
    static constexpr int KillDeadlineMs = 500;

    explicit ServerAction(ConnectTarget connectTo);

    [[nodiscard]] QString doing() const override;
    [[nodiscard]] ActionStage stage() const { return m_control->stage(); }
    [[nodiscard]] quint64 rows() const { return m_control->rows(); }
    [[nodiscard]] const ActionControl& control() const { return *m_control; }
    // How many connections this action opened to stop its statement (at most one).
    [[nodiscard]] int killConnections() const { return m_killConnections; }

protected:
    bool beginStop() override;
    [[nodiscard]] std::function<void()> onWorker(std::function<void()> work) override;

private:
    ConnectTarget m_connectTo;
    std::shared_ptr<ActionControl> m_control;
    int m_killConnections = 0;
};

// The texts of the progress window for a server action's stage.
[[nodiscard]] QString stageText(ActionStage stage, quint64 rows);
