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

protected:
    bool beginStop() override;
    [[nodiscard]] std::function<void()> onWorker(std::function<void()> work) override;

private:
    QString m_doing;
    // Shared with the worker, which may outlive the action when a stop gave it up.
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
};
