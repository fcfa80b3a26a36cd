/*
 * Decodes Base64 JPEG text in work given to WorkerAction::startThread, keeping the outcome in a
 * job that this work and the caller share. run() stores a picture, an error or, after a stop,
 * neither; wait(), ended() and picture() read that under the same mutex. Unless the job was
 * stopped, done is then queued to the context object.
 */
#include "core/PictureDecodeJob.h"

#include "core/Base64.h"
#include "core/PictureError.h"
#include "core/WorkerAction.h"

#include <chrono>

namespace {

std::atomic<int> completed{0};

} // namespace

std::shared_ptr<PictureDecodeJob> PictureDecodeJob::start(QByteArray text, const PictureFit& fit, QObject* context,
                                                          std::function<void()> done) {
    std::shared_ptr<PictureDecodeJob> job(new PictureDecodeJob(std::move(text), fit));
    WorkerAction::startThread([job, guard = QPointer<QObject>(context), done = std::move(done)] {
        job->run();
        if (job->stopped())
            return;
        // A context gone meanwhile drops the call with its events.
        if (QObject* const target = guard.data())
            QMetaObject::invokeMethod(target, done, Qt::QueuedConnection);
    });
    return job;
}

void PictureDecodeJob::run() {
    std::optional<Picture> picture;
    std::exception_ptr error;
    try {
        if (!m_stop.load())
            picture = Picture::fromJpegDataUnlessStopped(Base64::decodeTolerant(m_text), m_fit, m_stop);
        if (picture)
            completed.fetch_add(1);
    } catch (...) {
        error = std::current_exception();
    }
    // Outcome and m_done change under one lock, so a waiter that sees m_done also sees the picture
    // or error.
    const std::lock_guard lock(m_mutex);
    m_picture = std::move(picture);
    m_error = error;
    m_done = true;
    m_ended.notify_all();
}

bool PictureDecodeJob::wait(const std::atomic<bool>& giveUp) const {
    std::unique_lock lock(m_mutex);
    while (!m_done) {
        if (giveUp.load())
            return false;
        // Wakes every 10 ms even without a notification, because setting giveUp need not signal
        // m_ended.
        m_ended.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
}

bool PictureDecodeJob::ended() const {
    const std::lock_guard lock(m_mutex);
    // A job stopped before decoding is done but holds neither, so wait() gives true and this
    // false.
    return m_done && (m_picture || m_error);
}

Picture PictureDecodeJob::picture() const {
    const std::lock_guard lock(m_mutex);
    if (m_error)
        std::rethrow_exception(m_error);
    if (!m_picture)
        throw PictureError(QStringLiteral("No picture"));
    return *m_picture;
}

int PictureDecodeJob::completedDecodes() {
    return completed.load();
}
