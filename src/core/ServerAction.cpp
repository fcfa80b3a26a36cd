#include "core/ServerAction.h"

#include "core/ClientHandles.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <csignal>
#include <list>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

thread_local ActionControl* currentAction = nullptr;

// Threads this module started and that have not ended yet: workers (also abandoned ones) and kill connections.
std::mutex workersMutex;
std::condition_variable workersDone;
int liveWorkers = 0;

void startThread(std::function<void()> body) {
    {
        const std::lock_guard lock(workersMutex);
        ++liveWorkers;
    }
    std::thread([body = std::move(body)] {
        body();
        const std::lock_guard lock(workersMutex);
        --liveWorkers;
        workersDone.notify_all();
    }).detach();
}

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

bool isInputEvent(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::InputMethod:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

ServerAction* runningAction = nullptr;
std::list<std::pair<QPointer<QObject>, std::function<void()>>> deferredWork;

constexpr int KillDeadlineMs = 500;
constexpr unsigned KillConnectionTimeout = 2;

} // namespace

// --- ActionControl ---

ActionControl* ActionControl::current() {
    return currentAction;
}

void ActionControl::socketSeen(int socket) {
    const std::lock_guard lock(m_mutex);
    if (m_socket >= 0 || socket < 0)
        return;
    m_socket = fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (m_stopRequested)
        shutDownLocked();
}

bool ActionControl::connected(MYSQL* connection) {
    const std::lock_guard lock(m_mutex);
    if (m_abandoned)
        return false;
    m_connected = true;
    m_threadId = mysql_thread_id(connection);
    return true;
}

void ActionControl::released() {
    const std::lock_guard lock(m_mutex);
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    m_connected = false;
}

ActionControl::Stop ActionControl::stop() {
    const std::lock_guard lock(m_mutex);
    m_stopRequested = true;
    if (m_connected)
        return Stop::Killing;
    if (m_socket >= 0) {
        shutDownLocked();
        return Stop::SocketShut;
    }
    m_abandoned = true;
    return Stop::Abandoned;
}

void ActionControl::shutDown() {
    const std::lock_guard lock(m_mutex);
    shutDownLocked();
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

bool ActionControl::abandoned() const {
    const std::lock_guard lock(m_mutex);
    return m_abandoned;
}

unsigned long ActionControl::threadId() const {
    const std::lock_guard lock(m_mutex);
    return m_threadId;
}

void watchSocket(MYSQL* record) {
    mysql_optionsv(record, MARIADB_OPT_IO_WAIT, waitForSocket);
}

void reportStage(ActionStage stage) {
    if (ActionControl* action = ActionControl::current())
        action->setStage(stage);
}

void ActionControl::setNote(const QString& note) {
    const std::lock_guard lock(m_mutex);
    m_note = note;
}

QString ActionControl::note() const {
    const std::lock_guard lock(m_mutex);
    return m_note;
}

void reportNote(const QString& note) {
    if (ActionControl* action = ActionControl::current())
        action->setNote(note);
}

void reportRows(quint64 rows) {
    if (ActionControl* action = ActionControl::current())
        action->setRows(rows);
}

// --- ServerAction ---

namespace {

// Posted by the worker to the action's object on the GUI thread.
class WorkerEvent : public QEvent {
public:
    static QEvent::Type kind() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    explicit WorkerEvent(std::function<void()> work) : QEvent(kind()), call(std::move(work)) {}
    std::function<void()> call;
};

} // namespace

// What the worker and the GUI thread share; it outlives the ServerAction when the action is given up.
struct ServerAction::Shared {
    ActionControl control;
    std::mutex mutex;
    std::condition_variable answered;
    // Null once the GUI side has left: nothing is posted to it after that.
    ServerAction* owner = nullptr;
    bool done = false;
    std::exception_ptr error;

    // Posts under the lock, so the owner cannot go away in between (its events are dropped with it).
    bool post(std::function<void()> call) {
        const std::lock_guard lock(mutex);
        if (!owner)
            return false;
        QCoreApplication::postEvent(owner, new WorkerEvent(std::move(call)));
        return true;
    }
};

thread_local ServerAction::Shared* currentShared = nullptr;

ServerAction::ServerAction(ConnectTarget connectTo)
    : m_connectTo(std::move(connectTo)), m_shared(std::make_shared<Shared>()), m_control(&m_shared->control) {
    m_shared->owner = this;
}

ServerAction::~ServerAction() {
    const std::lock_guard lock(m_shared->mutex);
    m_shared->owner = nullptr;
    m_shared->answered.notify_all();
}

bool ServerAction::running() {
    return runningAction != nullptr;
}

ServerAction::Result ServerAction::exec(const std::function<void()>& work) {
    prepareLibrary();
    m_clock.start();
    QEventLoop loop;
    const std::shared_ptr<Shared> shared = m_shared;
    startThread([shared, work] {
        currentAction = &shared->control;
        currentShared = shared.get();
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        shared->control.released();
        shared->post([shared, error] {
            shared->error = error;
            shared->done = true;
        });
        currentAction = nullptr;
        currentShared = nullptr;
    });

    QTimer ticks;
    connect(&ticks, &QTimer::timeout, this, [this, &loop] {
        if (m_shared->done || m_control->abandoned())
            loop.quit();
        else
            emit progress();
    });
    ticks.start(100);

    ServerAction* const outer = runningAction;
    runningAction = this;
    QCoreApplication::instance()->installEventFilter(this);
    m_loop = &loop;
    if (!m_shared->done)
        loop.exec();
    m_loop = nullptr;
    QCoreApplication::instance()->removeEventFilter(this);
    runningAction = outer;

    if (!outer) {
        // Work deferred while the action ran goes to the event loop now, in the order it came.
        for (auto& [context, call] : deferredWork)
            if (context)
                QMetaObject::invokeMethod(context, call, Qt::QueuedConnection);
        deferredWork.clear();
    }
    if (!m_shared->done)
        return Result::Abandoned;
    if (m_shared->error)
        std::rethrow_exception(m_shared->error);
    return Result::Finished;
}

bool ServerAction::event(QEvent* event) {
    if (event->type() != WorkerEvent::kind())
        return QObject::event(event);
    ++m_guiCalls;
    static_cast<WorkerEvent*>(event)->call();
    --m_guiCalls;
    if (m_shared->done && m_loop)
        m_loop->quit();
    return true;
}

void ServerAction::onGuiThread(const std::function<void()>& call) {
    Shared* const shared = currentShared;
    if (!shared) {
        call();
        return;
    }
    struct Answer {
        bool given = false;
        std::exception_ptr error;
    };
    auto answer = std::make_shared<Answer>();
    const bool posted = shared->post([shared, answer, &call] {
        try {
            // A worker that was given up shows nothing more.
            if (!shared->control.abandoned())
                call();
        } catch (...) {
            answer->error = std::current_exception();
        }
        const std::lock_guard lock(shared->mutex);
        answer->given = true;
        shared->answered.notify_all();
    });
    if (!posted)
        return;
    std::unique_lock lock(shared->mutex);
    shared->answered.wait(lock, [&] { return answer->given || !shared->owner; });
    if (answer->error)
        std::rethrow_exception(answer->error);
}

void ServerAction::stop() {
    if (m_shared->done)
        return;
    switch (m_control->stop()) {
    case ActionControl::Stop::Abandoned:
        // The connect goes on by itself until its time-out; the window answers now.
        if (m_loop)
            m_loop->quit();
        break;
    case ActionControl::Stop::SocketShut:
        break;
    case ActionControl::Stop::Killing:
        startKill();
        QTimer::singleShot(KillDeadlineMs, this, [control = m_control] { control->shutDown(); });
        break;
    }
}

void ServerAction::startKill() {
    const unsigned long id = m_control->threadId();
    ConnectTarget connectTo = m_connectTo;
    // The kill connection must not hang where the action did: each of its phases is bounded.
    if (connectTo.timeout.seconds == 0 || connectTo.timeout.seconds > KillConnectionTimeout)
        connectTo.timeout.seconds = KillConnectionTimeout;
    startThread([connectTo, id] {
        ClientSession session(connectTo.credentials, connectTo.tls, connectTo.timeout);
        if (MYSQL* connection = session.connection()) {
            const QByteArray statement = "KILL QUERY " + QByteArray::number(qulonglong(id));
            mysql_query(connection, statement.constData());
        }
    });
}

bool ServerAction::eventFilter(QObject* watched, QEvent* event) {
    if (m_guiCalls > 0 || !watched->isWidgetType() || !isInputEvent(event->type()))
        return false;
    for (QObject* object = watched; object; object = object->parent())
        if (object == m_inputWindow)
            return false;
    // Dropped, not queued: nothing the user did meanwhile runs after the action. A window's close button
    // is refused as under any modal dialog; a shortcut is claimed so that it does not fire either.
    event->ignore();
    if (event->type() == QEvent::ShortcutOverride)
        event->accept();
    return true;
}

void ServerAction::whenIdle(QObject* context, const std::function<void()>& work) {
    if (runningAction)
        deferredWork.emplace_back(context, work);
    else
        work();
}

bool ServerAction::waitForWorkers(std::chrono::milliseconds limit) {
    std::unique_lock lock(workersMutex);
    return workersDone.wait_for(lock, limit, [] { return liveWorkers == 0; });
}
