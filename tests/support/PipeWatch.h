#pragma once

#include <QFile>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

// Watches the GUI thread while it is near a named pipe that nobody writes or reads: a timer on the GUI thread
// counts its firings, and a thread of its own looks at the count. Should the count stand still far longer than
// any busy moment takes, an open waiting on the pipe is what holds the thread: the watch comes to the pipe's
// other end so that the open ends, and says so, for the test to fail instead of hanging.
class PipeWatch {
public:
    explicit PipeWatch(const QString& pipe, std::chrono::milliseconds stall = std::chrono::seconds(20))
        : m_pipe(QFile::encodeName(pipe)), m_stall(stall) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { ++m_ticks; });
        m_timer.start(10);
        m_thread = std::thread([this] { watch(); });
    }
    ~PipeWatch() {
        m_quit = true;
        m_thread.join();
    }
    PipeWatch(const PipeWatch&) = delete;
    PipeWatch& operator=(const PipeWatch&) = delete;

    // Firings of the GUI thread's timer so far.
    [[nodiscard]] int ticks() const { return m_ticks; }
    // Whether the GUI thread stood still until the watch opened the pipe's other end.
    [[nodiscard]] bool rescued() const { return m_rescued; }

private:
    void watch() {
        using Clock = std::chrono::steady_clock;
        int seen = m_ticks;
        Clock::time_point since = Clock::now();
        while (!m_quit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (m_ticks != seen) {
                seen = m_ticks;
                since = Clock::now();
                continue;
            }
            if (Clock::now() - since < m_stall)
                continue;
            // Both ends at once: an open for reading and one for writing both end. Whatever a writer puts in
            // is taken out, and the close then gives a reader its end of file.
            const int fd = ::open(m_pipe.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                m_rescued = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                char drain[4096];
                while (::read(fd, drain, sizeof drain) > 0) {
                }
                ::close(fd);
            }
            since = Clock::now();
        }
    }

    QByteArray m_pipe;
    std::chrono::milliseconds m_stall;
    QTimer m_timer;
    std::atomic<int> m_ticks{0};
    std::atomic<bool> m_rescued{false};
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};
