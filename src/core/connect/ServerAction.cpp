#include "core/connect/ServerAction.h"

#include "core/ThreadCheck.h"
#include "core/connect/ClientSession.h"

#include <QTimer>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

thread_local ActionControl* currentAction = nullptr;

// The library waits for its socket here instead of in its own poll(): the socket of a connect becomes known
// before the first byte arrives (an unanswered connection request, a silent greeting), on the thread that
// uses it. The wait itself is the library's: the same poll with the same time-out.
int waitForSocket(my_socket socket, my_bool isRead, int timeout) {
    if (ActionControl* action = ActionControl::current())
        action->socketSeen(socket);
    pollfd wanted{socket, static_cast<short>(isRead ? POLLIN : POLLOUT), 0};
    int rc;
    do {
        rc = poll(&wanted, 1, timeout > 0 ? timeout : -1);
    } while (rc == -1 && errno == EINTR);
    if (rc == 0)
        errno = ETIMEDOUT;
    return rc;
}

// Called by the library after every read and write of every connection, on the thread that made it. A TLS
// connect whose greeting was there at once never waits before the handshake; its greeting read reports
// the socket here.
void afterTransfer(int, MYSQL* mysql, const uchar*, size_t) {
    if (ActionControl* action = ActionControl::current())
        action->socketSeen(static_cast<int>(mysql_get_socket(mysql)));
}

} // namespace

// Exported by the library (libmariadb_3) but declared only in a header it does not install.
extern "C" my_bool ma_pvio_register_callback(my_bool registerCallback,
                                             void (*callback)(int mode, MYSQL* mysql, const uchar* buffer,
                                                              size_t length));

namespace {

// Once, on the GUI thread before the first worker starts: the library's global set-up is not thread-safe,
// and a write to a socket that a stop shut down must fail with EPIPE rather than end the program.
void prepareLibrary() {
    static const bool prepared = [] {
        mysql_library_init(0, nullptr, nullptr);
        std::signal(SIGPIPE, SIG_IGN);
        ma_pvio_register_callback(1, afterTransfer);
        return true;
    }();
    Q_UNUSED(prepared);
}

// The same open socket: a closed descriptor's number may come back for the library's next socket.
bool sameSocket(int a, int b) {
    struct stat first {};
    struct stat second {};
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

} // namespace

// --- ActionControl ---

ActionControl* ActionControl::current() {
    return currentAction;
}

void ActionControl::socketSeen(int socket) {
    // Once connected the socket no longer changes: the library calls this after every transfer.
    if (m_phase.load() != Phase::Connecting || socket < 0)
        return;
    Q_ASSERT(inWorkerPart());
    const std::lock_guard lock(m_mutex);
    if (m_phase.load() != Phase::Connecting)
        return;
    if (socket == m_librarySocket && m_socket >= 0 && sameSocket(socket, m_socket))
        return;
    if (m_socket >= 0)
        ::close(m_socket);
    m_librarySocket = socket;
    m_socket = fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (m_stopRequested)
        shutDownLocked();
}

bool ActionControl::connected(st_mysql* connection) {
    Q_ASSERT(inWorkerPart());
    const std::lock_guard lock(m_mutex);
    if (m_phase.load() != Phase::Connecting)
        return false;
    m_threadId = mysql_thread_id(connection);
    m_phase = Phase::Connected;
    return true;
}

void ActionControl::released() {
    Q_ASSERT(inWorkerPart());
    const std::lock_guard lock(m_mutex);
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    m_librarySocket = -1;
    if (m_phase.load() != Phase::GivenUp)
        m_phase = Phase::Released;
}

ActionControl::Stop ActionControl::stop() {
    Q_ASSERT(inGuiThread());
    const std::lock_guard lock(m_mutex);
    if (m_stopRequested.exchange(true))
        return Stop::Nothing;
    switch (m_phase.load()) {
    case Phase::Connected:
        m_kill = Kill::Pending;
        return Stop::Kill;
    case Phase::Connecting:
        if (m_socket >= 0) {
            shutDownLocked();
            return Stop::SocketShut;
        }
        m_phase = Phase::GivenUp;
        return Stop::GivenUp;
    case Phase::Released:
    case Phase::GivenUp:
        break;
    }
    return Stop::Nothing;
}

void ActionControl::shutDown() {
    Q_ASSERT(inGuiThread());
    const std::lock_guard lock(m_mutex);
    if (m_phase.load() == Phase::Connected)
        shutDownLocked();
}

void ActionControl::killSent() {
    {
        const std::lock_guard lock(m_mutex);
        m_kill = Kill::Sent;
    }
    m_killDone.notify_all();
}

void ActionControl::killFailed(const QByteArray& why) {
    {
        const std::lock_guard lock(m_mutex);
        m_kill = Kill::Failed;
        m_killError = why;
        if (m_phase.load() == Phase::Connected)
            shutDownLocked();
    }
    m_killDone.notify_all();
}

std::optional<QByteArray> ActionControl::stopNotSent(std::chrono::milliseconds wait) const {
    Q_ASSERT(inWorkerPart());
    std::unique_lock lock(m_mutex);
    m_killDone.wait_for(lock, wait, [this] { return m_kill != Kill::Pending; });
    switch (m_kill) {
    case Kill::None:
    case Kill::Sent:
        return std::nullopt;
    case Kill::Pending:
        return QByteArray("сервер не ответил вовремя");
    case Kill::Failed:
        return m_killError;
    }
    return std::nullopt;
}

void ActionControl::shutDownLocked() {
    // Ends any read or write on the connection, TLS ones included, which no library time-out reaches. The
    // last close then resets the connection instead of sending what is still queued (megabytes of a picture
    // on a slow link), so the server ends its side at once.
    if (m_socket < 0)
        return;
    const linger reset{1, 0};
    setsockopt(m_socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::shutdown(m_socket, SHUT_RDWR);
}

ActionControl::Phase ActionControl::phase() const {
    return m_phase.load();
}

unsigned long ActionControl::threadId() const {
    const std::lock_guard lock(m_mutex);
    return m_threadId;
}

void watchSocket(st_mysql* record) {
    mysql_optionsv(record, MARIADB_OPT_IO_WAIT, waitForSocket);
}

void reportStage(ActionStage stage) {
    if (ActionControl* action = ActionControl::current())
        action->setStage(stage);
}

void reportRows(quint64 rows) {
    if (ActionControl* action = ActionControl::current())
        action->setRows(rows);
}

void reportNote(const QString& note) {
    WorkerAction::reportNote(note);
}

QString stageText(ActionStage stage, quint64 rows) {
    switch (stage) {
    case ActionStage::Connecting:
        return QStringLiteral("Подключение к серверу…");
    case ActionStage::Running:
        return QStringLiteral("Выполняется запрос…");
    case ActionStage::Reading:
        return QStringLiteral("Чтение строк: %1").arg(rows);
    case ActionStage::Sending:
        return QStringLiteral("Отправка картинки на сервер…");
    case ActionStage::ReadingFile:
        return QStringLiteral("Чтение файла SQL…");
    }
    return {};
}

// --- ServerAction ---

ServerAction::ServerAction(ConnectTarget connectTo)
    : m_connectTo(std::move(connectTo)), m_control(std::make_shared<ActionControl>()) {
    prepareLibrary();
}

QString ServerAction::doing() const {
    return stageText(m_control->stage(), m_control->rows());
}

std::function<void()> ServerAction::onWorker(std::function<void()> work) {
    return [control = m_control, work = std::move(work)] {
        // The connection is released however the work ends; a stop arriving later then changes nothing.
        struct Scope {
            ActionControl* control;
            explicit Scope(ActionControl* c) : control(c) { currentAction = c; }
            ~Scope() {
                control->released();
                currentAction = nullptr;
            }
        } scope(control.get());
        work();
    };
}

bool ServerAction::beginStop() {
    switch (m_control->stop()) {
    case ActionControl::Stop::GivenUp:
        // The connect goes on by itself until its time-out; the window answers now.
        return true;
    case ActionControl::Stop::Kill: {
        ++m_killConnections;
        const unsigned long id = m_control->threadId();
        ConnectTarget connectTo = m_connectTo;
        // No database: the running script may have dropped the action's own, and the kill needs none.
        connectTo.credentials.database.clear();
        // The kill connection must not hang where the action did: each of its phases is bounded.
        if (connectTo.timeout.seconds == 0 || connectTo.timeout.seconds > KillTimeout)
            connectTo.timeout.seconds = KillTimeout;
        startThread([connectTo, id, control = m_control] {
            ClientSession session(connectTo.credentials, connectTo.tls, connectTo.timeout, 0, KillTimeout);
            MYSQL* const connection = session.connection();
            if (!connection) {
                control->killFailed(session.errorText());
                return;
            }
            const QByteArray statement = "KILL QUERY " + QByteArray::number(qulonglong(id));
            if (mysql_query(connection, statement.constData()) == 0)
                control->killSent();
            else
                control->killFailed(libraryText(mysql_error(connection)));
        });
        QTimer::singleShot(KillDeadlineMs, this, [control = m_control] { control->shutDown(); });
        return false;
    }
    case ActionControl::Stop::SocketShut:
    case ActionControl::Stop::Nothing:
        break;
    }
    return false;
}
