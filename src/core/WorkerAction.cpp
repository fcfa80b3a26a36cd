#include "core/WorkerAction.h"

#include "core/ThreadCheck.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <list>
#include <mutex>
#include <thread>

#include <malloc.h>

namespace {

// Every thread this module started, until it is joined. A thread marks itself finished as its very last
// step, after everything its body captured has been destroyed, so joining a finished one never waits.
struct Threads {
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::mutex mutex;
    std::condition_variable ended;
    std::list<Entry> entries;

    // Under the lock: joins the threads that have finished.
    void reapLocked() {
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->finished->load()) {
                it->thread.join();
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
    }
};

Threads& threads() {
    // Never destroyed: a thread left behind at exit may still reach it.
    static auto* const all = new Threads;
    return *all;
}

WorkerAction* runningAction = nullptr;

std::atomic<WorkerAction::TestGate*> installedGate{nullptr};
// Work counts itself held under it, so a gate that goes never misses one on its way in.
std::mutex gateMutex;
std::list<std::pair<QPointer<QObject>, std::function<void()>>> deferredWork;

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

struct WorkerAction::Shared {
    std::mutex mutex;
    std::condition_variable answered;
    // Null once the GUI side has left: nothing is posted to it after that.
    WorkerAction* owner = nullptr;
    // GUI thread only: set by the worker's last posted call.
    bool done = false;
    std::exception_ptr error;
    std::atomic<bool> stopRequested{false};
    // A stop gave the action up: the worker's later calls to the GUI thread are dropped.
    std::atomic<bool> abandoned{false};
    QString note;

    // Posts under the lock, so the owner cannot go away in between (its events are dropped with it).
    bool post(std::function<void()> call) {
        const std::lock_guard lock(mutex);
        if (!owner)
            return false;
        QCoreApplication::postEvent(owner, new WorkerEvent(std::move(call)));
        return true;
    }
};

namespace {
thread_local WorkerAction::Shared* currentShared = nullptr;
} // namespace

WorkerAction::WorkerAction() : m_shared(std::make_shared<Shared>()) {
    m_shared->owner = this;
}

WorkerAction::~WorkerAction() {
    const std::lock_guard lock(m_shared->mutex);
    m_shared->owner = nullptr;
    m_shared->answered.notify_all();
}

bool WorkerAction::running() {
    Q_ASSERT(inGuiThread());
    return runningAction != nullptr;
}

bool WorkerAction::stopRequested() const {
    return m_shared->stopRequested.load();
}

bool WorkerAction::ended() const {
    return m_shared->done;
}

QString WorkerAction::note() const {
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->note;
}

void WorkerAction::startThread(std::function<void()> body) {
    startFlaggedThread(std::move(body));
}

std::shared_ptr<std::atomic<bool>> WorkerAction::startFlaggedThread(std::function<void()> body) {
    Threads& all = threads();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    const std::lock_guard lock(all.mutex);
    all.reapLocked();
    std::thread thread([body = std::move(body), finished]() mutable {
        body();
        // What the body holds (an action's shared state, its settings) goes before the thread counts as ended.
        body = nullptr;
        const std::lock_guard ending(threads().mutex);
        finished->store(true);
        threads().ended.notify_all();
    });
    all.entries.push_back({std::move(thread), finished});
    return finished;
}

bool WorkerAction::waitForWorkers(std::chrono::milliseconds limit) {
    Threads& all = threads();
    std::unique_lock lock(all.mutex);
    const bool allEnded = all.ended.wait_for(lock, limit, [&] {
        for (const Threads::Entry& entry : all.entries)
            if (!entry.finished->load())
                return false;
        return true;
    });
    all.reapLocked();
    return allEnded;
}

WorkerAction::Result WorkerAction::exec(const std::function<void()>& work) {
    Q_ASSERT(inGuiThread());
    // However it was asked for (a click, an assistive tool's press, a timer), a second action never starts
    // inside the first: the two would share the windows and the connection state.
    if (runningAction)
        return Result::Refused;
    m_clock.start();
    QEventLoop loop;
    const std::shared_ptr<Shared> shared = m_shared;
    const auto finished = startFlaggedThread([shared, work = onWorker(work)] {
        currentShared = shared.get();
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        shared->post([shared, error] {
            shared->error = error;
            shared->done = true;
        });
        currentShared = nullptr;
    });

    QTimer ticks;
    connect(&ticks, &QTimer::timeout, this, [this, &loop] {
        if (m_shared->done || m_shared->abandoned)
            loop.quit();
        else
            emit progress();
    });
    ticks.start(100);

    runningAction = this;
    m_loop = &loop;
    if (!m_shared->done && !m_shared->abandoned)
        loop.exec();
    m_loop = nullptr;
    runningAction = nullptr;

    // Work deferred while the action ran goes to the event loop now, in the order it came.
    for (auto& [context, call] : deferredWork)
        if (context)
            QMetaObject::invokeMethod(context, call, Qt::QueuedConnection);
    deferredWork.clear();

    if (!m_shared->done)
        return Result::Abandoned;
    // The worker ends right after its last call here. Once it has exited, and so has given its thread's
    // cache of freed blocks back to its heap arena, the free pages of every arena go back to the system:
    // what the worker freed (its connection's buffers, a decode's scratch) would otherwise stay in an arena
    // of its own, and the number of those grows with the machine's cores.
    {
        std::unique_lock lock(threads().mutex);
        threads().ended.wait(lock, [&] { return finished->load(); });
        threads().reapLocked();
    }
    malloc_trim(0);
    if (m_shared->error)
        std::rethrow_exception(m_shared->error);
    return Result::Finished;
}

bool WorkerAction::event(QEvent* event) {
    if (event->type() != WorkerEvent::kind())
        return QObject::event(event);
    static_cast<WorkerEvent*>(event)->call();
    if (m_shared->done && m_loop)
        m_loop->quit();
    return true;
}

void WorkerAction::stop() {
    Q_ASSERT(inGuiThread());
    // Once the work has ended, a stop has nothing left to stop: what it did stands and is reported.
    if (!m_loop || m_shared->done || m_stopping)
        return;
    m_stopping = true;
    m_shared->stopRequested = true;
    if (beginStop()) {
        m_shared->abandoned = true;
        m_loop->quit();
    }
    emit progress();
}

void WorkerAction::onGuiThread(const std::function<void()>& call) {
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
            if (!shared->abandoned)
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

void WorkerAction::reportNote(const QString& note) {
    if (Shared* const shared = currentShared) {
        const std::lock_guard lock(shared->mutex);
        shared->note = note;
    }
}

bool WorkerAction::stopRequestedHere() {
    const Shared* const shared = currentShared;
    return shared && shared->stopRequested.load();
}

void WorkerAction::whenIdle(QObject* context, const std::function<void()>& work) {
    Q_ASSERT(inGuiThread());
    if (runningAction)
        deferredWork.emplace_back(context, work);
    else
        work();
}

WorkerAction::TestGate::TestGate() {
    const std::lock_guard lock(gateMutex);
    installedGate.store(this);
}

WorkerAction::TestGate::~TestGate() {
    {
        const std::lock_guard lock(gateMutex);
        installedGate.store(nullptr);
    }
    open();
    while (m_held.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void WorkerAction::TestGate::holdHere(const std::atomic<bool>* stop) {
    if (!installedGate.load())
        return;
    TestGate* gate = nullptr;
    {
        const std::lock_guard lock(gateMutex);
        gate = installedGate.load();
        if (!gate)
            return;
        gate->m_held.fetch_add(1);
    }
    const auto stopped = [stop] { return stop ? stop->load() : stopRequestedHere(); };
    while (!gate->m_open.load() && !stopped())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    gate->m_held.fetch_sub(1);
}
