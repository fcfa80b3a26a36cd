#pragma once

#include "core/ConnectTimeout.h"
#include "core/Credentials.h"
#include "core/TlsSettings.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class QEventLoop;

#include <mysql.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

// Why a connect failed when a stop gave it up before the library held a socket (no library text exists then).
inline constexpr const char* ConnectStoppedText = "the connect was stopped before the server was reached";

// What an action is doing now, for the progress window.
enum class ActionStage { Connecting, Running, Reading, Sending };

// How an action connects; the connection that stops a statement (KILL QUERY) is made the same way.
struct ConnectTarget {
    Credentials credentials;
    TlsSettings tls;
    ConnectTimeout timeout;
};

// The state one action's worker thread and the GUI thread share. The worker reports its stage, its rows and
// its socket; the GUI thread stops it. Every member is safe to use from either thread.
class ActionControl {
public:
    // The action whose worker is the calling thread; null on any other thread (the GUI thread, a kill
    // connection's thread, a caller that runs a core operation synchronously).
    [[nodiscard]] static ActionControl* current();

    void setStage(ActionStage stage) { m_stage = static_cast<int>(stage); }
    void setRows(quint64 rows) { m_rows.store(rows, std::memory_order_relaxed); }
    [[nodiscard]] ActionStage stage() const { return static_cast<ActionStage>(m_stage.load()); }
    [[nodiscard]] quint64 rows() const { return m_rows.load(std::memory_order_relaxed); }
    // A line of detail under the stage (which statement of a script, how much of a file); empty for none.
    void setNote(const QString& note);
    [[nodiscard]] QString note() const;

    // Worker: the library is using this socket for the action's connect (called from inside the library).
    // The first one is duplicated, so a stop can shut the connection down however long the library keeps
    // its own descriptor, and the number can never name another file.
    void socketSeen(int socket);
    // Worker: the connect succeeded. False when the action was given up meanwhile: the worker then closes
    // the connection and ends without another step.
    [[nodiscard]] bool connected(MYSQL* connection);
    // Worker: the action's connection is closed (or never came); the duplicate is closed too.
    void released();

    enum class Stop { Abandoned, SocketShut, Killing };
    // GUI: stop the action. A connect whose socket is known is shut down; one without a socket yet (name
    // lookup) is given up; a connected action gets KILL QUERY first (Killing).
    Stop stop();
    // GUI: the deadline for KILL QUERY passed; shut the connection down.
    void shutDown();
    [[nodiscard]] bool stopRequested() const { return m_stopRequested.load(); }
    [[nodiscard]] bool abandoned() const;
    [[nodiscard]] unsigned long threadId() const;

private:
    void shutDownLocked();

    std::atomic<int> m_stage{static_cast<int>(ActionStage::Connecting)};
    std::atomic<quint64> m_rows{0};
    std::atomic<bool> m_stopRequested{false};
    mutable std::mutex m_mutex;
    int m_socket = -1;
    bool m_connected = false;
    bool m_abandoned = false;
    unsigned long m_threadId = 0;
    QString m_note;

    friend class ServerAction;
};

// On an action's worker: the library waits for the record's socket through the action, which so learns
// the socket of a connect before the first byte arrives.
void watchSocket(MYSQL* record);

// Reports to the action running on this thread, if any.
void reportStage(ActionStage stage);
void reportRows(quint64 rows);
void reportNote(const QString& note);

// One server action: its client calls run on a worker thread that owns the action's connection from start
// to end, while the GUI thread waits in a local event loop that keeps the windows painting. Input to the
// program's windows is dropped while it runs (only the progress window, and what the worker asks the GUI
// thread to show, take input), and work deferred with whenIdle() waits until it ends.
class ServerAction : public QObject {
    Q_OBJECT
public:
    enum class Result { Finished, Abandoned };
    // What the worker and the GUI thread share (ServerAction.cpp).
    struct Shared;

    explicit ServerAction(ConnectTarget connectTo);
    ~ServerAction() override;

    // Runs work on the worker and returns when it has ended, or at once when a stop gave the action up
    // (the worker then ends by itself and its outcome is dropped). An exception the work throws is rethrown
    // here after the worker ended.
    Result exec(const std::function<void()>& work);

    // GUI: the stop button.
    void stop();
    [[nodiscard]] ActionStage stage() const { return m_control->stage(); }
    [[nodiscard]] quint64 rows() const { return m_control->rows(); }
    [[nodiscard]] QString note() const { return m_control->note(); }
    [[nodiscard]] qint64 elapsedMs() const { return m_clock.elapsed(); }
    [[nodiscard]] bool stopRequested() const { return m_control->stopRequested(); }
    // The window whose input is taken while the action runs (the progress window); null for none.
    void setInputWindow(QObject* window) { m_inputWindow = window; }

    // Worker: runs call on the GUI thread and waits for it (a window being filled, a message box). Runs it
    // directly when not called from an action's worker. Skipped when the action was given up. An exception
    // call throws is rethrown on the worker.
    static void onGuiThread(const std::function<void()>& call);

    // Runs work now when no action runs, otherwise once the running action has ended.
    static void whenIdle(QObject* context, const std::function<void()>& work);
    [[nodiscard]] static bool running();

    // At program exit: waits up to the limit for workers that still run (an abandoned connect ends at its
    // time-out). False when some still run; the program must then leave without running its destructors.
    [[nodiscard]] static bool waitForWorkers(std::chrono::milliseconds limit);

signals:
    // Ticks while the action runs, for the progress window.
    void progress();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void startKill();

    ConnectTarget m_connectTo;
    std::shared_ptr<Shared> m_shared;
    ActionControl* m_control;
    QElapsedTimer m_clock;
    QPointer<QObject> m_inputWindow;
    QEventLoop* m_loop = nullptr;
    int m_guiCalls = 0;
};
