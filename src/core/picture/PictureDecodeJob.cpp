/*
 * Decodes one picture on its own thread and hands the outcome back under two locks. The starting
 * call returns a shared job, which the thread also holds, so the job lives until both let go. The
 * thread first copies a borrowed text, then decodes, publishes the result under m_mutex, and last
 * posts the callback under m_postMutex. Readers may poll or wait for the result.
 */
#include "core/picture/PictureDecodeJob.h"

#include "core/WorkerAction.h"
#include "core/picture/Base64.h"
#include "core/picture/PictureError.h"

#include <chrono>
#include <utility>

namespace {

std::atomic<int> completed{0};
std::atomic<int> unfinished{0};

} // namespace

std::shared_ptr<PictureDecodeJob> PictureDecodeJob::start(QByteArray text, const PictureFit& fit, QObject* context,
                                                          std::function<void()> done,
                                                          std::function<void()> textCopied) {
    std::shared_ptr<PictureDecodeJob> job(new PictureDecodeJob(std::move(text), fit));
    // Whoever lent the text must hear of it even when no thread starts.
    auto lent = std::make_shared<std::function<void()>>(std::move(textCopied));
    const auto giveBack = [job, lent] {
        std::function<void()> call;
        QByteArray borrowed;
        {
            const std::lock_guard lock(job->m_mutex);
            // An empty callback means the text was not lent, or was already given back, so no copy
            // is made and nothing is called twice.
            if (!*lent)
                return;
            call = std::exchange(*lent, nullptr);
            borrowed = job->m_text;
        }
        // Copied outside the lock: tens of megabytes, and the GUI thread may ask whether the job has ended.
        QByteArray own(borrowed.constData(), borrowed.size());
        {
            const std::lock_guard lock(job->m_mutex);
            job->m_text = std::move(own);
        }
        call();
    };
    // Counted before the thread exists, so its decrement can't come first and take the count below
    // zero; the catch block undoes it when no thread starts.
    unfinished.fetch_add(1);
    try {
        WorkerAction::startThread([job, context, done = std::move(done), giveBack] {
            giveBack();
            job->run();
            {
                // Posted under the lock a stop takes: whoever stops the job before its context goes is never
                // called (and a call posted before that goes with the context's events).
                const std::lock_guard lock(job->m_postMutex);
                if (!job->stopped())
                    QMetaObject::invokeMethod(context, done, Qt::QueuedConnection);
            }
            unfinished.fetch_sub(1);
        });
    } catch (...) {
        unfinished.fetch_sub(1);
        giveBack();
        throw;
    }
    return job;
}

QByteArray PictureDecodeJob::text() const {
    const std::lock_guard lock(m_mutex);
    return m_text;
}

void PictureDecodeJob::stop() {
    m_stop.store(true);
    // Taking the lock waits out a post already under way; a worker that locks later sees the flag
    // set above and posts nothing.
    const std::lock_guard lock(m_postMutex);
}

void PictureDecodeJob::run() {
    WorkerAction::TestGate::holdHere(&m_stop);
    std::optional<Picture> picture;
    std::exception_ptr error;
    try {
        if (!m_stop.load())
            picture = Picture::fromJpegDataUnlessStopped(Base64::decodeTolerant(text()), m_fit, m_stop);
        // Counted before m_done is set, so a caller back from a successful wait already finds this
        // decode in the count.
        if (picture)
            completed.fetch_add(1);
    } catch (...) {
        error = std::current_exception();
    }
    const std::lock_guard lock(m_mutex);
    // Picture, error and m_done change under one lock, so no reader sees a finished job with half
    // a result. A stop before the decode leaves both empty.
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
        // Setting giveUp notifies nobody here, hence the timed wait; the loop also absorbs
        // spurious wakeups.
        m_ended.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
}

bool PictureDecodeJob::ended() const {
    const std::lock_guard lock(m_mutex);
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

int PictureDecodeJob::unfinishedJobs() {
    return unfinished.load();
}
