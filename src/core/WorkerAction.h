#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QEventLoop;

// One piece of work that must not hold the window (a server action, a picture read or written): it runs on
// a worker thread while the GUI thread waits in a local event loop that keeps the windows painting. One runs
// at a time. The toolkit's runAction adds what the user sees around it (input held back, the progress
// window). This header is all a window or the toolkit needs to see of an action; what stopping means for a
// kind of work (a statement killed, a socket shut down, a flag a decoder reads) lives in the subclass.
class WorkerAction : public QObject {
    Q_OBJECT
public:
    enum class Result {
        Finished,  // the work ran to its end (an exception it threw is rethrown by exec)
        Abandoned, // a stop gave it up: exec returned at once, the worker ends by itself, its outcome is dropped
        Refused    // another action was running: nothing was started
    };
    // What the worker and the GUI thread share (WorkerAction.cpp); it outlives an abandoned action.
    struct Shared;

    ~WorkerAction() override;
    WorkerAction(const WorkerAction&) = delete;
    WorkerAction& operator=(const WorkerAction&) = delete;

    // Runs work on a worker and returns when it has ended, when a stop gave it up, or at once (Refused)
    // when another action is running. Once a finished worker is joined, the free pages of every heap arena
    // go back to the system (malloc_trim), since what a thread frees stays in its own arena.
    Result exec(const std::function<void()>& work);

    // GUI: every way of asking for a stop (button, Escape, close button) comes here. The first request
    // starts the stop; later ones change nothing. A request once the work has ended changes nothing either.
    void stop();
    [[nodiscard]] bool stopRequested() const;
    [[nodiscard]] qint64 elapsedMs() const { return m_clock.elapsed(); }
    // What the action does now, for the progress window, and a line of detail under it (may be empty).
    [[nodiscard]] virtual QString doing() const = 0;
    // The progress window's title: what kind of work this is.
    [[nodiscard]] virtual QString title() const { return QStringLiteral("Работа с сервером"); }
    [[nodiscard]] QString note() const;

    // Worker: runs call on the GUI thread and waits for it (a window being filled, a message box). Runs it
    // directly when not called from an action's worker. Skipped when the action was given up. An exception
    // call throws is rethrown on the worker.
    static void onGuiThread(const std::function<void()>& call);
    // Worker: the line of detail the progress window shows; ignored off a worker.
    static void reportNote(const QString& note);
    // Worker: whether the running action was asked to stop (false off a worker). Long loops read it.
    [[nodiscard]] static bool stopRequestedHere();

    // Runs work now when no action runs, otherwise once the running action has ended.
    static void whenIdle(QObject* context, const std::function<void()>& work);
    [[nodiscard]] static bool running();

    // At program exit: waits up to the limit until every worker thread this module started has ended and
    // is joined (an abandoned connect ends at its time-out). False when some still run; the program must
    // then leave without running its destructors.
    [[nodiscard]] static bool waitForWorkers(std::chrono::milliseconds limit);
    // Starts a thread that waitForWorkers waits for (a worker, a connection that stops a statement).
    static void startThread(std::function<void()> body);

    // Test seam: while one lives, work waits at each holdHere it passes (a picture action's worker and a row's
    // decode before they read, decode, encode or write anything; a result file's writer once its new file is
    // open) until the gate is opened or the work's stop arrives. A test stops work at a known point this way
    // however fast the machine is. Unset, holdHere costs one atomic load.
    class TestGate {
    public:
        TestGate();
        // Opens the gate and waits until no work is held at it.
        ~TestGate();
        TestGate(const TestGate&) = delete;
        TestGate& operator=(const TestGate&) = delete;

        void open() { m_open.store(true); }
        // How many threads wait at the gate now.
        [[nodiscard]] int held() const { return m_held.load(); }

        // Any thread: waits while a gate is set, until it opens or the stop flag is set (without one, until
        // the running action's stop: stopRequestedHere).
        static void holdHere(const std::atomic<bool>* stop = nullptr);

    private:
        std::atomic<bool> m_open{false};
        std::atomic<int> m_held{0};
    };

signals:
    // Ticks while the action runs, for the progress window.
    void progress();

protected:
    WorkerAction();
    // GUI, on the first stop request only: what stopping means for this kind of work. True gives the
    // action up at once (exec returns Abandoned); false waits for the worker to end.
    virtual bool beginStop() = 0;
    // The work as the worker runs it: a subclass sets up the worker's own context around it.
    [[nodiscard]] virtual std::function<void()> onWorker(std::function<void()> work) { return work; }
    [[nodiscard]] bool ended() const;

    bool event(QEvent* event) override;

private:
    // startThread, and the flag the thread sets as its last step.
    static std::shared_ptr<std::atomic<bool>> startFlaggedThread(std::function<void()> body);

    std::shared_ptr<Shared> m_shared;
    QElapsedTimer m_clock;
    QEventLoop* m_loop = nullptr;
    bool m_stopping = false;
};
