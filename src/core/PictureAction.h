#pragma once

#include "core/WorkerAction.h"

#include <QString>

#include <atomic>
#include <memory>

// One picture step (a read, a write, an encode) on a worker. A stop gives it up at once: the step's handler
// returns and leaves the picture and its text as they were, and the worker drops its outcome; the decode
// itself ends soon after, at the next look its reader takes at the flag.
class PictureAction : public WorkerAction {
    Q_OBJECT
public:
    explicit PictureAction(QString doing) : m_doing(std::move(doing)) {}

    [[nodiscard]] QString doing() const override { return m_doing; }
    [[nodiscard]] QString title() const override { return QStringLiteral("Работа с картинкой"); }

    // Worker: the flag a stoppable decode reads (decodeImageUnlessStopped, fromJpegDataUnlessStopped). Off a
    // picture action's worker, a flag that is never set.
    [[nodiscard]] static const std::atomic<bool>& stopFlagHere();

    // Test seam: while one lives, every picture action's worker (and a row's decode, PictureDecodeJob) waits
    // at the start of its work, before it reads, decodes, encodes or writes anything, until the gate is opened
    // or the work's stop arrives. A test stops work at a known point this way however fast the machine is.
    // Unset, it costs one atomic load.
    class TestGate {
    public:
        TestGate();
        // Opens the gate and waits until no worker is held at it.
        ~TestGate();
        TestGate(const TestGate&) = delete;
        TestGate& operator=(const TestGate&) = delete;

        void open() { m_open.store(true); }
        // How many workers wait at the gate now.
        [[nodiscard]] int held() const { return m_held.load(); }

        // Worker, first thing: waits while a gate is set, until it opens or stop is set.
        static void holdHere(const std::atomic<bool>& stop);

    private:
        std::atomic<bool> m_open{false};
        std::atomic<int> m_held{0};
    };

protected:
    bool beginStop() override;
    [[nodiscard]] std::function<void()> onWorker(std::function<void()> work) override;

private:
    QString m_doing;
    // Shared with the worker, which may outlive the action when a stop gave it up.
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
};
